// The thumbnail view over a source the test controls: cached pictures first, thumbnails asked
// only for the kinds that have them and only for reachable items, late pictures of a reused
// view dropped, application icons, and the backdrop.
#include <gtest/gtest.h>

#include <QIconEngine>
#include <QImage>
#include <QPainter>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/WidgetApp.h"
#include "engine/IndexStatus.h"
#include "platform/ManualLoop.h"
#include "views/IconPixmap.h"
#include "views/ThumbView.h"
#include "views/WarmUp.h"

namespace qvn {
namespace {

// One flat colour per picture, so pixel (0, 0) alone tells which answer a view holds.
QImage solid(QColor c) {
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

// Records every request; the test answers them when and in the order it wants.
struct FakeSource {
  // A request stays open until a test calls `done`: with a picture for success, with nullopt for a
  // failure. Requests keep the order they were made in, so requests[0] is the oldest.
  struct Request {
    std::string path;
    double size;
    std::function<void(std::optional<QImage>)> done;
  };
  std::map<std::string, QImage> cache;
  // Filled before the lookup, so a path that misses the cache is recorded too.
  std::vector<std::string> cachedAsked;
  std::vector<Request> requests;
  std::vector<std::string> appIconsAsked;
  std::optional<QIcon> appIcon;

  // The closures capture `this`, so the FakeSource must outlive each view made from it and must
  // stay at its address. The tests keep it as a fixture member and their views as locals of the
  // test body, which are destroyed first.
  ThumbView::Source source() {
    ThumbView::Source s;
    // The size is ignored: a picture put in `cache` answers for its path at whatever size the view
    // asks.
    s.cached = [this](const std::string& path, double) -> std::optional<QImage> {
      cachedAsked.push_back(path);
      auto it = cache.find(path);
      if (it == cache.end()) return std::nullopt;
      return it->second;
    };
    // Stores the callback and returns, so setItem() comes back with no picture yet and the test
    // picks the moment and order of the answers.
    s.thumbnail = [this](const std::string& path, double size, std::function<void(std::optional<QImage>)> done) {
      requests.push_back({path, size, std::move(done)});
    };
    // A null icon for each kind keeps the icon theme of the machine out of the results.
    s.kindIcon = [](const std::string&, bool) { return QIcon(); };
    s.appIcon = [this](const std::string& path) {
      appIconsAsked.push_back(path);
      return appIcon;
    };
    return s;
  }
};

class ThumbViewTest : public ::testing::Test {
 protected:
  // Qt needs a QApplication before the first QWidget is constructed.
  void SetUp() override { test::widgetApp(); }
  FakeSource fake;
};

// Both requests are still open when the view has moved on to b.svg. The red answer to the first
// must leave the view without a picture, and the blue answer to the second must still be taken.
TEST_F(ThumbViewTest, ALatePictureOfAnEarlierItemNeverReachesAReusedView) {
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/a.svg", "svg", false, Category::vector, true);
  view.setItem("/p/b.svg", "svg", false, Category::vector, true);
  ASSERT_EQ(fake.requests.size(), 2u);
  fake.requests[0].done(solid(Qt::red));
  EXPECT_FALSE(view.image().has_value());
  fake.requests[1].done(solid(Qt::blue));
  ASSERT_TRUE(view.image().has_value());
  EXPECT_EQ(view.image()->pixelColor(0, 0), QColor(Qt::blue));
}

// Requests 0 and 2 are for the same path, so comparing paths could not tell them apart: the view
// has to know which request an answer belongs to. Green, the answer to request 2, must survive the
// red and blue that come after it.
TEST_F(ThumbViewTest, BackToTheSameItemStillDropsTheFirstRequestsAnswer) {
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/a.png", "png", false, Category::raster, true);
  view.setItem("/p/b.png", "png", false, Category::raster, true);
  view.setItem("/p/a.png", "png", false, Category::raster, true);
  ASSERT_EQ(fake.requests.size(), 3u);
  // Answers arrive out of order: only the newest request counts.
  fake.requests[2].done(solid(Qt::green));
  fake.requests[0].done(solid(Qt::red));
  fake.requests[1].done(solid(Qt::blue));
  ASSERT_TRUE(view.image().has_value());
  EXPECT_EQ(view.image()->pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(ThumbViewTest, ACachedPictureShowsAtOnceWithoutARequestEvenUnreachable) {
  fake.cache["/p/a.svg"] = solid(Qt::red);
  ThumbView view(34, nullptr, fake.source());
  // The last argument says the item is not reachable. That rules out a request, but a cached
  // picture needs none and must show before setItem() returns.
  view.setItem("/p/a.svg", "svg", false, Category::vector, false);
  ASSERT_TRUE(view.image().has_value());
  EXPECT_TRUE(fake.requests.empty());
  // A reused row drops the old picture at once.
  view.setItem("/p/b.svg", "svg", false, Category::vector, true);
  EXPECT_FALSE(view.image().has_value());
  // The one request is for b.svg, since a.svg was served from the cache.
  EXPECT_EQ(fake.requests.size(), 1u);
}

// A side of 34 must lead to a request for 34 * 2 = 68.
TEST_F(ThumbViewTest, TheRequestedSizeIsTwiceTheSide) {
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].size, 68);
}

// nullopt counts as an answer: setting the identical item again must not start a second request,
// or a file that cannot be pictured would be asked for each time its row is refreshed.
TEST_F(ThumbViewTest, AFailedRequestKeepsTheKindIconAndTheSameItemAsksNoMore) {
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  fake.requests[0].done(std::nullopt);
  EXPECT_FALSE(view.image().has_value());
  view.setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  EXPECT_EQ(fake.requests.size(), 1u);
}

// The fake still holds the callback after the view is destroyed, so the callback must notice by
// itself that its view is gone. The check is that calling it does not crash.
TEST_F(ThumbViewTest, AnAnswerAfterTheViewIsGoneIsIgnored) {
  auto view = std::make_unique<ThumbView>(34, nullptr, fake.source());
  view->setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  view.reset();
  fake.requests[0].done(solid(Qt::red));  // must not touch the destroyed view
  SUCCEED();
}

// What is expected of one category: whether a reachable item asks for a thumbnail, and whether
// hasBackdrop() says yes. The two are independent: video asks for thumbnails yet has no backdrop.
struct KindCase {
  Category cat;
  bool thumbnails;
  bool backdrop;
};

class ThumbViewKinds : public ThumbViewTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ThumbViewKinds, OnlyTheListedKindsAskAndOnlyWhenReachable) {
  const KindCase& c = GetParam();
  ThumbView view(34, nullptr, fake.source());
  // Unreachable first, then reachable under another path, so the second call is a new item for the
  // view and not a repeat of the first.
  view.setItem("/p/x", "x", c.cat == Category::folder, c.cat, false);
  EXPECT_TRUE(fake.requests.empty()) << "unreachable";
  view.setItem("/p/y", "x", c.cat == Category::folder, c.cat, true);
  // The list was empty after the first call, so its size counts the reachable item alone.
  EXPECT_EQ(fake.requests.size(), c.thumbnails ? 1u : 0u);
  EXPECT_EQ(ThumbView::hasBackdrop(c.cat), c.backdrop);
}

// Test names may hold only letters and digits here, so each is "Kind" plus the number of the
// category. A category listed twice would give two tests one name, which gtest rejects. A new
// category needs a row of its own to be covered.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ThumbViewKinds,
    ::testing::Values(KindCase{Category::folder, false, false}, KindCase{Category::vector, true, true},
                      KindCase{Category::raster, true, true}, KindCase{Category::pdf, true, true},
                      KindCase{Category::indesign, true, false}, KindCase{Category::design, true, true},
                      KindCase{Category::word, false, false}, KindCase{Category::powerpoint, true, false},
                      KindCase{Category::excel, false, false}, KindCase{Category::video, true, false},
                      KindCase{Category::audio, false, false}, KindCase{Category::font, false, false},
                      KindCase{Category::archive, false, false}, KindCase{Category::other, false, false},
                      KindCase{Category::app, false, false}, KindCase{Category::text, false, false},
                      KindCase{Category::model3d, true, false}, KindCase{Category::ebook, true, false},
                      KindCase{Category::email, false, false}),
    [](const auto& info) { return "Kind" + std::to_string(static_cast<int>(info.param.cat)); });

// Applications take a path of their own: the icon comes from the appIcon closure and no thumbnail
// is requested, even for a reachable one.
TEST_F(ThumbViewTest, AnApplicationShowsItsOwnIconOnlyWhenReachable) {
  QPixmap pm(8, 8);
  pm.fill(Qt::red);
  fake.appIcon = QIcon(pm);
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/apps/a.desktop", "desktop", false, Category::app, false);
  EXPECT_FALSE(view.appIcon().has_value());
  EXPECT_TRUE(fake.appIconsAsked.empty());
  // Checked before the second setItem(): an unreachable application is not even looked up among
  // the cached pictures.
  EXPECT_TRUE(fake.cachedAsked.empty());
  view.setItem("/apps/b.desktop", "desktop", false, Category::app, true);
  EXPECT_TRUE(view.appIcon().has_value());
  EXPECT_EQ(fake.appIconsAsked, std::vector<std::string>{"/apps/b.desktop"});
  EXPECT_TRUE(fake.requests.empty());
}

TEST_F(ThumbViewTest, TheBackdropIsPaintedForPicturesOnly) {
  // Paints a fresh view and reads one point, 4 from the left edge and half way down the side of
  // 34. The cache is empty and the item unreachable, so no picture can cover the backdrop. The
  // point is scaled by the device pixel ratio because pixelColor() counts device pixels: at a
  // ratio of 2 it reads (8, 34).
  auto corner = [&](Category cat) {
    ThumbView view(34, nullptr, fake.source());
    view.setPalette(test::testPalette(false));
    view.setItem("/p/x", "x", false, cat, false);
    QImage img = test::paintedAlone(view);
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(qRound(4 * dpr), qRound(17 * dpr));
  };
  // The tolerance lets the opacity lie between 0.05 and 0.09, which absorbs rounding to 8-bit
  // alpha.
  EXPECT_NEAR(corner(Category::raster).alphaF(), 0.07, 0.02);
  EXPECT_EQ(corner(Category::word).alpha(), 0);
}

// An icon that counts the times it is drawn.
class CountingEngine final : public QIconEngine {
 public:
  // The counter belongs to the caller and must outlive the icon and its clones.
  explicit CountingEngine(int* draws) : draws_(draws) {}
  // QIconEngine's own pixmap() draws through paint(), so each pixmap made from the icon adds one,
  // while a pixmap taken from a cache adds nothing.
  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
    ++*draws_;
    p->fillRect(rect, Qt::red);
  }
  // The clone shares the counter, so drawings by a copied engine are not lost from the count.
  QIconEngine* clone() const override { return new CountingEngine(draws_); }

