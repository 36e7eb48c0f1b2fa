#pragma once
// One running program per user and session. The first start listens on a local socket in the
// runtime folder ($XDG_RUNTIME_DIR/<application id>.<user id>.socket); a later start connects
// to it, asks the running program to show its panel, and ends. The check and the start of
// listening happen under a lock file next to the socket, so two programs started at once
// never both listen nor both hand over.
//
// - A socket file nobody answers on (left by a program that crashed) is removed and listened
//   on afresh.
// - Something else at the socket's path (not a socket, or another user's): the program starts
//   without the check, leaves it alone, and says so on standard error. So does a session
//   without a runtime folder.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"

class QLocalServer;

namespace qvn {

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    // This is the one program: it listens, and calls onShow for each later start.
    first,
    // A running program took the request; this one should end with status 0.
    handedOver,
    // A running program was reached but did not take the request in time.
    noAnswer,
    // Nothing could be checked (see above): this program runs without the check.
    unchecked,
  };

  // The socket path for `runtimeDir` ("" for none).
  static std::string socketPath(const std::string& runtimeDir);
  // Paths::runtimeDir()'s socket path.
  static std::string socketPath();

  // Checks at `path`; `onShow` runs on the main thread for each later start.
  SingleInstance(std::string path, std::function<void()> onShow, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Connects to a running program and hands the request over, else starts listening.
  // `seconds` bounds the wait for a running program's answer.
  Outcome start(double seconds = 5);
  // Stops listening and removes the socket file (only while this program listens there).
  void close();
  bool listening() const;
  const std::string& path() const { return path_; }

  // Asks the program listening at `path` to show its panel; true once it answered.
  // Nothing listening there (no file, or a file nobody accepts on): false at once.
  enum class Ask { answered, nobody, noAnswer };
  static Ask ask(const std::string& path, double seconds);

 private:
  void accept();

  std::string path_;
  std::function<void()> onShow_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace qvn
