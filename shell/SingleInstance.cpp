/*
 * Lets a second start hand its request to the running program over a local socket. start() checks
 * the folder, takes a lock, looks at what lies at the path and calls ask(). If nobody accepts
 * there, it removes the leftover socket and listens itself, and accept() then serves later
 * callers. Each connection carries one request line and, for a known request, one answer line.
 * Where the check cannot be made, start() says so on standard error and returns
 * Outcome::unchecked.
 */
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
#include <optional>

#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/Sys.h"

namespace qvn {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kBackgroundRequest[] = "background\n";
constexpr char kAnswer[] = "ok\n";

const char* line(SingleInstance::Request request) {
  return request == SingleInstance::Request::background ? kBackgroundRequest : kShowRequest;
}

// The user the program at the other end of a connected local socket runs as.
std::optional<uid_t> peerUser(int fd) {
  // The kernel fills in SO_PEERCRED, so the result does not depend on anything the other program
  // sends. A failed call gives nothing, which ask() treats as a stranger.
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return std::nullopt;
  return cred.uid;
}

// /run/a.socket gives /run, /a.socket gives /, and a name without a slash gives the current
// folder.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE, which would end the
    // process by default. send() may take only a part, so the loop goes on with the rest.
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

std::string SingleInstance::runtimeFolder(const std::string& runtimeDir) {
  if (!runtimeDir.empty() && PrivateFolder::check(runtimeDir)) return runtimeDir;
  return PrivateFolder::fallbackRuntime();
}

std::string SingleInstance::socketPath() {
  const std::string runtime = Paths::runtimeDir();
  const std::string folder = runtimeFolder(runtime);
  // True when a runtime folder is set but was refused. check() runs again only to get the reason
  // for the message.
  if (!runtime.empty() && folder != runtime) {
    std::string why;
    PrivateFolder::check(runtime, &why);
    std::fprintf(stderr, "quarvelin: the runtime folder %s is %s; the check for a running Quarvelin uses %s\n",
                 runtime.c_str(), why.c_str(), folder.c_str());
  }
  return socketPath(folder);
}

SingleInstance::SingleInstance(std::string path, std::function<void()> onShow, QObject* parent)
    : QObject(parent), path_(std::move(path)), onShow_(std::move(onShow)) {}

SingleInstance::~SingleInstance() { close(); }

SingleInstance::Ask SingleInstance::ask(const std::string& path, double seconds, Request request) {
  sockaddr_un addr{};
  // The terminating zero must fit as well: sun_path has 108 bytes on Linux, so a path of 107 bytes
  // is the longest accepted.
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
  std::optional<uid_t> peer = peerUser(fd.get());
  // Comes before sending, so another user's program is never given the request.
  if (!peer || *peer != ::getuid()) return Ask::stranger;
  const char* text = line(request);
  if (!sendAll(fd.get(), text, std::strlen(text))) return Ask::noAnswer;
  std::string reply;
  // Fixed once for the whole reply, so an answer that comes in pieces cannot stretch the wait. The
  // remaining time is cut to whole milliseconds: with 0.4 ms left, it counts as over.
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
  // The whole text is compared, so bytes read along after the newline make it no answer.
  return reply == kAnswer ? Ask::answered : Ask::noAnswer;
}

SingleInstance::Outcome SingleInstance::start(double seconds, Request request) {
  if (path_.empty()) {
    std::fputs("quarvelin: there is no folder for the check for a running Quarvelin; starting "
               "without it\n", stderr);
    return Outcome::unchecked;
  }
  const std::string folder = parentOf(path_);
  if (std::string why; !PrivateFolder::make(folder, &why)) {
    std::fprintf(stderr,
                 "quarvelin: the folder %s is %s; starting without the check for a running Quarvelin\n",
                 folder.c_str(), why.c_str());
    return Outcome::unchecked;
  }
  // Held while checking and until listening, so a program started at the same moment waits.
  std::string lockPath = path_ + ".lock";
  // Without the lock, two programs starting together could both find nobody, and the second would
  // remove the socket the first had just made. O_NOFOLLOW refuses a symbolic link at this name.
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock) {
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {}
  }

  struct stat st {};
  // lstat() does not follow links, so a symbolic link at the path counts as "not a socket" and is
  // left alone.
  const bool present = ::lstat(path_.c_str(), &st) == 0;
  if (present && (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())) {
    std::fprintf(stderr,
                 "quarvelin: %s is in the way (%s); starting without the check for a running "
                 "Quarvelin\n",
                 path_.c_str(), S_ISSOCK(st.st_mode) ? "another user's socket" : "not a socket");
    return Outcome::unchecked;
  }

  // Only `nobody` leads on to listening. After `noAnswer` the socket stays, because a program of
  // this user did accept the connection.
  switch (ask(path_, seconds, request)) {
    case Ask::answered:
      return Outcome::handedOver;
    case Ask::noAnswer:
      std::fprintf(stderr, "quarvelin: the running Quarvelin (%s) did not answer\n", path_.c_str());
      return Outcome::noAnswer;
    case Ask::stranger:
      std::fprintf(stderr,
                   "quarvelin: %s is in the way (another user's program listens there); starting "
                   "without the check for a running Quarvelin\n",
                   path_.c_str());
      return Outcome::unchecked;
    case Ask::nobody:
      break;
  }

  // A socket of ours that nobody accepts on: left by a program that ended without closing it.
  if (present && ::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "quarvelin: could not remove the stale socket %s: %s\n", path_.c_str(),
                 std::strerror(errno));
    return Outcome::unchecked;
  }

  server_ = std::make_unique<QLocalServer>();
  // Has to come before listen(), which applies it when it creates the socket.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(path_))) {
    std::fprintf(stderr, "quarvelin: could not listen on %s: %s\n", path_.c_str(),
                 server_->errorString().toStdString().c_str());
    // Makes listening() return false and leaves close() nothing to do.
    server_.reset();
    return Outcome::unchecked;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
  return Outcome::first;
}

// One signal may stand for several waiting callers, so connections are taken until none is
// pending.
void SingleInstance::accept() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) break;
    // The server owns its sockets, so without this each finished connection would stay until the
    // server is deleted.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Requests are one short line; anything longer is not ours.
      if (socket->bytesAvailable() > 64) {
        socket->abort();
        return;
      }
      // A request can arrive in pieces; the next readyRead tries again.
      if (!socket->canReadLine()) return;
      QByteArray request = socket->readLine();
      if (request == kShowRequest || request == kBackgroundRequest) {
        // onShow_ runs before the answer is written, so the time it takes counts against the
        // caller's deadline in ask(). A background request is answered without calling it.
        if (request == kShowRequest && onShow_) onShow_();
        socket->write(kAnswer);
        socket->flush();
      }
      // Pending bytes are still written before the connection closes. An unknown request gets no
      // answer, so the caller sees the end of the stream and returns Ask::noAnswer.
      socket->disconnectFromServer();
    });
  }
}

// May be called again or without a server, so the destructor can call it in any state.
void SingleInstance::close() {
  if (!server_) return;
  server_->close();  // also removes the socket file
  server_.reset();
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

}  // namespace qvn
