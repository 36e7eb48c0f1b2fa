// The thumbnail view over a source the test controls: cached pictures first, thumbnails asked
// only for the kinds that have them and only for reachable items, late pictures of a reused
// view dropped, application icons, and the backdrop.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/WidgetApp.h"
#include "views/ThumbView.h"

namespace qvn {
namespace {

QImage solid(QColor c) {
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

// Records every request; the test answers them when and in the order it wants.
struct FakeSource {
  struct Request {
    std::string path;
    double size;
    std::function<void(std::optional<QImage>)> done;
  };
  std::map<std::string, QImage> cache;
  std::vector<std::string> cachedAsked;
  std::vector<Request> requests;
  std::vector<std::string> appIconsAsked;
  std::optional<QIcon> appIcon;

  ThumbView::Source source() {
    ThumbView::Source s;
    s.cached = [this](const std::string& path, double) -> std::optional<QImage> {
      cachedAsked.push_back(path);
      auto it = cache.find(path);
      if (it == cache.end()) return std::nullopt;
      return it->second;
    };
    s.thumbnail = [this](const std::string& path, double size, std::function<void(std::optional<QImage>)> done) {
      requests.push_back({path, size, std::move(done)});
    };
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
  void SetUp() override { test::widgetApp(); }
  FakeSource fake;
};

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
  view.setItem("/p/a.svg", "svg", false, Category::vector, false);
  ASSERT_TRUE(view.image().has_value());
  EXPECT_TRUE(fake.requests.empty());
  // A reused row drops the old picture at once.
  view.setItem("/p/b.svg", "svg", false, Category::vector, true);
  EXPECT_FALSE(view.image().has_value());
  EXPECT_EQ(fake.requests.size(), 1u);
}

TEST_F(ThumbViewTest, TheRequestedSizeIsTwiceTheSide) {
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].size, 68);
}

TEST_F(ThumbViewTest, AFailedRequestKeepsTheKindIconAndTheSameItemAsksNoMore) {
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  fake.requests[0].done(std::nullopt);
  EXPECT_FALSE(view.image().has_value());
  view.setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  EXPECT_EQ(fake.requests.size(), 1u);
}

TEST_F(ThumbViewTest, AnAnswerAfterTheViewIsGoneIsIgnored) {
  auto view = std::make_unique<ThumbView>(34, nullptr, fake.source());
  view->setItem("/p/a.pdf", "pdf", false, Category::pdf, true);
  view.reset();
  fake.requests[0].done(solid(Qt::red));  // must not touch the destroyed view
  SUCCEED();
}

struct KindCase {
  Category cat;
  bool thumbnails;
  bool backdrop;
};

class ThumbViewKinds : public ThumbViewTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ThumbViewKinds, OnlyTheListedKindsAskAndOnlyWhenReachable) {
  const KindCase& c = GetParam();
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/p/x", "x", c.cat == Category::folder, c.cat, false);
  EXPECT_TRUE(fake.requests.empty()) << "unreachable";
  view.setItem("/p/y", "x", c.cat == Category::folder, c.cat, true);
  EXPECT_EQ(fake.requests.size(), c.thumbnails ? 1u : 0u);
  EXPECT_EQ(ThumbView::hasBackdrop(c.cat), c.backdrop);
}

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

TEST_F(ThumbViewTest, AnApplicationShowsItsOwnIconOnlyWhenReachable) {
  QPixmap pm(8, 8);
  pm.fill(Qt::red);
  fake.appIcon = QIcon(pm);
  ThumbView view(34, nullptr, fake.source());
  view.setItem("/apps/a.desktop", "desktop", false, Category::app, false);
  EXPECT_FALSE(view.appIcon().has_value());
  EXPECT_TRUE(fake.appIconsAsked.empty());
  EXPECT_TRUE(fake.cachedAsked.empty());
  view.setItem("/apps/b.desktop", "desktop", false, Category::app, true);
  EXPECT_TRUE(view.appIcon().has_value());
  EXPECT_EQ(fake.appIconsAsked, std::vector<std::string>{"/apps/b.desktop"});
  EXPECT_TRUE(fake.requests.empty());
}

TEST_F(ThumbViewTest, TheBackdropIsPaintedForPicturesOnly) {
  auto corner = [&](Category cat) {
    ThumbView view(34, nullptr, fake.source());
    view.setPalette(test::testPalette(false));
    view.setItem("/p/x", "x", false, cat, false);
    QImage img = test::paintedAlone(view);
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(qRound(4 * dpr), qRound(17 * dpr));
  };
  EXPECT_NEAR(corner(Category::raster).alphaF(), 0.07, 0.02);
  EXPECT_EQ(corner(Category::word).alpha(), 0);
}

}  // namespace
}  // namespace qvn
