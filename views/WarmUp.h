#pragma once
// Readies what a session's first results paint for the first time. A theme icon is found and its
// picture read and scaled from disk the first time it is painted (5–30 ms each with a theme
// whose large icons are 512-pixel pictures), and this thread's date formatters are made at the
// first date a row shows (about 10 ms); both would otherwise fall on the frame of the first
// result. Once the indexes are loaded, the date formatters are made and the icons of the
// extensions most files have (and the folder icon) are painted into the icon cache at the sides
// rows and the item preview draw them, one icon per turn of the main loop so that a keystroke
// never waits for more than one.

#include <QIcon>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qvn {

class IndexStatus;

class WarmUp {
 public:
  // How many of the most common extensions are readied.
  static constexpr std::size_t kKinds = 8;

  // A kind icon: of the extension, or of a folder.
  using IconOf = std::function<QIcon(const std::string& ext, bool folder)>;
  using Counted = std::function<void(std::vector<std::string> exts)>;
  // Asks for the `count` most common extensions; calls back later on the main thread.
  using CommonExtensions = std::function<void(std::size_t count, Counted done)>;

  // Makes the date formatters, then paints the folder icon and the icon of each of `exts` at
  // each of `sides` (device pixel ratio `ratio`) through iconPixmap(), one icon per turn of
  // MainLoop::main().
  static void start(std::vector<std::string> exts, IconOf iconOf, std::vector<int> sides, qreal ratio);

  // The program's: once `status` says the indexes are loaded (now or later; `status` must live as
  // long as the program), start() with the kKinds most common extensions from `common`, Thumbs'
  // kind icons, the sides of a result row's picture and of the item preview's icon, and the
  // primary screen's ratio. `icons` stands in for Thumbs' in tests.
  static void afterLoading(IndexStatus& status, CommonExtensions common, IconOf icons = nullptr);
};

}  // namespace qvn
