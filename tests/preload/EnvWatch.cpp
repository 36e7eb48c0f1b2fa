// Preloaded into the program by tests: says on standard error each time the environment is
// changed while more than one thread runs (getenv on another thread is not safe against it).
// One line per change: "qvn-env-watch: <call> <name> with <n> threads". Changes made while the
// process has one thread pass silently. Uses no allocation and no stdio.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

void put(const char* text) {
  if (text) (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// The "Threads:" count of /proc/self/status; 0 when it cannot be read.
long threads() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* at = std::strstr(buf, "\nThreads:");
  if (!at) return 0;
  at += 9;
  while (*at == ' ' || *at == '\t') ++at;
  long count = 0;
  while (*at >= '0' && *at <= '9') count = count * 10 + (*at++ - '0');
  return count;
}

void note(const char* call, const char* name) {
  long n = threads();
  if (n <= 1) return;
  char digits[24];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  do {
    digits[--i] = char('0' + n % 10);
    n /= 10;
  } while (n > 0 && i > 0);
  put("qvn-env-watch: ");
  put(call);
  put(" ");
  put(name ? name : "(null)");
  put(" with ");
  put(digits + i);
  put(" threads\n");
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite) {
  static auto next = real<int (*)(const char*, const char*, int)>("setenv");
  note("setenv", name);
  return next(name, value, overwrite);
}

int unsetenv(const char* name) {
  static auto next = real<int (*)(const char*)>("unsetenv");
  note("unsetenv", name);
  return next(name);
}

int putenv(char* text) {
  static auto next = real<int (*)(char*)>("putenv");
  note("putenv", text);
  return next(text);
}

int clearenv() {
  static auto next = real<int (*)()>("clearenv");
  note("clearenv", "");
  return next();
}

}
