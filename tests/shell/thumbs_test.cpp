#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/Thumbs.h"
#include "platform/ManualLoop.h"
#include "tests/support/AccessWatch.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/PngBytes.h"
#include "tests/support/StandIn.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using test::TempDir;
using test::pngDeclaring;
using Size = std::pair<int, int>;

// The one application object of the suite, on the offscreen platform.
QGuiApplication& app() {
  // Built once, on first use. The platform variable has to be set before the constructor reads it,
  // and argc and argv are static because the application object keeps referring to them.
  static QGuiApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_thumbs";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *instance;
}

// Pixels per point of the main screen, as the thumbnails are made.
double scale() {
  // A screen can only be asked for once the application exists, so this makes sure of it. With no
  // screen the factor is 2.0, which turns a size of 68 into 136 pixels.
  app();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 2.0;
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  // A null value means that the variable is to be unset, which differs from setting it to "". The
  // old value is copied, because the pointer from getenv may stop being valid once the variable is
  // changed.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty optional records that the variable did not exist before, so it is removed again and
  // not left behind as an empty string.
  ~EnvVar() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Replaces whatever the file held. The stream is closed on return, so the bytes can be read as
// soon as the call is over.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that is missing or cannot be opened reads as an empty string, so a log that was not
// written fails a comparison and does not throw.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The format is given apart from the name, which allows a PNG to be saved as p.txt. The result is
// false when the image could not be written.
bool writeImage(const std::string& path, int w, int h, QColor color, const char* format = "png") {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  return image.save(QString::fromStdString(path), format);
}

// Asks for a thumbnail and waits for its answer on the main loop.
std::optional<QImage> thumbnailOf(Thumbs& thumbs, const std::string& path, double size) {
  test::WaitLoop& loop = test::WaitLoop::shared();
  bool answered = false;
  std::optional<QImage> out;
  thumbs.thumbnail(path, size, [&](std::optional<QImage> image) {
    answered = true;
    out = std::move(image);
  });
  EXPECT_TRUE(loop.runUntil([&] { return answered; }));
  return out;
}

std::optional<Size> sizeOf(const std::optional<QImage>& image) {
  if (!image) return std::nullopt;
  return Size{image->width(), image->height()};
}

// A fresh instance with no thumbnailers unless the test gives some.
Thumbs::Options noThumbnailers() {
  // With the folder list empty, thumbnailers installed on the test machine cannot supply a picture
  // that a test expects to be absent.
  Thumbs::Options o;
  o.thumbnailerFolders.clear();
  return o;
}

// ---- Keys -----------------------------------------------------------------------------------

struct ThumbKeyCase {
  const char* name;
  double size;
  std::optional<std::string> key;
};

class ThumbKeyTest : public ::testing::TestWithParam<ThumbKeyCase> {};

TEST_P(ThumbKeyTest, SizeWithoutItsFractionThenThePath) {
  EXPECT_EQ(Thumbs::thumbnailKey("/home/me/a.png", GetParam().size), GetParam().key);
}

// The limits apply once the fraction is gone: 4096.9 becomes 4096 and passes, 4097 does not, and
// 0.99 would become 0 and has no key. NaN, infinity and 1e300 must be turned away before any
// conversion to an integer, which would be undefined for them.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbKeyTest,
    ::testing::Values(ThumbKeyCase{"Whole", 68, "68|/home/me/a.png"},
                      ThumbKeyCase{"FractionDropped", 68.9, "68|/home/me/a.png"},
                      ThumbKeyCase{"Preview", 520, "520|/home/me/a.png"},
                      ThumbKeyCase{"One", 1, "1|/home/me/a.png"},
                      ThumbKeyCase{"Largest", 4096, "4096|/home/me/a.png"},
                      ThumbKeyCase{"LargestWithFraction", 4096.9, "4096|/home/me/a.png"},
                      ThumbKeyCase{"BelowOne", 0.99, std::nullopt}, ThumbKeyCase{"Zero", 0, std::nullopt},
                      ThumbKeyCase{"Negative", -68, std::nullopt},
                      ThumbKeyCase{"TooLarge", 4097, std::nullopt},
                      ThumbKeyCase{"Huge", 1e300, std::nullopt},
                      ThumbKeyCase{"NotANumber", std::nan(""), std::nullopt},
                      ThumbKeyCase{"Infinite", INFINITY, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct IconKeyCase {
  const char* name;
  const char* ext;
  bool isDir;
  const char* key;
};

class IconKeyTest : public ::testing::TestWithParam<IconKeyCase> {};

TEST_P(IconKeyTest, FoldersShareOneKeyExtensionsKeepTheirCase) {
  EXPECT_EQ(Thumbs::iconKey(GetParam().ext, GetParam().isDir), GetParam().key);
}

// The folder key starts with a slash, which cannot occur in a file name's extension, so no file
// type can collide with it. A folder named like "x.app" drops its extension and shares that same
// key. Upper and lower case stay separate keys.
INSTANTIATE_TEST_SUITE_P(Table, IconKeyTest,
                         ::testing::Values(IconKeyCase{"Lower", "pdf", false, "pdf"},
                                           IconKeyCase{"Upper", "PDF", false, "PDF"},
                                           IconKeyCase{"NoExtension", "", false, ""},
                                           IconKeyCase{"Folder", "", true, "/folder"},
                                           IconKeyCase{"FolderWithExtension", "app", true, "/folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UriCase {
  const char* name;
  std::string path;
  const char* uri;
};

class FileUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(FileUriTest, EscapesAsTheThumbnailCacheNamesFiles) {
  EXPECT_EQ(Thumbs::fileUri(GetParam().path), GetParam().uri);
}

// Escaping works on bytes and not on characters: the two UTF-8 bytes c3 bc become %C3%BC, and a
// lone ff, which is not valid UTF-8, still becomes %FF. The hex digits are upper case. A different
// choice for any mark would change the digest built from the URI and miss the cache entry.
INSTANTIATE_TEST_SUITE_P(
    Table, FileUriTest,
    ::testing::Values(UriCase{"Plain", "/home/me/a.png", "file:///home/me/a.png"},
                      UriCase{"Space", "/home/me/my photo.jpg", "file:///home/me/my%20photo.jpg"},
                      UriCase{"KeptMarks", "/a/!$&'()*+,-.:=@_~", "file:///a/!$&'()*+,-.:=@_~"},
                      UriCase{"EscapedMarks", "/a/#%;?[]\"<>", "file:///a/%23%25%3B%3F%5B%5D%22%3C%3E"},
                      UriCase{"Utf8", "/a/\xc3\xbc.png", "file:///a/%C3%BC.png"},
                      UriCase{"NotUtf8", "/a/\xff", "file:///a/%FF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbsCacheNameTest, KnownDigestOfAFileUri) {
  // The cache file of file:///home/jens/photos/me.png, as the thumbnail cache names it.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(Thumbs::fileUri("/home/jens/photos/me.png")),
                               QCryptographicHash::Md5)
          .toHex();
  // The cache folder is shared with other programs, so the name has to match theirs exactly. A
  // fixed digest catches a change in fileUri that tests using fileUri on both sides would let
  // through.
  EXPECT_EQ(digest.toStdString(), "c6ee772d9e49320e97ec29a7eb5b1697");
}

struct FoldersCase {
  const char* name;
  const char* dataHome;  // nullptr: unset
  const char* dataDirs;
  std::vector<std::string> folders;
};

class ThumbnailerFoldersTest : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(ThumbnailerFoldersTest, DataHomeFirstThenEachDataFolder) {
  // HOME is fixed too, because the first folder is derived from it when XDG_DATA_HOME is unset or
  // empty.
  EnvVar home("HOME", "/home/me");
  EnvVar dataHome("XDG_DATA_HOME", GetParam().dataHome);
  EnvVar dataDirs("XDG_DATA_DIRS", GetParam().dataDirs);
  EXPECT_EQ(Thumbs::thumbnailerFolders(), GetParam().folders);
}

// An empty variable counts as unset and gives the defaults. Within a list, empty parts are
// dropped: ":/x::" splits into four parts, of which only "/x" is left. The order matters, as an
// earlier folder hides entries of the same name in a later one.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailerFoldersTest,
    ::testing::Values(
        FoldersCase{"Unset", nullptr, nullptr,
                    {"/home/me/.local/share/thumbnailers", "/usr/local/share/thumbnailers", "/usr/share/thumbnailers"}},
        FoldersCase{"Empty", "", "", {"/home/me/.local/share/thumbnailers", "/usr/local/share/thumbnailers",
                                      "/usr/share/thumbnailers"}},
        FoldersCase{"Set", "/d", "/x:/y", {"/d/thumbnailers", "/x/thumbnailers", "/y/thumbnailers"}},
        FoldersCase{"EmptyEntries", "/d", ":/x::", {"/d/thumbnailers", "/x/thumbnailers"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Pixel sizes and thumbnails of files ----------------------------------------------------

enum class Fixture { png, jpeg, smallPng, pngNamedTxt, text, empty, missing, folder, pngCutShort, jpegCutShort,
                     hugeDeclared };

// Creates the file for one case and returns its path. Names and contents disagree on purpose in
// some of them: p.txt holds a PNG, notes.png holds words and sub.png is a folder. For the missing
// case nothing is created, so only the path comes back.
std::string makeFixture(const TempDir& dir, Fixture f) {
  switch (f) {
    case Fixture::png: writeImage(dir / "a.png", 640, 480, Qt::blue); return dir / "a.png";
    case Fixture::jpeg: writeImage(dir / "a.jpg", 300, 200, Qt::green, "jpeg"); return dir / "a.jpg";
    case Fixture::smallPng: writeImage(dir / "s.png", 16, 12, Qt::blue); return dir / "s.png";
    case Fixture::pngNamedTxt: writeImage(dir / "p.txt", 640, 480, Qt::blue, "png"); return dir / "p.txt";
    case Fixture::text: writeFile(dir / "notes.png", "just some words, no picture\n"); return dir / "notes.png";
    case Fixture::empty: writeFile(dir / "empty.png", ""); return dir / "empty.png";
    case Fixture::missing: return dir / "gone.png";
    case Fixture::folder: std::filesystem::create_directory(dir / "sub.png"); return dir / "sub.png";
    case Fixture::pngCutShort:
    case Fixture::jpegCutShort: {
      const bool png = f == Fixture::pngCutShort;
      const std::string whole = dir / (png ? "whole.png" : "whole.jpg");
      // Noise, so that the picture's data is long and its end is missing for real.
      QImage image(640, 480, QImage::Format_RGB32);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
      image.save(QString::fromStdString(whole), png ? "png" : "jpeg");
      std::string bytes = readFile(whole);
      const std::string cut = dir / (png ? "cut.png" : "cut.jpg");
      // Half the bytes still include the header, so the declared size can be read, while a large
      // part of the pixel data is gone.
      writeFile(cut, bytes.substr(0, bytes.size() / 2));
      return cut;
    }
    // At four bytes a pixel, 30000 by 30000 would need 3.6 GB, so a reader has to decide from the
    // declared size, before it allocates memory for the pixels.
    case Fixture::hugeDeclared: writeFile(dir / "huge.png", pngDeclaring(30000, 30000)); return dir / "huge.png";
  }
  // Reached only for a value outside the enum, as each case above returns.
  return {};
}

struct PixelSizeCase {
  const char* name;
  Fixture fixture;
  std::optional<Size> size;
};

class PixelSizeTest : public ::testing::TestWithParam<PixelSizeCase> {};

TEST_P(PixelSizeTest, ReadFromTheHeader) {
  app();
  TempDir dir;
  EXPECT_EQ(Thumbs::pixelSize(makeFixture(dir, GetParam().fixture)), GetParam().size);
}

// Since only the header counts, a PNG cut in half and a picture too large to decode both still
// report their size. The type is told from the contents: p.txt is measured, while notes.png gives
// nothing.
INSTANTIATE_TEST_SUITE_P(Table, PixelSizeTest,
                         ::testing::Values(PixelSizeCase{"Png", Fixture::png, Size{640, 480}},
                                           PixelSizeCase{"Jpeg", Fixture::jpeg, Size{300, 200}},
                                           PixelSizeCase{"WrongExtension", Fixture::pngNamedTxt, Size{640, 480}},
                                           PixelSizeCase{"CutShortHeaderKept", Fixture::pngCutShort, Size{640, 480}},
                                           PixelSizeCase{"HugeDeclaredIsNotDecoded", Fixture::hugeDeclared,
                                                         Size{30000, 30000}},
                                           PixelSizeCase{"Text", Fixture::text, std::nullopt},
                                           PixelSizeCase{"Empty", Fixture::empty, std::nullopt},
                                           PixelSizeCase{"Missing", Fixture::missing, std::nullopt},
                                           PixelSizeCase{"Folder", Fixture::folder, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThumbnailCase {
  const char* name;
  Fixture fixture;
  double size;
  // The picture's size in points at scale 1 (nothing: no picture).
  std::optional<Size> fits;
};

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailTest, ScaledToFitNeverEnlarged) {
  app();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  const std::string path = makeFixture(dir, GetParam().fixture);
  std::optional<QImage> image = thumbnailOf(thumbs, path, GetParam().size);
  const std::optional<Size>& fits = GetParam().fits;
  // Both must be present or both absent. The test stops otherwise, as the lines below read the
  // picture without asking again.
  ASSERT_EQ(image.has_value(), fits.has_value());
  // Leaving here also keeps the NaN size away from the cast to int below, which would be undefined
  // for it.
  if (!fits) {
    EXPECT_EQ(thumbs.cached(path, GetParam().size), std::nullopt) << "a failure is not kept";
    return;
  }
  // The longer side in pixels, rounded up: 68 points at a factor of 1.5 give 102. A 640 by 480
  // picture asked for at 520 with factor 1 becomes 520 by 390.
  const int edge = static_cast<int>(std::ceil(GetParam().size * scale()));
  const double aspect = double(fits->first) / fits->second;
  if (fits->first <= edge && fits->second <= edge) {
    EXPECT_EQ(sizeOf(image), fits) << "small pictures stay as they are";
  } else {
    EXPECT_EQ(std::max(image->width(), image->height()), edge);
    // The shorter side is rounded to whole pixels, which shifts the ratio a little: 300 by 200 at
    // 68 pixels comes to 68 by 45, or 1.511 where the source has 1.5.
    EXPECT_NEAR(double(image->width()) / image->height(), aspect, 0.05);
  }
  EXPECT_TRUE(thumbs.cached(path, GetParam().size).has_value());
}

// The fixture's own size is listed, not the thumbnail's, because the expected result depends on
// the screen's factor and is worked out in the test. The last two cases use a good picture with a
// bad size, so the refusal can only come from the size.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailTest,
    ::testing::Values(ThumbnailCase{"Png", Fixture::png, 68, Size{640, 480}},
                      ThumbnailCase{"Jpeg", Fixture::jpeg, 68, Size{300, 200}},
                      ThumbnailCase{"Preview", Fixture::png, 520, Size{640, 480}},
                      ThumbnailCase{"SmallStaysSmall", Fixture::smallPng, 68, Size{16, 12}},
                      ThumbnailCase{"WrongExtension", Fixture::pngNamedTxt, 68, Size{640, 480}},
                      ThumbnailCase{"PngCutShort", Fixture::pngCutShort, 68, std::nullopt},
                      ThumbnailCase{"HugeDeclared", Fixture::hugeDeclared, 68, std::nullopt},
                      ThumbnailCase{"Text", Fixture::text, 68, std::nullopt},
                      ThumbnailCase{"Empty", Fixture::empty, 68, std::nullopt},
                      ThumbnailCase{"Missing", Fixture::missing, 68, std::nullopt},
                      ThumbnailCase{"Folder", Fixture::folder, 68, std::nullopt},
                      ThumbnailCase{"SizeNotANumber", Fixture::png, std::nan(""), std::nullopt},
                      ThumbnailCase{"SizeZero", Fixture::png, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbsTest, AJpegCutShortShowsWhatArrived) {
  app();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  std::optional<QImage> image = thumbnailOf(thumbs, makeFixture(dir, Fixture::jpegCutShort), 68);
  // As every viewer does: the rows that arrived, grey for the rest, at the size asked for.
  ASSERT_TRUE(image);
  // The source is 640 by 480, so the width is the longer side and must fill the whole edge. Unlike
  // the PNG cut in the same way, this picture counts as a success.
  EXPECT_EQ(image->width(), static_cast<int>(std::ceil(68 * scale())));
}

TEST(ThumbsTest, SizesThatDifferInTheirFractionShareOneCachedPicture) {
  app();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  const std::string path = makeFixture(dir, Fixture::png);
  std::optional<QImage> first = thumbnailOf(thumbs, path, 68);
  ASSERT_TRUE(first);
  std::filesystem::remove(path);  // a second request can only be answered from the cache
  std::optional<QImage> second = thumbnailOf(thumbs, path, 68.9);
  ASSERT_TRUE(second);
  // Copies of a QImage share their data and their cacheKey, so equal keys show that the same
  // picture came back and not a second one that merely looks alike.
  EXPECT_EQ(second->cacheKey(), first->cacheKey());
  EXPECT_TRUE(thumbs.cached(path, 68.5).has_value());
  // 68.5 is cut to 68 and hits, while 69 is a key of its own. With the file removed that key
  // cannot be filled any more, so the request below fails.
  EXPECT_FALSE(thumbs.cached(path, 69).has_value());
  EXPECT_FALSE(thumbnailOf(thumbs, path, 69).has_value());
}

TEST(ThumbsTest, AFailedThumbnailIsAskedForAgain) {
  app();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  const std::string path = dir / "later.png";
  // The name is right but the bytes are no picture, so the first request fails. If that failure
  // were remembered under the key, the good file written to the same path later would not show up.
  writeFile(path, "not yet");
  EXPECT_FALSE(thumbnailOf(thumbs, path, 68));
  EXPECT_FALSE(thumbs.cached(path, 68));
  writeImage(path, 100, 100, Qt::red);
  std::optional<QImage> image = thumbnailOf(thumbs, path, 68);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::red));
}

TEST(ThumbsTest, AnswersComeOnTheMainLoopAndRequestsForOneKeyShareOnePicture) {
  app();
  test::WaitLoop& loop = test::WaitLoop::shared();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  const std::string path = makeFixture(dir, Fixture::png);
  std::vector<std::optional<QImage>> answers;
  // All four sizes are cut to 68 and so share one key. They are asked for before the loop runs, so
  // no answer can arrive between two of them.
  for (double size : {68.0, 68.2, 68.7, 68.99})
    thumbs.thumbnail(path, size, [&](std::optional<QImage> image) { answers.push_back(std::move(image)); });
  EXPECT_TRUE(answers.empty()) << "never answered inside the call";
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 4; }));
  for (const auto& a : answers) {
    ASSERT_TRUE(a);
    // One cacheKey for the four answers means that the requests were served by a single picture.
    EXPECT_EQ(a->cacheKey(), answers.front()->cacheKey());
  }
  bool answered = false;
  thumbs.thumbnail(path, 68, [&](std::optional<QImage>) { answered = true; });
  // Callers can rely on the callback running after the call has returned, whether or not the
  // picture was cached, so they need no special case for an answer that comes back at once.
  EXPECT_FALSE(answered) << "a cached picture is answered on the main loop too";
  ASSERT_TRUE(loop.runUntil([&] { return answered; }));
}

TEST(ThumbsTest, ManyFilesAtOnceEachGetTheirOwnPicture) {
  app();
  test::WaitLoop& loop = test::WaitLoop::shared();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  constexpr int kFiles = 12;
  std::vector<std::optional<QImage>> got(kFiles);
  int answered = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = dir / ("f" + std::to_string(i) + ".png");
    // Width and red value both depend on i, from 40 and 0 up to 51 and 220, so a swapped answer is
    // noticed. The pictures are narrower than the 68 asked for and come back unscaled, which
    // leaves the width readable.
    writeImage(path, 40 + i, 30, QColor(i * 20, 0, 0));
    // The index is captured by value because the loop has moved on by the time the answer arrives;
    // got has its full length from the start, so answers may come in any order.
    thumbs.thumbnail(path, 68, [&, i](std::optional<QImage> image) {
      got[i] = std::move(image);
      ++answered;
    });
  }
  ASSERT_TRUE(loop.runUntil([&] { return answered == kFiles; }));
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(got[i]) << i;
    EXPECT_EQ(got[i]->width(), 40 + i);
    EXPECT_EQ(got[i]->pixelColor(0, 0).red(), i * 20);
  }
}

// The workers that made the pictures wait for the next ones, and end with their Thumbs: none is
// left behind waiting.
TEST(ThumbsTest, WaitingWorkersTakeTheNextPicturesAndEndWithTheirThumbs) {
  app();
  test::WaitLoop& loop = test::WaitLoop::shared();
  // Counts the threads of this process by name, from the comm file that Linux keeps for each. A
  // thread that ends during the listing has no readable comm file and is simply not counted.
  auto workers = [] {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == "qvn.thumbs") ++n;
    }
    return n;
  };
  // Ending threads send nothing to the loop: their end is watched for.
  auto noneLeft = [&] {
    // Looks again every 10 ms, at most 500 times, so it gives up after about five seconds.
    for (int i = 0; i < 500 && workers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return workers() == 0;
  };
  // Workers of the Thumbs of other tests are ending.
  ASSERT_TRUE(noneLeft());
  TempDir dir;
  {
    // The inner scope ends this Thumbs before the last check, which then waits for its workers to
    // disappear.
    Thumbs thumbs(noThumbnailers());
    for (int round = 0; round < 3; ++round) {
      int answered = 0;
      for (int i = 0; i < 4; ++i) {
        const std::string path = dir / ("r" + std::to_string(round) + "-" + std::to_string(i) + ".png");
        writeImage(path, 30 + i, 20, Qt::blue);
        // Only answers with a picture are counted, so a failed one keeps the total below 4 and the
        // wait fails.
        thumbs.thumbnail(path, 68, [&](std::optional<QImage> image) { answered += image ? 1 : 0; });
      }
      ASSERT_TRUE(loop.runUntil([&] { return answered == 4; })) << round;
      // Twelve pictures are made in three rounds with a pause between them. A count above two
      // would mean that new threads were started while earlier ones were still waiting.
      EXPECT_LE(workers(), 2);
    }
  }
  EXPECT_TRUE(noneLeft());
}

// ---- The desktop's thumbnail cache -----------------------------------------------------------

enum class Entry { valid, otherMtime, noMtime, damaged, onlyLarge, onlyNormalForPreview };

struct CacheCase {
  const char* name;
  Entry entry;
  double size;
  bool fromCache;
};

class ThumbnailCacheTest : public ::testing::TestWithParam<CacheCase> {};

TEST_P(ThumbnailCacheTest, UsedOnlyWhileItsTimeMatchesTheFile) {
  app();
  TempDir dir;
  const std::string cacheHome = dir / "cache";
  // Points the cache at the temporary folder, so entries from the user's own cache play no part.
  EnvVar cache("XDG_CACHE_HOME", cacheHome.c_str());
  const std::string path = dir / "photo one.png";
  writeImage(path, 640, 480, Qt::blue);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // An entry is named by the MD5 of the file's URI. The space in the file name makes the escaping
  // count: without %20 the digest would differ and the entry would not be found.
  const std::string digest =
      QCryptographicHash::hash(QByteArray::fromStdString(Thumbs::fileUri(path)), QCryptographicHash::Md5).toHex().toStdString();

  const Entry e = GetParam().entry;
  const char* folder = e == Entry::onlyLarge ? "large" : "normal";
  std::filesystem::create_directories(cacheHome + "/thumbnails/" + folder);
  const std::string entry = cacheHome + "/thumbnails/" + folder + "/" + digest + ".png";
  if (e == Entry::damaged) {
    writeFile(entry, "\x89PNG\r\n\x1a\n broken beyond repair");
  } else {
    QImage thumb(128, 96, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    if (e != Entry::noMtime) {
      // The stored time is in whole seconds, as is tv_sec. An entry for a file changed since then
      // is imitated by a time 60 seconds too early.
      const long mtime = e == Entry::otherMtime ? st.st_mtim.tv_sec - 60 : st.st_mtim.tv_sec;
      thumb.setText("Thumb::MTime", QString::number(mtime));
    }
    thumb.setText("Thumb::URI", QString::fromStdString(Thumbs::fileUri(path)));
    ASSERT_TRUE(thumb.save(QString::fromStdString(entry), "png"));
  }

  Thumbs thumbs(noThumbnailers());
  std::optional<QImage> image = thumbnailOf(thumbs, path, GetParam().size);
  ASSERT_TRUE(image);
  // The entry is red and the file is blue, so the middle pixel tells which of them was used. When
  // the entry is refused the request still succeeds, from the file.
  const QColor centre = image->pixelColor(image->width() / 2, image->height() / 2);
  EXPECT_EQ(centre, QColor(GetParam().fromCache ? Qt::red : Qt::blue));
}

// At 60 points even a factor of 2 asks for only 120 pixels, which the 128 of the entry cover. For
// the preview, 520 is far more than that, so the readable file is decoded and the entry is left
// aside.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailCacheTest,
    ::testing::Values(CacheCase{"Valid", Entry::valid, 60, true},
                      CacheCase{"LargerFolderServesSmallSizes", Entry::onlyLarge, 60, true},
                      CacheCase{"OtherTime", Entry::otherMtime, 60, false},
                      CacheCase{"NoTime", Entry::noMtime, 60, false},
                      CacheCase{"Damaged", Entry::damaged, 60, false},
                      CacheCase{"TooSmallForThePreview", Entry::onlyNormalForPreview, 520, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbsTest, TheLargestCachedEntryServesThePreviewOfAFileQtCannotRead) {
  app();
  TempDir dir;
  const std::string cacheHome = dir / "cache";
  EnvVar cache("XDG_CACHE_HOME", cacheHome.c_str());
  const std::string path = dir / "slides.pdf";
  writeFile(path, "%PDF-1.4\n%%EOF\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const std::string digest =
      QCryptographicHash::hash(QByteArray::fromStdString(Thumbs::fileUri(path)), QCryptographicHash::Md5).toHex().toStdString();
  // Both entries carry the right time and differ in size and colour: green at 128 by 96 and red at
  // 256 by 192. Only the choice between them is left open.
  for (auto [folder, edge, color] : {std::tuple{"normal", 128, Qt::green}, std::tuple{"large", 256, Qt::red}}) {
    std::filesystem::create_directories(cacheHome + "/thumbnails/" + folder);
    QImage thumb(edge, edge * 3 / 4, QImage::Format_RGB32);
    thumb.fill(color);
    thumb.setText("Thumb::MTime", QString::number(st.st_mtim.tv_sec));
    ASSERT_TRUE(thumb.save(QString::fromStdString(cacheHome + "/thumbnails/" + folder + "/" + digest + ".png"), "png"));
  }
  Thumbs thumbs(noThumbnailers());
  std::optional<QImage> image = thumbnailOf(thumbs, path, 520);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelColor(image->width() / 2, image->height() / 2), QColor(Qt::red)) << "large, not normal";
  // Here a small entry is enlarged, from 256 pixels to 520 at a factor of 1, as neither Qt nor a
  // thumbnailer can offer anything better. For a file that Qt can read, an entry this small would
  // be passed over.
  EXPECT_EQ(image->width(), static_cast<int>(std::ceil(520 * scale()))) << "scaled to the size asked for";
}

// A two-colour palette PNG, as image tools write logos, is drawn as itself at row size.
TEST(ThumbsTest, APalettePngKeepsItsColoursWhenScaled) {
  app();
  TempDir dir;
  // Pixels are indexes into the colour table: 0 is orange and 1 is black. Scaling has to blend
  // colours and not index numbers, or the result would no longer match the table.
  QImage image(400, 300, QImage::Format_Indexed8);
  image.setColorTable({qRgb(255, 165, 0), qRgb(0, 0, 0)});
  image.fill(0);
  // A black band over the top 20 of 300 rows. At 34 pixels wide the thumbnail is about 25 rows
  // high and the band covers 1.7 of them, so row 0 is fully black.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 400; ++x) image.setPixel(x, y, 1);
  const std::string path = dir / "logo.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path), "png"));
  Thumbs thumbs(noThumbnailers());
  std::optional<QImage> thumb = thumbnailOf(thumbs, path, 34);
  ASSERT_TRUE(thumb);
  // Points well below the band, in the middle, near the corner and near the left side, where plain
  // orange must come out unchanged.
  for (QPoint at : {QPoint(thumb->width() / 2, thumb->height() / 2), QPoint(thumb->width() - 2, thumb->height() - 2),
                    QPoint(3, thumb->height() / 2)})
    EXPECT_EQ(thumb->pixelColor(at), QColor(255, 165, 0)) << at.x() << "," << at.y();
  EXPECT_EQ(thumb->pixelColor(thumb->width() / 2, 0), QColor(Qt::black));
}

// ---- Hostile files ---------------------------------------------------------------------------

// A FIFO under a picture's name, or a link to one, is never opened the blocking way: it has no
// size and no thumbnail, and the next picture is still made.
TEST(ThumbsHostileTest, AFifoUnderAPictureNameHoldsNothingUp) {
  app();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  for (const char* name : {"x.png", "x.jpg", "x.gif", "link.png"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    // For link.png the FIFO gets another name and the link points to it, so a check that looks at
    // the link itself and not at its target would be caught out.
    const std::string fifo = std::string(name) == "link.png" ? std::string(dir / "target.png") : path;
    test::FifoTrap trap(fifo);
    ASSERT_TRUE(trap.made());
    if (fifo != path) std::filesystem::create_symlink(fifo, path);
    EXPECT_EQ(Thumbs::pixelSize(path), std::nullopt);
    EXPECT_EQ(thumbnailOf(thumbs, path, 68), std::nullopt);
    bool answered = false;
    // Starts with a value so that the empty size expected below can only have come from the
    // callback.
    std::optional<Size> size{Size{1, 1}};
    thumbs.pixelSizeLater(path, [&](std::optional<Size> got) {
      size = got;
      answered = true;
    });
    ASSERT_TRUE(test::WaitLoop::shared().runUntil([&] { return answered; }));
    EXPECT_EQ(size, std::nullopt);
    EXPECT_FALSE(trap.blocked()) << "a reader waited for a writer";
    if (fifo != path) std::filesystem::remove(path);
  }
  // Opening a FIFO for reading normally waits until somebody opens it for writing. A worker caught
  // that way would be lost, so an ordinary picture is asked for at the end to show that the
  // workers go on.
  EXPECT_TRUE(thumbnailOf(thumbs, makeFixture(dir, Fixture::png), 68));
}

// An SVG is drawn without opening what its elements name outside it: neither a file (outside
// every place the user indexed) nor a FIFO, which would hold the worker for good.
TEST(ThumbsHostileTest, AnSvgNamingOutsideFilesIsDrawnWithoutThem) {
  app();
  TempDir dir;
  Thumbs thumbs(noThumbnailers());
  const std::string secret = dir / "secret.png";
  writeImage(secret, 10, 10, Qt::red);
  test::FifoTrap trap(dir / "pipe.png");
  ASSERT_TRUE(trap.made());
  // Set up after secret.png has been written, so that the opens of the test itself are not
  // counted.
  test::AccessWatch watch(secret);
  ASSERT_TRUE(watch.watching());
  const std::string inlineRed =
      "data:image/png;base64," + QByteArray::fromStdString(test::pngBytes(4, 4, Qt::red)).toBase64().toStdString();
  const std::string svg = dir / "hostile.svg";
  // On a canvas of 200 by 100, the left half is a rectangle whose colour comes from an entity. The
  // right half names secret.png above and the FIFO below, and its last quarter holds the inline
  // picture.
  writeFile(svg, R"(<?xml version="1.0"?>
<!DOCTYPE svg [ <!ENTITY blue "#0000ff"> ]>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="100">
  <rect id="r" x="0" y="0" width="100" height="100" fill="&blue;"/>
  <image x="100" y="0" width="100" height="50" xlink:href=")" + secret + R"("/>
  <image x="100" y="50" width="100" height="50" href="file://)" + std::string(dir / "pipe.png") + R"("/>
  <image x="150" y="0" width="50" height="100" xlink:href=")" + inlineRed + R"("/>
  <use xlink:href="#r" x="0" y="0"/>
</svg>)");
  std::optional<QImage> image = thumbnailOf(thumbs, svg, 100);
  ASSERT_TRUE(image);
  // In canvas units the three points are (50, 50) in the rectangle, (175, 50) in the inline
  // picture and (125, 25) in the area given to secret.png but outside the inline picture. The last
  // one has to stay transparent.
  EXPECT_EQ(image->pixelColor(image->width() / 4, image->height() / 2), QColor(Qt::blue)) << "entities still expand";
  EXPECT_EQ(image->pixelColor(image->width() * 7 / 8, image->height() / 2), QColor(Qt::red)) << "inline data is drawn";
  EXPECT_EQ(image->pixelColor(image->width() * 5 / 8, image->height() / 4).alpha(), 0) << "the outside file is not";
  EXPECT_EQ(watch.opens(), 0) << "the renderer opened a file the SVG named";
  EXPECT_FALSE(trap.blocked());
  // An SVG gets a thumbnail but no pixel size, so callers cannot take a missing size as a sign
  // that there will be no picture.
  EXPECT_EQ(Thumbs::pixelSize(svg), std::nullopt);
  EXPECT_TRUE(thumbnailOf(thumbs, makeFixture(dir, Fixture::png), 68)) << "thumbnails go on being made";
}

// Pictures on a share that stopped answering: past the time limit the callers get nothing and
// other pictures are made by new workers, however many workers are stuck.
TEST(ThumbsHostileTest, APictureThatTakesTooLongIsGivenUp) {
  app();
  // A loop driven by hand: its time moves only through advance, so the time limit can pass at once
  // and at a chosen moment.
  ManualLoop loop;
  MainLoop::setMain(&loop);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> stuck{0};
  // Held calls that have let go of the lock and the condition: the test's locals outlive them.
  std::atomic<int> freed{0};
  Thumbs::Options o = noThumbnailers();
  // Holds a worker whose path contains "stuck" until release is set, and lets other paths through
  // at once. stuck tells the test that the call has begun; freed is raised after the lock is gone,
  // as the last use of the test's locals.
  auto hang = [&](const std::string& path) {
    if (path.find("stuck") == std::string::npos) return false;
    ++stuck;
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    }
    ++freed;
    return true;
  };
  o.make = [&](const std::string& path, int) -> std::optional<QImage> {
    // Once released, a stuck call does return a picture. It comes too late, and the test shows
    // that it is not passed on.
    if (hang(path)) return QImage(4, 4, QImage::Format_RGB32);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    return image;
  };
  o.pixelSize = [&](const std::string& path) -> std::optional<Size> {
    if (hang(path)) return Size{1, 1};
    return Size{640, 480};
  };
  auto thumbs = std::make_unique<Thumbs>(o);
  // Worker answers only get through when the loop runs, so this alternates between running it and
  // sleeping for 1 ms, up to 3000 times. It does not advance the loop's clock, so waiting here
  // cannot trigger the time limit.
  auto pump = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      loop.runPending();
      std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  std::vector<std::optional<QImage>> stuckAnswers;
  // The outer optional tells whether an answer came, the inner one whether it had a size.
  std::optional<std::optional<Size>> stuckSize;
  thumbs->thumbnail("/share/stuck-1.png", 68, [&](std::optional<QImage> i) { stuckAnswers.push_back(i); });
  thumbs->pixelSizeLater("/share/stuck-2.png", [&](std::optional<Size> s) { stuckSize = s; });
  // One worker is held by a thumbnail and the other by a pixel size, which shows that both kinds
  // of request use the same workers.
  ASSERT_TRUE(pump([&] { return stuck.load() == 2; })) << "both workers are held";
  std::optional<QImage> fresh;
  bool freshAnswered = false;
  thumbs->thumbnail("/share/fresh.png", 68, [&](std::optional<QImage> i) {
    fresh = i;
    freshAnswered = true;
  });
  loop.runPending();
  EXPECT_FALSE(freshAnswered) << "no worker is free yet";
  // Moves past the limit in one step. The two stuck requests are answered inside this call, so the
  // checks that follow need no pump.
  loop.advance(60);
  ASSERT_EQ(stuckAnswers.size(), 1u);
  EXPECT_EQ(stuckAnswers[0], std::nullopt);
  ASSERT_TRUE(stuckSize.has_value());
  EXPECT_EQ(*stuckSize, std::nullopt);
  ASSERT_TRUE(pump([&] { return freshAnswered; })) << "a new worker took the stuck one's place";
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(thumbs->cached("/share/stuck-1.png", 68), std::nullopt);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // The Thumbs goes away while the released calls may still be returning. Its end must not wait
  // for a stuck worker, nor may that worker touch it afterwards.
  thumbs.reset();
  // The condition is never met, so this runs through all 3000 rounds, three seconds or more, to
  // give a late answer time to appear.
  pump([] { return false; });
  EXPECT_EQ(stuckAnswers.size(), 1u) << "a late answer is not delivered";
  // The held threads use the mutex, the condition and the counters on this stack, so the test may
  // not return before both have let go.
  EXPECT_TRUE(pump([&] { return freed.load() == 2; }));
  test::WaitLoop::shared();
}

// The newest request is made first, and requests far behind the newest are dropped with no
// picture, so holding an arrow key never leaves a long queue of rows no longer shown.
TEST(ThumbsHostileTest, TheNewestRequestsComeFirstAndOldOnesAreDropped) {
  app();
  test::WaitLoop& loop = test::WaitLoop::shared();
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> held{0};
  std::vector<std::string> made;
  Thumbs::Options o = noThumbnailers();
  o.make = [&](const std::string& path, int) -> std::optional<QImage> {
    // The mutex guards both release and made. Waiting gives it up, so the second held call can
    // come in while the first is still waiting.
    std::unique_lock lock(m);
    if (path.starts_with("/hold")) {
      ++held;
      cv.wait(lock, [&] { return release; });
    } else {
      made.push_back(path);
    }
    return QImage(4, 4, QImage::Format_RGB32);
  };
  // Declared after the mutex, the condition and the list, so it is destroyed before them and its
  // workers do not outlive what make uses.
  Thumbs thumbs(o);
  int answered = 0, empty = 0;
  auto ask = [&](const std::string& path) {
    thumbs.thumbnail(path, 68, [&](std::optional<QImage> i) {
      ++answered;
      if (!i) ++empty;
    });
  };
  // Two held requests occupy both workers. Only when held has reached 2 are the rows asked for, so
  // the whole queue builds up before the first of them can be taken.
  ask("/hold-1");
  ask("/hold-2");
  while (held.load() < 2) std::this_thread::yield();
  constexpr int kRows = 200;
  for (int i = 0; i < kRows; ++i) ask("/row-" + std::to_string(i));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Dropped requests are answered too, with nothing, so 202 callbacks are due: 200 rows and the
  // two held ones. A request dropped in silence would make this wait fail.
  ASSERT_TRUE(loop.runUntil([&] { return answered == kRows + 2; }));
  // make fills the list on worker threads under this mutex, so it is read under it as well.
  std::lock_guard lock(m);
  ASSERT_FALSE(made.empty());
  // The two workers take the newest rows first; either may finish its row before the other.
  const std::vector<std::string> first(made.begin(), made.begin() + std::min<std::size_t>(made.size(), 2));
  EXPECT_NE(std::find(first.begin(), first.end(), "/row-" + std::to_string(kRows - 1)), first.end())
      << "the newest row first";
  EXPECT_LT(made.size(), 64u) << "rows long passed were not made";
  // Each row is either made or answered empty: if 40 rows were made, 160 answers must be empty.
  // The two held requests return pictures and do not count here.
  EXPECT_EQ(empty, kRows - static_cast<int>(made.size()));
  EXPECT_TRUE(thumbs.cached("/row-" + std::to_string(kRows - 1), 68));
  EXPECT_FALSE(thumbs.cached("/row-0", 68));
}

// The cache holds a bounded number of bytes: large pictures push older ones out.
TEST(ThumbsTest, TheCacheIsBoundedByBytes) {
  app();
  test::WaitLoop::shared();
  Thumbs::Options o = noThumbnailers();
  o.make = [](const std::string&, int) -> std::optional<QImage> {
    QImage image(1024, 1024, QImage::Format_ARGB32);  // 4 MiB
    image.fill(Qt::blue);
    return image;
  };
  Thumbs thumbs(o);
  constexpr int kPictures = 40;  // 160 MiB in all
  // Waits for each picture before asking for the next, so they enter the cache in the order of
  // their numbers and the last one is the newest.
  for (int i = 0; i < kPictures; ++i) ASSERT_TRUE(thumbnailOf(thumbs, "/big-" + std::to_string(i), 520));
  int kept = 0;
  for (int i = 0; i < kPictures; ++i) kept += thumbs.cached("/big-" + std::to_string(i), 520).has_value();
  EXPECT_GE(kept, 4);
  // At 4 MiB a picture this allows 16 at most, and the check above wants at least 4. The exact
  // limit is left open, so it can be tuned within that range without changing the test.
  EXPECT_LE(kept * 4, 64) << "at most a few tens of MiB are kept";
  EXPECT_TRUE(thumbs.cached("/big-" + std::to_string(kPictures - 1), 520)) << "the newest stays";
}

// ---- Installed thumbnailers ------------------------------------------------------------------

// A folder of .thumbnailer entries and the stand-in programs they name.
class ThumbnailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    std::filesystem::create_directories(dir_ / "thumbnailers");
    std::filesystem::create_directories(dir_ / "files");
    writeImage(dir_ / "made.png", 200, 100, Qt::magenta);
    writeFile(dir_ / "huge.png", pngDeclaring(30000, 30000));
  }

  // A stand-in program (shell script body) and an entry naming it with `exec` ("PROGRAM" is
  // replaced by its path).
  void install(const std::string& name, const std::string& body, const std::string& exec,
               const std::string& mimeTypes, const std::string& tryExec = "") {
    const std::string program = dir_ / (name + ".sh");
    ASSERT_TRUE(test::writeExecutable(program, "#!/bin/sh\n" + body));
    std::string line = exec;
    // Only the first PROGRAM is replaced, and exec has to contain one: otherwise find returns npos
    // and replace throws.
    line.replace(line.find("PROGRAM"), 7, program);
    std::string entry = "[Thumbnailer Entry]\n";
    if (!tryExec.empty()) entry += "TryExec=" + tryExec + "\n";
    entry += "Exec=" + line + "\nMimeType=" + mimeTypes + "\n";
    writeFile(dir_ / ("thumbnailers/" + name + ".thumbnailer"), entry);
  }

  // The first folder does not exist, so a missing one has to be passed over without losing the
  // next. The limit of 20 seconds leaves room for a slow machine; the hanging test passes a short
  // one.
  std::unique_ptr<Thumbs> thumbs(double seconds = 20) {
    Thumbs::Options o;
    o.thumbnailerFolders = {dir_ / "nowhere", dir_ / "thumbnailers"};
    o.thumbnailerSeconds = seconds;
    return std::make_unique<Thumbs>(o);
  }

  // Spaces and both kinds of quotes in the name would break the arguments if the command line were
  // put together as text and split or given to a shell afterwards.
  std::string pdf() {
    const std::string path = dir_ / "files/my \"report\" 'q'.pdf";
    writeFile(path, "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
    return path;
  }

  TempDir dir_;
};

TEST_F(ThumbnailerTest, FieldCodesBecomeWholeArguments) {
  const std::string log = dir_ / "args.log";
  // The script copies to "$6" because %o is the sixth argument: -s, the size, the path, the URI,
  // the --name argument and then the output.
  install("writer", test::logArgsLine(log) + "cp '" + (dir_ / "made.png") + "' \"$6\"\n",
          "PROGRAM -s %s %i %u \"--name=%i\" %o %% %x", "application/pdf;");
  auto t = thumbs();
  const std::string path = pdf();
  std::optional<QImage> image = thumbnailOf(*t, path, 68);
  ASSERT_TRUE(image);
  const int edge = static_cast<int>(std::ceil(68 * scale()));
  EXPECT_EQ(sizeOf(image), (Size{edge, edge / 2}));
  EXPECT_EQ(image->pixelColor(edge / 2, edge / 4), QColor(Qt::magenta));

  std::vector<std::vector<std::string>> runs = test::readArgLog(log);
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string>& a = runs[0];
  ASSERT_EQ(a.size(), 8u);
  // The quotes around --name=%i are gone and its value is one argument despite the spaces. %%
  // turns into a single percent sign, and the unknown code %x into an empty argument that still
  // keeps its place.
  EXPECT_EQ(a[0], "-s");
  EXPECT_EQ(a[1], std::to_string(edge));
  EXPECT_EQ(a[2], path);
  EXPECT_EQ(a[3], Thumbs::fileUri(path));
  EXPECT_EQ(a[4], "--name=" + path);
  EXPECT_TRUE(a[5].size() > 4 && a[5].substr(a[5].size() - 4) == ".png") << a[5];
  EXPECT_EQ(a[6], "%");
  EXPECT_EQ(a[7], "");
  // The output is a temporary file, so the picture has to be read before the file is deleted;
  // leftovers would pile up with each thumbnail.
  EXPECT_FALSE(std::filesystem::exists(a[5])) << "the output is removed once read";
}

TEST_F(ThumbnailerTest, AThumbnailerThatHangsIsEndedAndGivesNoPicture) {
  const std::string pidFile = dir_ / "pid";
  // exec replaces the shell with sleep under the same process number, so the number in the file is
  // that of the process that hangs.
  install("hang", "echo $$ > '" + pidFile + "'\nexec sleep 60\n", "PROGRAM %i %o", "application/pdf");
  auto t = thumbs(0.3);
  const std::string path = pdf();
  EXPECT_FALSE(thumbnailOf(*t, path, 68));
  const int pid = std::atoi(readFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only asks whether the process exists. It would still succeed for
  // an ended child that nobody has waited for, so this also shows that the thumbnailer was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the thumbnailer is gone";
  EXPECT_FALSE(t->cached(path, 68));
}

struct RunCase {
  const char* name;
  std::string body;  // $2 is the output
  bool picture;
};

class ThumbnailerRunTest : public ThumbnailerTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ThumbnailerRunTest, OnlyASuccessfulRunWithAPictureCounts) {
  std::string body = GetParam().body;
  // The table of cases is built before the temporary folder exists, so its scripts hold the words
  // MADE and HUGE, which are replaced by real paths here.
  for (std::size_t at; (at = body.find("MADE")) != std::string::npos;) body.replace(at, 4, dir_ / "made.png");
  for (std::size_t at; (at = body.find("HUGE")) != std::string::npos;) body.replace(at, 4, dir_ / "huge.png");
  install("run", body, "PROGRAM %i %o", "application/pdf");
  auto t = thumbs();
  EXPECT_EQ(thumbnailOf(*t, pdf(), 68).has_value(), GetParam().picture);
}

// A picture in the output is not enough: exit code 1 or death by a signal rejects it. A clean exit
// is not enough either when the output is absent, is no picture or declares 30000 by 30000.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailerRunTest,
    ::testing::Values(RunCase{"Writes", "cp 'MADE' \"$2\"\n", true},
                      RunCase{"WritesButFails", "cp 'MADE' \"$2\"\nexit 1\n", false},
                      RunCase{"WritesNothing", "exit 0\n", false},
                      RunCase{"WritesNoPicture", "echo nonsense > \"$2\"\n", false},
                      RunCase{"KilledBySignal", "cp 'MADE' \"$2\"\nkill -9 $$\n", false},
                      RunCase{"WritesAHugeDeclaredPicture", "cp 'HUGE' \"$2\"\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThumbnailerTest, EntriesWhoseProgramIsMissingAreSkippedAndParentTypesMatch) {
  const std::string log = dir_ / "used.log";
  // "a" comes first by name but its TryExec names nothing installed.
  install("a", "echo a >> '" + log + "'\n", "PROGRAM %i %o", "text/plain", dir_ / "not-there");
  // "b" names a program that is not there.
  writeFile(dir_ / "thumbnailers/b.thumbnailer",
            "[Thumbnailer Entry]\nExec=" + (dir_ / "missing-program") + " %i %o\nMimeType=text/plain;\n");
  // "c" has no Exec at all, "d" is in another group.
  writeFile(dir_ / "thumbnailers/c.thumbnailer", "[Thumbnailer Entry]\nMimeType=text/plain;\n");
  writeFile(dir_ / "thumbnailers/d.thumbnailer", "[Desktop Entry]\nExec=/bin/true %o\nMimeType=text/plain;\n");
  // TryExec is the bare name "sh" here, which has to be looked up on PATH, whereas entry "a" gives
  // a full path that does not exist.
  install("e", "echo e >> '" + log + "'\ncp '" + (dir_ / "made.png") + "' \"$2\"\n", "PROGRAM %i %o",
          "text/plain;", "sh");
  auto t = thumbs();
  // C source is a kind of plain text: the text thumbnailer serves it.
  const std::string source = dir_ / "files/main.c";
  writeFile(source, "int main(void) { return 0; }\n");
  EXPECT_TRUE(thumbnailOf(*t, source, 68));
  // The log shows which program ran, and only "e" may be in it. A run of "a" would leave its
  // letter even though it makes no picture.
  EXPECT_EQ(readFile(log), "e\n");
}

TEST_F(ThumbnailerTest, AnExactTypeWinsOverAParentType) {
  const std::string log = dir_ / "used.log";
  const std::string copy = "cp '" + (dir_ / "made.png") + "' \"$2\"\n";
  // The plain text entry comes first by name and would also fit, as a C source counts as plain
  // text. The log must hold "c" alone, so the exact type is tried before name order decides.
  install("a-text", "echo text >> '" + log + "'\n" + copy, "PROGRAM %i %o", "text/plain");
  install("b-c", "echo c >> '" + log + "'\n" + copy, "PROGRAM %i %o", "text/x-csrc");
  auto t = thumbs();
  const std::string source = dir_ / "files/main.c";
  writeFile(source, "int main(void) { return 0; }\n");
  EXPECT_TRUE(thumbnailOf(*t, source, 68));
  EXPECT_EQ(readFile(log), "c\n");
}

TEST_F(ThumbnailerTest, AnEarlierFolderHidesAnEntryOfTheSameName) {
  const std::string log = dir_ / "used.log";
  const std::string copy = "cp '" + (dir_ / "made.png") + "' \"$2\"\n";
  install("same", "echo later >> '" + log + "'\n" + copy, "PROGRAM %i %o", "application/pdf");
  std::filesystem::create_directories(dir_ / "first");
  const std::string program = dir_ / "first.sh";
  ASSERT_TRUE(test::writeExecutable(program, "#!/bin/sh\necho first >> '" + log + "'\n" + copy));
  writeFile(dir_ / "first/same.thumbnailer",
            "[Thumbnailer Entry]\nExec=" + program + " %i %o\nMimeType=application/pdf;\n");
  Thumbs::Options o;
  // Both folders hold a same.thumbnailer for the same type, and only the file name links them. The
  // earlier folder wins, so a user's entry can replace one of the system.
  o.thumbnailerFolders = {dir_ / "first", dir_ / "thumbnailers"};
  Thumbs t(o);
  EXPECT_TRUE(thumbnailOf(t, pdf(), 68));
  EXPECT_EQ(readFile(log), "first\n");
}

// ---- Icons ---------------------------------------------------------------------------------

// Icon theme settings for one test, put back afterwards.
class IconTheme {
 public:
  // The old settings are read in the initialiser list, before the body changes the first of them.
  // Both kinds of search path are replaced, so an icon cannot slip in from a fallback folder of
  // the machine.
  IconTheme(const QStringList& searchPaths, const QString& name, const QString& fallback)
      : paths_(QIcon::themeSearchPaths()), name_(QIcon::themeName()), fallback_(QIcon::fallbackThemeName()),
        fallbackPaths_(QIcon::fallbackSearchPaths()) {
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackSearchPaths(searchPaths);
    QIcon::setThemeName(name);
    QIcon::setFallbackThemeName(fallback);
  }
  ~IconTheme() {
    QIcon::setThemeSearchPaths(paths_);
    QIcon::setFallbackSearchPaths(fallbackPaths_);
    QIcon::setThemeName(name_);
    QIcon::setFallbackThemeName(fallback_);
  }

 private:
  QStringList paths_;
  QString name_, fallback_;
  QStringList fallbackPaths_;
};

// An icon can be non-null and still draw nothing, so it is rendered at 32 by 32 and one pixel that
// is not fully transparent is looked for.
bool visible(const QIcon& icon) {
  if (icon.isNull()) return false;
  QImage image = icon.pixmap(32, 32).toImage();
  if (image.isNull()) return false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST(ThumbsIconTest, IconsComeFromTheThemeOnceForEachKey) {
  app();
  // The names checked below are those of an installed theme, so the test is skipped on a machine
  // without it and does not fail there.
  if (!QFileInfo::exists("/usr/share/icons/Adwaita/index.theme")) GTEST_SKIP() << "no Adwaita icon theme";
  IconTheme theme({"/usr/share/icons"}, "Adwaita", "hicolor");
  Thumbs thumbs(noThumbnailers());
  const QIcon pdf = thumbs.icon("pdf", false);
  EXPECT_TRUE(visible(pdf));
  const QIcon folder = thumbs.icon("", true);
  EXPECT_TRUE(visible(folder));
  EXPECT_TRUE(folder.name() == "inode-directory" || folder.name() == "folder") << folder.name().toStdString();
  // The extension of a folder's name is ignored, in line with the single key that iconKey gives to
  // folders.
  EXPECT_EQ(thumbs.icon("Projects.app", true).cacheKey(), folder.cacheKey()) << "every folder shares one icon";
  // An extension nobody knows and no extension at all end at the same generic icon, while png must
  // find something more specific.
  EXPECT_EQ(thumbs.icon("qvnunknownext", false).name().toStdString(), "application-x-generic");
  EXPECT_EQ(thumbs.icon("", false).name().toStdString(), "application-x-generic");
  EXPECT_NE(thumbs.icon("png", false).name().toStdString(), "application-x-generic");

  // Kept for the whole run: a later change of theme does not reach icons already asked for.
  IconTheme none({}, "qvn-none", "qvn-none");
  EXPECT_EQ(thumbs.icon("pdf", false).cacheKey(), pdf.cacheKey());
}

TEST(ThumbsIconTest, WithoutAnIconThemeEveryIconIsStillAPicture) {
  app();
  TempDir empty;
  // The search path is an empty folder and the theme name matches nothing in it, so the icons
  // cannot be found there and have to be supplied in another way.
  IconTheme theme({QString::fromStdString(empty.path().string())}, "qvn-none", "qvn-none");
  Thumbs thumbs(noThumbnailers());
  for (const char* ext : {"pdf", "png", "", "qvnunknownext"}) EXPECT_TRUE(visible(thumbs.icon(ext, false))) << ext;
  const QIcon folder = thumbs.icon("", true);
  EXPECT_TRUE(visible(folder));
  // Compares rendered pixels and not names, because folders and documents have to be told apart by
  // sight even without a theme.
  EXPECT_NE(folder.pixmap(32).toImage(), thumbs.icon("pdf", false).pixmap(32).toImage())
      << "a folder does not look like a document";
}

}  // namespace
}  // namespace qvn
