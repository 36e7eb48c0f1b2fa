/*
 * The constructor does the whole start-up: it writes the service files and the configuration,
 * spawns dbus-daemon with its output on a pipe, and waits for the address line. Every failure on
 * that path returns early with the address still empty, which is how valid() reports it. The
 * environment variable is set only after a complete address has arrived. Ending the daemon, by
 * hand or in the destructor, goes through kill().
 */
#include "tests/support/BusDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

extern char** environ;

namespace qvn::test {

bool BusDaemon::available() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Walks the colon-separated list by index. For "/usr/bin:/bin" the first pass takes 0 to 8, the
  // second 9 to 13, and start = 14 then ends the loop. Empty entries are skipped, as they would
  // otherwise test "/dbus-daemon" in the root.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/dbus-daemon";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string BusDaemon::deadAddress() {
  return "unix:path=" + (std::filesystem::temp_directory_path() / "qvn-no-bus-here" / "socket").string();
}

BusDaemon::BusDaemon(const std::vector<Service>& services) {
  if (dir_.path().empty() || !available()) return;
  const std::string config = dir_ / "bus.conf";
  const std::string serviceDir = dir_ / "services";
  std::filesystem::create_directories(serviceDir);
  for (std::size_t i = 0; i < services.size(); ++i) {
    std::ofstream out(serviceDir + "/service" + std::to_string(i) + ".service");
    out << "[D-BUS Service]\nName=" << services[i].name << "\nExec=" << services[i].exec << "\n";
  }
  {
    // The inner scope closes the stream, so the configuration is on disk before the daemon is
    // spawned to read it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" << dir_.path().string() << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" << serviceDir << "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  int fds[2];
  // Close-on-exec keeps both original pipe ends out of the daemon; the copy made onto descriptor 1
  // does not inherit the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"};
  std::vector<char*> argv;
  // These pointers refer to the strings in `args`, which must stay alive and unchanged until the
  // spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  // Only a guard against a daemon that never comes up.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    char buf[256];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file means the daemon exited before finishing its line; it can be seen because the
    // parent has closed its own write end.
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (line.find('\n') == std::string::npos) {
    kill();
    return;
  }
  address_ = line.substr(0, line.find('\n'));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

// Reaps the process as well as ending it, and resets the pid so that a second call, such as the
// destructor's, does nothing.
void BusDaemon::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

BusDaemon::~BusDaemon() {
  kill();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", deadAddress().c_str(), 1);
}

}  // namespace qvn::test
