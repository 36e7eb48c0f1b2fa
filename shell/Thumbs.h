#pragma once
// The small pictures of the interface: the icon of a kind of file or of a folder (kept for the
// whole run), thumbnails of files (a bounded cache, made off the main thread) and the pixel
// size of an image file.
//
// A thumbnail comes from the first of these that gives one: the desktop's thumbnail cache
// ($XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/<md5 of the file's URI>.png,
// valid while its Thumb::MTime equals the file's modification time), the image itself read by
// Qt's image reader, and the thumbnailers the desktop has installed (the .thumbnailer entries
// in the thumbnailers folders of the XDG data folders), each run with an argument vector and a
// time limit. Only regular files are opened for pictures. Images are read scaled; one that
// declares more pixels than a camera makes, or needs more memory than the reader's allocation
// limit, gives no picture; an SVG is drawn without anything it names outside itself.

#include <QIcon>
#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvn {

class Thumbs final {
 public:
  struct Options {
    // Folders searched for .thumbnailer entries, the first that names a file wins.
    std::vector<std::string> thumbnailerFolders = Thumbs::thumbnailerFolders();
    // Seconds a thumbnailer may run before it is ended and gives no picture.
    double thumbnailerSeconds = 10;
    // Stand-ins for making a picture and reading a pixel size, for tests; unset: the real ones.
    std::function<std::optional<QImage>(const std::string& path, int pixels)> make;
    std::function<std::optional<std::pair<int, int>>(const std::string& path)> pixelSize;
  };
  using Done = std::function<void(std::optional<QImage>)>;
  using SizeDone = std::function<void(std::optional<std::pair<int, int>>)>;

  // The program's instance, made on first use.
  static Thumbs& shared();

  Thumbs();
  explicit Thumbs(Options options);
  // Work already started finishes and still calls its Done.
  ~Thumbs();
  Thumbs(const Thumbs&) = delete;
  Thumbs& operator=(const Thumbs&) = delete;

  // The icon of the files with extension `ext` (any case, without the dot; empty for a file
  // without one), or of every folder when `isDir`. Always a visible picture: a generic one
  // for a kind the system does not know or when no icon theme has one. Main thread only.
  QIcon icon(const std::string& ext, bool isDir);
  // The thumbnail cached under the path and size, or nothing; never makes one. Any thread.
  std::optional<QImage> cached(const std::string& path, double size) const;
  // The cached thumbnail, or a new one for a picture of `size` × `size` points, at the main
  // screen's scale (2 without a screen). `done` runs on the main loop, never before this
  // returns, with nothing for a missing file, anything but a regular file, an unsupported or
  // damaged one, a failed thumbnailer, a picture that took too long, or a request dropped
  // because many newer ones came after it; nothing is cached then, so a later call tries
  // again. The newest request is made first. Main thread.
  void thumbnail(const std::string& path, double size, Done done);
  // The image's size in pixels, read from its header without decoding it; nothing for a file
  // that is not a regular file holding an image Qt reads, or that is an SVG. Any thread.
  static std::optional<std::pair<int, int>> pixelSize(const std::string& path);

  // pixelSize() read on a worker, ahead of the pictures waiting; `done` runs on the main loop,
  // never before this returns, with nothing also when the read took too long. Main thread.
  void pixelSizeLater(const std::string& path, SizeDone done);

  // The cache key: the size without its fraction, "|", the path ("68|/home/me/a.png"). Nothing
  // for a size that is not a number from 1 to kMaxSize, which never gives a thumbnail.
  static std::optional<std::string> thumbnailKey(const std::string& path, double size);
  // The icon key: "/folder" for every folder, else the extension as given.
  static std::string iconKey(const std::string& ext, bool isDir);
  // The file's URI as the desktop's thumbnail cache names it (file:// and the path with every
  // byte but letters, digits and !$&'()*+,-./:=@_~ written %XX).
  static std::string fileUri(const std::string& path);
  // thumbnailers/ in $XDG_DATA_HOME (default ~/.local/share), then in each of $XDG_DATA_DIRS
  // (default /usr/local/share:/usr/share).
  static std::vector<std::string> thumbnailerFolders();

  // Largest size in points a thumbnail is made for (its fraction aside).
  static constexpr double kMaxSize = 4096;
  // Thumbnails kept at most (fewer when they are large: the cache is bounded by bytes too).
  static constexpr int kCacheCount = 800;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::map<std::string, QIcon> icons_;
};

}  // namespace qvn