 private:
  int* draws_;
};

// Puts a hand-driven loop in place of the main loop, so posted work waits for runPending(). The
// destructor takes it out again in its body, before the member `loop` is destroyed, so MainLoop is
// not left pointing at a dead object.
class WarmUpTest : public ::testing::Test {
 protected:
  WarmUpTest() {
    test::widgetApp();
    MainLoop::setMain(&loop);
  }
  ~WarmUpTest() override { MainLoop::setMain(nullptr); }
  // Hands out copies of one QIcon per extension. Copies share the engine and the cache key, so
  // asking for "txt" twice does not look like two different icons.
  QIcon icon(const std::string& ext) {
    auto [it, added] = icons.try_emplace(ext);
    // The address of a std::map element stays valid when others are inserted, so the engine can
    // keep the pointer.
    if (added) it->second = QIcon(new CountingEngine(&draws[ext]));
    return it->second;
  }
  ManualLoop loop;
  std::map<std::string, QIcon> icons;
  std::map<std::string, int> draws;
};

TEST_F(WarmUpTest, EachKindIsDrawnOnceAtEachSideAndLaterPaintsComeFromTheCache) {
  std::vector<std::string> asked;
  WarmUp::start({"txt", "png", "pdf"}, [&](const std::string& ext, bool folder) {
    asked.push_back(folder ? "folder" : ext);
    return icon(folder ? "folder" : ext);
  }, {34, 96}, 2.0);
  EXPECT_TRUE(asked.empty()) << "nothing before the main loop turns";
  loop.runPending();
  // The folder icon is asked for first although the list names extensions alone; they follow in
  // the order given.
  EXPECT_EQ(asked, (std::vector<std::string>{"folder", "txt", "png", "pdf"}));
  for (const std::string& kind : asked) {
    // Two drawings, one for each of the sides 34 and 96. The count must still be 2 after
    // iconPixmap() has been asked for both sides at the same ratio.
    EXPECT_EQ(draws[kind], 2) << kind;
    for (int side : {34, 96}) EXPECT_FALSE(iconPixmap(icon(kind), side, 2.0).isNull());
    EXPECT_EQ(draws[kind], 2) << kind << ": a row or the preview draws it again";
  }
  // 40 was not among the warmed sides, so the count goes from 2 to 3.
  iconPixmap(icon("txt"), 40, 2.0);
  EXPECT_EQ(draws["txt"], 3) << "another side is drawn anew";
}

