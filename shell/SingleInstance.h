#pragma once
// One running program per user and session. The first start listens on a local socket in the
// runtime folder ($XDG_RUNTIME_DIR/<application id>.<user id>.socket); a later start connects
// to it, hands its request over (show the panel, or only "I was started" for a start in the
// background), and ends. The check and the start of listening happen under a lock file next
// to the socket, so two programs started at once never both listen nor both hand over.
//
// The socket's folder must be private to the user (PrivateFolder): a runtime folder that is
// not (or no runtime folder at all) is replaced by PrivateFolder::fallbackRuntime(), made on
// demand. A program listening at the path must run as this user (its peer credentials are
// read before anything is sent to it).
//
// - A socket file nobody answers on (left by a program that crashed) is removed and listened
//   on afresh.
// - Something else at the socket's path (not a socket, another user's socket or program), or a
//   folder that is not private: the program starts without the check, leaves it alone, and
//   says so on standard error.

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

  // What a later start asks of the running program.
  enum class Request {
    // Show the panel (an ordinary start).
    show,
    // Nothing to show (a start with "--background", such as the session's autostart).
    background,
  };

  // The socket path for `runtimeDir` ("" for none).
  static std::string socketPath(const std::string& runtimeDir);
  // The folder the socket goes in: `runtimeDir` when it is a private folder, else
  // PrivateFolder::fallbackRuntime().
  static std::string runtimeFolder(const std::string& runtimeDir);
  // The socket path in runtimeFolder(Paths::runtimeDir()); says on standard error when the
  // session's runtime folder is set but not private.
  static std::string socketPath();

  // Checks at `path`; `onShow` runs on the main thread for each later start that asks to
  // show the panel.
  SingleInstance(std::string path, std::function<void()> onShow, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Connects to a running program and hands `request` over, else starts listening.
  // `seconds` bounds the wait for a running program's answer.
  Outcome start(double seconds = 5, Request request = Request::show);
  // Stops listening and removes the socket file (only while this program listens there).
  void close();
  bool listening() const;
  const std::string& path() const { return path_; }

  // Hands `request` to the program listening at `path`: answered once it took it. Nothing
  // listening there (no file, or a file nobody accepts on): nobody, at once. A program of
  // another user listening there: stranger, and nothing is sent to it.
  enum class Ask { answered, nobody, noAnswer, stranger };
  static Ask ask(const std::string& path, double seconds, Request request = Request::show);

 private:
  void accept();

  std::string path_;
  std::function<void()> onShow_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace qvn
