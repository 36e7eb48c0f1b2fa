#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/Paths.h"
#include "platform/Sys.h"

namespace qvn {

namespace {

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string SingleInstance::socketPath(const std::string& runtimeDir) {
  if (runtimeDir.empty()) return "";
  return runtimeDir + "/" + kAppId + "." + std::to_string(::getuid()) + ".socket";
}

std::string SingleInstance::socketPath() { return socketPath(Paths::runtimeDir()); }

SingleInstance::SingleInstance(std::string path, std::function<void()> onShow, QObject* parent)
    : QObject(parent), path_(std::move(path)), onShow_(std::move(onShow)) {}

SingleInstance::~SingleInstance() { close(); }

SingleInstance::Ask SingleInstance::ask(const std::string& path, double seconds) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return Ask::nobody;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Ask::nobody;
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Ask::nobody;
  if (!sendAll(fd.get(), kRequest, sizeof kRequest - 1)) return Ask::noAnswer;
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (reply.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Ask::noAnswer;
    pollfd p{fd.get(), POLLIN, 0};
    if (Sys::poll(&p, 1, static_cast<int>(left.count())) <= 0) return Ask::noAnswer;
    char buf[16];
    ssize_t n = Sys::read(fd.get(), buf, sizeof buf);
    if (n <= 0) return Ask::noAnswer;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply == kAnswer ? Ask::answered : Ask::noAnswer;
}

SingleInstance::Outcome SingleInstance::start(double seconds) {
  if (path_.empty()) {
    std::fputs("quarvelin: the session has no runtime folder (XDG_RUNTIME_DIR); starting without "
               "the check for a running Quarvelin\n", stderr);
    return Outcome::unchecked;
  }
  // Held while checking and until listening, so a program started at the same moment waits.
  std::string lockPath = path_ + ".lock";
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock) {
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {}
  }

  switch (ask(path_, seconds)) {
    case Ask::answered:
      return Outcome::handedOver;
    case Ask::noAnswer:
      std::fprintf(stderr, "quarvelin: the running Quarvelin (%s) did not answer\n", path_.c_str());
      return Outcome::noAnswer;
    case Ask::nobody:
      break;
  }

  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
      std::fprintf(stderr,
                   "quarvelin: %s is in the way (%s); starting without the check for a running "
                   "Quarvelin\n",
                   path_.c_str(), S_ISSOCK(st.st_mode) ? "another user's socket" : "not a socket");
      return Outcome::unchecked;
    }
    // A socket of ours that nobody accepts on: left by a program that ended without closing it.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "quarvelin: could not remove the stale socket %s: %s\n", path_.c_str(),
                   std::strerror(errno));
      return Outcome::unchecked;
    }
  }

  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(path_))) {
    std::fprintf(stderr, "quarvelin: could not listen on %s: %s\n", path_.c_str(),
                 server_->errorString().toStdString().c_str());
    server_.reset();
    return Outcome::unchecked;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
  return Outcome::first;
}

void SingleInstance::accept() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) break;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Requests are one short line; anything longer is not ours.
      if (socket->bytesAvailable() > 64) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      QByteArray line = socket->readLine();
      if (line == kRequest) {
        if (onShow_) onShow_();
        socket->write(kAnswer);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

void SingleInstance::close() {
  if (!server_) return;
  server_->close();  // also removes the socket file
  server_.reset();
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

}  // namespace qvn