TEST_F(WarmUpTest, WaitsForTheIndexesToBeLoadedAndAsksOnce) {
  IndexStatus status;
  std::vector<std::size_t> counts;
  WarmUp::afterLoading(status, [&](std::size_t count, WarmUp::Counted done) {
    // Answers at once with the single kind "md", which then has to be drawn like a kind from the
    // list.
    counts.push_back(count);
    done({"md"});
  }, [&](const std::string& ext, bool folder) { return icon(folder ? "folder" : ext); });
  status.setLocations({});
  loop.runPending();
  EXPECT_TRUE(counts.empty()) << "asked before the indexes were loaded";
  status.markLoaded();
  // A second round of loading before the loop has turned: `counts` must still end up with one
  // entry.
  status.setLocations({});
  status.markLoaded();
  loop.runPending();
  EXPECT_EQ(counts, std::vector<std::size_t>{WarmUp::kKinds});
  EXPECT_EQ(draws["md"], 2);

  // Already loaded: at once.
  WarmUp::afterLoading(status, [&](std::size_t count, WarmUp::Counted) { counts.push_back(count); });
  // The loop is not turned after this call, so the second entry proves that the question was put
  // directly.
  EXPECT_EQ(counts.size(), 2u);
}

}  // namespace
}  // namespace qvn
