// The preview pane over a real search model and index store: the item preview's badges, facts
// and buttons for each sort of result, pictures and pixel sizes asked only for reachable items
// and dropped when they arrive for an item shown before, the real pixel-size reader on a worker
// (a header claiming 30,000 × 30,000 pixels, files deleted or damaged), the links and buttons,
// the folder preview, the pane following the selection, very long names, and Arabic.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/DateText.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/PanelPlacement.h"
#include "shell/SearchPanel.h"
#include "shell/ShownName.h"
#include "shell/Thumbs.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "tests/support/PngBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/VisualOrder.h"
#include "views/Appearance.h"
#include "views/FolderPreview.h"
#include "views/InfoLine.h"
#include "views/ItemPreview.h"
#include "views/PanelContent.h"
#include "views/PreviewPane.h"
#include "views/QtText.h"
#include "views/SearchView.h"
#include "views/WrappedText.h"

namespace qvn {
namespace {

using test::HomeFolder;
using test::ModelKit;
using Strings = std::vector<std::string>;
using Facts = std::vector<std::pair<std::string, std::string>>;

constexpr double kModified = 1.6e9;
constexpr double kCreated = 1.5e9;
constexpr double kAdded = 1.65e9;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Records every request; the test answers them when and in the order it wants.
struct FakeSource {
  struct Picture {
    std::string path;
    double size;
    std::function<void(std::optional<QImage>)> done;
  };
  struct Pixels {
    std::string path;
    ItemPreview::PixelSizeDone done;
  };
  std::vector<Picture> pictures;
  std::vector<Pixels> pixels;

  ItemPreview::Source source() {
    ItemPreview::Source s;
    s.pictures.cached = [](const std::string&, double) -> std::optional<QImage> { return std::nullopt; };
    s.pictures.thumbnail = [this](const std::string& path, double size, std::function<void(std::optional<QImage>)> done) {
      pictures.push_back({path, size, std::move(done)});
    };
    s.pictures.kindIcon = [](const std::string&, bool) { return QIcon(); };
    s.pixelSize = [this](const std::string& path, ItemPreview::PixelSizeDone done) {
      pixels.push_back({path, std::move(done)});
    };
    return s;
  }
};

QImage solid(QColor c) {
  QImage img(40, 30, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("LC_ALL", "en_US.UTF-8");
    test::widgetApp();
    Defaults::reload();
    for (const char* key : {"sort", "scope"}) Defaults::remove(key);
    places = folders.dir("places");
    populate();
    kit = std::make_unique<ModelKit>(Strings{places}, folders.root());
    kit->start();
  }
  void TearDown() override {
    preview.reset();
    kit.reset();
  }

  // Files the places folder holds before the index is made.
  virtual void populate() {}

  ItemPreview& makePreview() {
    preview = std::make_unique<ItemPreview>(*kit->actions, fake.source());
    preview->resize(300, 700);
    preview->show();
    return *preview;
  }

  // A file of the places folder as a result shows it.
  ResultItem file(const std::string& name, const std::string& ext, Category cat, std::int64_t size = 12345) {
    ResultItem item;
    item.id = places + "/" + name;
    item.name = name;
    item.ext = ext;
    item.cat = cat;
    item.size = size;
    item.modified = kModified;
    item.created = kCreated;
    item.added = kAdded;
    item.location = "places";
    item.crumbs = "places";
    item.folder = places;
    item.connected = true;
    return item;
  }

  Facts facts() const {
    Facts out;
    for (const auto& [label, value] : preview->facts()) out.emplace_back(label.toStdString(), value.toStdString());
    return out;
  }
  Strings badges() const {
    Strings out;
    for (const QString& t : preview->badgeTexts()) out.push_back(t.toStdString());
    return out;
  }
  Strings buttonTexts() const {
    Strings out;
    for (QAbstractButton* b : preview->buttons())
      if (!b->text().isEmpty()) out.push_back(b->text().toStdString());
    return out;
  }

  test::ScopedEnv env;
  HomeFolder folders;
  std::string places;
  std::unique_ptr<ModelKit> kit;
  FakeSource fake;
  std::unique_ptr<ItemPreview> preview;
};

// ---- The facts, badges and buttons of each sort of result ----

struct ItemCase {
  const char* name;
  std::function<void(ResultItem&)> shape;  // applied to a PNG of 12,345 bytes
  Strings badges;
  Facts facts;  // "" as value: the long date text of the matching date
  Strings buttons;
  bool enabled;
  bool asksPicture;  // every item of a connected place: the source decides what has a picture
  bool asksPixels;
};

class ItemFacts : public PreviewTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemFacts, BadgesFactsAndButtons) {
  ResultItem item = file("photo.png", "png", Category::raster);
  GetParam().shape(item);
  makePreview().setItem(item);

  EXPECT_EQ(preview->nameText(), shownName(item.name));
  EXPECT_EQ(badges(), GetParam().badges);
  Facts expected = GetParam().facts;
  for (auto& [label, value] : expected) {
    if (!value.empty()) continue;
    if (label == "Modified") value = DateText::longText(kModified);
    if (label == "Created") value = DateText::longText(kCreated);
    if (label == "Added") value = DateText::longText(kAdded);
  }
  EXPECT_EQ(facts(), expected);
  EXPECT_EQ(buttonTexts(), GetParam().buttons);
  for (QAbstractButton* b : preview->buttons()) EXPECT_EQ(b->isEnabled(), GetParam().enabled);
  // The location links work whether or not the place is connected.
  EXPECT_TRUE(preview->whereLink()->isEnabled());
  EXPECT_EQ(preview->whereLink()->text().toStdString(), item.crumbs);

  ASSERT_EQ(fake.pictures.size(), GetParam().asksPicture ? 1u : 0u);
  if (GetParam().asksPicture) {
    EXPECT_EQ(fake.pictures[0].path, item.id);
    EXPECT_EQ(fake.pictures[0].size, ItemPreview::kThumbnailSize);
  }
  EXPECT_EQ(fake.pixels.size(), GetParam().asksPixels ? 1u : 0u);
}

const Facts kFileDates = {{"Modified", ""}, {"Created", ""}, {"Added", ""}};
Facts with(Facts head, const Facts& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
const Strings kFileButtons = {"Open", "Show in File Manager"};
const Strings kFolderButtons = {"Go to Folder", "New Window"};

// The item of a case made a folder's.
void makeFolder(ResultItem& i) {
  i.isDir = true;
  i.ext = "";
  i.cat = Category::folder;
  i.size = 0;
}

const std::vector<ItemCase> kItemCases = {
  ItemCase{"PngOnAConnectedPlace", [](ResultItem&) {}, {"PNG", "Raster "},
           with({{"Kind", "Raster (PNG)"}, {"Size", "12 kB"}}, kFileDates), kFileButtons, true, true, true},
  ItemCase{"SvgIsVectorWithoutPixels",
           [](ResultItem& i) {
             i.ext = "svg";
             i.cat = Category::vector;
           },
           {"SVG", "Vector "}, with({{"Kind", "Vector (SVG)"}, {"Size", "12 kB"}}, kFileDates), kFileButtons,
           true, true, false},
  ItemCase{"FolderVisitedThreeTimes",
           [](ResultItem& i) {
             makeFolder(i);
             i.visits = 3;
           },
           {"Folder"}, with(with({{"Kind", "Folder"}}, kFileDates), {{"Visits", "3"}}), kFolderButtons, true,
           true, false},
  ItemCase{"FolderNeverVisited", makeFolder,
           {"Folder"}, with({{"Kind", "Folder"}}, kFileDates), kFolderButtons, true, true, false},
  ItemCase{"FileWithoutExtension",
           [](ResultItem& i) {
             i.ext = "";
             i.cat = Category::other;
             i.size = 1;
           },
           {"FILE"}, with({{"Kind", "Other"}, {"Size", "1 byte"}}, kFileDates), kFileButtons, true, true, false},
  ItemCase{"ApplicationCountsAsAFile",
           [](ResultItem& i) {
             i.ext = "app";
             i.cat = Category::app;
             i.size = 2345678901;
           },
           {"APP"}, with({{"Kind", "Apps (APP)"}, {"Size", "2.35 GB"}}, kFileDates), kFileButtons, true, true,
           false},
  ItemCase{"PdfLogo",
           [](ResultItem& i) {
             i.ext = "pdf";
             i.cat = Category::pdf;
             i.isLogo = true;
           },
           {"PDF", "PDF", "Logo"}, with({{"Kind", "PDF (PDF)"}, {"Size", "12 kB"}}, kFileDates), kFileButtons,
           true, true, false},
  ItemCase{"OnADisconnectedPlace", [](ResultItem& i) { i.connected = false; }, {"PNG", "Raster "},
           with({{"Kind", "Raster (PNG)"}, {"Size", "12 kB"}}, kFileDates), kFileButtons, false, false, false}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFacts, ::testing::ValuesIn(kItemCases),
    [](const auto& info) { return std::string(info.param.name); });

// One shown preview taken through every sort of result, there and back, shows each as a
// preview of its own would: what one item showed and the next does not is gone.
TEST_F(PreviewTest, OnePreviewThroughEverySortShowsEachAsItsOwn) {
  makePreview();
  std::vector<ItemCase> order = kItemCases;
  order.insert(order.end(), kItemCases.rbegin(), kItemCases.rend());
  for (const ItemCase& c : order) {
    ResultItem item = file(std::string("photo-") + c.name + ".png", "png", Category::raster);
    c.shape(item);
    preview->setItem(item);
    EXPECT_EQ(badges(), c.badges) << c.name;
    Facts expected = c.facts;
    for (auto& [label, value] : expected) {
      if (label == "Modified") value = DateText::longText(kModified);
      if (label == "Created") value = DateText::longText(kCreated);
      if (label == "Added") value = DateText::longText(kAdded);
    }
    EXPECT_EQ(facts(), expected) << c.name;
    EXPECT_TRUE(preview->widget()->isVisible()) << c.name;
  }
}

// ---- Pictures and pixel sizes ----

TEST_F(PreviewTest, PixelsComeBetweenSizeAndModified) {
  makePreview().setItem(file("photo.png", "png", Category::raster));
  ASSERT_EQ(fake.pixels.size(), 1u);
  fake.pixels[0].done(std::pair{800, 600});
  const Facts shown = facts();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[1].first, "Size");
  EXPECT_EQ(shown[2], (std::pair<std::string, std::string>{"Pixels", "800 × 600"}));
  EXPECT_EQ(shown[3].first, "Modified");
  // An image whose size cannot be read shows no Pixels line.
  preview->setItem(file("other.png", "png", Category::raster));
  fake.pixels[1].done(std::nullopt);
  for (const auto& fact : facts()) EXPECT_NE(fact.first, "Pixels");
}

TEST_F(PreviewTest, AnswersForAnItemShownBeforeAreDropped) {
  makePreview();
  const ResultItem a = file("a.png", "png", Category::raster);
  const ResultItem b = file("b.png", "png", Category::raster);
  // a, then b, then a again: only the last request counts, even for the same path.
  preview->setItem(a);
  preview->setItem(b);
  preview->setItem(a);
  ASSERT_EQ(fake.pictures.size(), 3u);
  ASSERT_EQ(fake.pixels.size(), 3u);
  fake.pictures[1].done(solid(Qt::blue));
  fake.pixels[1].done(std::pair{1, 2});
  fake.pictures[0].done(solid(Qt::red));
  fake.pixels[0].done(std::pair{3, 4});
  EXPECT_FALSE(preview->image().value());
  EXPECT_FALSE(preview->pixels().value());

  fake.pictures[2].done(solid(Qt::green));
  fake.pixels[2].done(std::pair{640, 480});
  ASSERT_TRUE(preview->image().value());
  EXPECT_EQ(preview->image().value()->pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(preview->pixels().value(), QString("640 × 480"));
}

// The picture is scaled once for its size and copied at each paint; another item's picture of
// the same size is never the one kept from before.
TEST_F(PreviewTest, TheBlockShowsTheCurrentItemsPictureScaledIntoIt) {
  makePreview();
  QWidget* block = preview->pictureBlock();
  auto centre = [&] {
    const QImage shot = block->grab().toImage();
    return shot.pixelColor(block->width() / 2, block->height() / 2);
  };
  preview->setItem(file("a.png", "png", Category::raster));
  fake.pictures.at(0).done(solid(Qt::red));
  EXPECT_EQ(centre(), QColor(Qt::red));
  EXPECT_EQ(centre(), QColor(Qt::red));
  preview->setItem(file("b.png", "png", Category::raster));
  fake.pictures.at(1).done(solid(Qt::blue));
  EXPECT_EQ(centre(), QColor(Qt::blue));
  // Fitted to the block's width, 40 by 30 keeps its shape: a wide block is filled in height.
  const QImage shot = block->grab().toImage();
  const int mid = block->width() / 2;
  int top = 0;
  while (top < shot.height() && shot.pixelColor(mid, top) != QColor(Qt::blue)) ++top;
  int bottom = shot.height() - 1;
  while (bottom > 0 && shot.pixelColor(mid, bottom) != QColor(Qt::blue)) --bottom;
  EXPECT_NEAR(bottom - top + 1, block->height() - 2 * 10, 1);
}

TEST_F(PreviewTest, AnAnswerAfterThePreviewIsGoneDoesNothing) {
  makePreview().setItem(file("a.png", "png", Category::raster));
  FakeSource::Picture picture = fake.pictures.at(0);
  FakeSource::Pixels pixels = fake.pixels.at(0);
  preview.reset();
  picture.done(solid(Qt::blue));
  pixels.done(std::pair{1, 1});
  SUCCEED();
}

TEST_F(PreviewTest, TheSameItemAgainKeepsItsPictureAndShowsNewFacts) {
  ResultItem item = file("a.png", "png", Category::raster);
  makePreview().setItem(item);
  fake.pictures.at(0).done(solid(Qt::blue));
  item.size = 2000000;
  preview->setItem(item);
  EXPECT_EQ(fake.pictures.size(), 1u);
  EXPECT_TRUE(preview->image().value());
  EXPECT_EQ(facts().at(1), (std::pair<std::string, std::string>{"Size", "2 MB"}));
}

// Counts the paints of its widget.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct ShowAgainCase {
  const char* name;
  std::function<void(ResultItem&)> change;
  bool showsAgain;
};

class ShowAgain : public PreviewTest, public ::testing::WithParamInterface<ShowAgainCase> {};

// Every result delivered shows its selected item again: unchanged, it neither lays the column
// out nor paints the pane again; any changed field shows it afresh.
TEST_P(ShowAgain, OnlyAChangedItemIsShownAgain) {
  ResultItem item = file("a.png", "png", Category::raster);
  item.copies = {places + "/copy/a.png"};
  makePreview().setItem(item);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
  QCoreApplication::processEvents();
  PaintCounter counter;
  preview->pictureBlock()->installEventFilter(&counter);

  GetParam().change(item);
  preview->setItem(item);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints > 0, GetParam().showsAgain);
  EXPECT_EQ(preview->nameText(), shownName(item.name));
  EXPECT_EQ(preview->copyLinks().size(), item.copies.size());
  EXPECT_EQ(fake.pictures.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ShowAgain,
    ::testing::Values(ShowAgainCase{"Unchanged", [](ResultItem&) {}, false},
                      ShowAgainCase{"Name", [](ResultItem& i) { i.name = "b.png"; }, true},
                      ShowAgainCase{"Size", [](ResultItem& i) { i.size = 7; }, true},
                      ShowAgainCase{"Modified", [](ResultItem& i) { i.modified += 1; }, true},
                      ShowAgainCase{"Crumbs", [](ResultItem& i) { i.crumbs = "elsewhere"; }, true},
                      ShowAgainCase{"Copies", [](ResultItem& i) { i.copies.clear(); }, true},
                      ShowAgainCase{"Connected", [](ResultItem& i) { i.connected = false; }, true},
                      ShowAgainCase{"Logo", [](ResultItem& i) { i.isLogo = true; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An icon that fills the square it is drawn in and counts its renderings.
class CountingIconEngine final : public QIconEngine {
 public:
  explicit CountingIconEngine(std::shared_ptr<int> renders) : renders_(std::move(renders)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    ++*renders_;
    painter->fillRect(rect, Qt::red);
  }
  QIconEngine* clone() const override { return new CountingIconEngine(renders_); }

 private:
  std::shared_ptr<int> renders_;
};

// The kind icon is rendered once for each size it is drawn at, not at every paint of the block
// (every result delivered repaints it), and lands centred in the block at that size.
TEST_F(PreviewTest, TheKindIconIsRenderedOncePerSize) {
  auto renders = std::make_shared<int>(0);
  const QIcon icon(new CountingIconEngine(renders));
  ItemPreview::Source source = fake.source();
  source.pictures.kindIcon = [icon](const std::string&, bool) { return icon; };
  preview = std::make_unique<ItemPreview>(*kit->actions, source);
  preview->resize(300, 700);
  preview->show();
  preview->setItem(file("a.txt", "txt", Category::text));
  QWidget* block = preview->pictureBlock();

  // The icon's square, 96 pixels wide, and the ground just outside it.
  auto expectIconOfSide = [&](int side) {
    const QImage picture = block->grab().toImage();
    const QPoint centre(block->width() / 2, block->height() / 2);
    EXPECT_EQ(picture.pixelColor(centre), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(centre + QPoint(side / 2 - 1, side / 2 - 1)), QColor(Qt::red));
    EXPECT_NE(picture.pixelColor(centre + QPoint(side / 2 + 1, 0)), QColor(Qt::red));
    EXPECT_NE(picture.pixelColor(centre - QPoint(0, side / 2 + 2)), QColor(Qt::red));
  };
  for (int i = 0; i < 3; ++i) expectIconOfSide(96);
  EXPECT_EQ(*renders, 1);
  preview->setItem(file("b.txt", "txt", Category::text));
  expectIconOfSide(96);
  EXPECT_EQ(*renders, 1);

  // A pane too short for the whole picture: a smaller icon, rendered once at its own size.
  preview->resize(300, 350);
  QCoreApplication::processEvents();
  ASSERT_LT(block->height(), ItemPreview::kPictureHeight);
  const int side = block->height() - 20;
  ASSERT_LT(side, 96);
  for (int i = 0; i < 2; ++i) expectIconOfSide(side);
  EXPECT_EQ(*renders, 2);
}

TEST_F(PreviewTest, AnEmptyThumbnailLeavesTheIcon) {
  makePreview().setItem(file("a.png", "png", Category::raster));
  fake.pictures.at(0).done(std::nullopt);
  EXPECT_FALSE(preview->image().value());
  fake.pictures.clear();
  preview->setItem(file("b.png", "png", Category::raster));
  fake.pictures.at(0).done(QImage());
  EXPECT_FALSE(preview->image().value());
}

// ---- The real readers, on their worker threads ----

// The program's sources, counting the answers still out.
struct CountedSource {
  std::shared_ptr<std::atomic<int>> out = std::make_shared<std::atomic<int>>(0);
  Thumbs thumbs{Thumbs::Options{{}, 10, {}, {}}};

  ItemPreview::Source source() {
    ItemPreview::Source s;
    s.pictures.cached = [this](const std::string& path, double size) { return thumbs.cached(path, size); };
    s.pictures.thumbnail = [this](const std::string& path, double size, std::function<void(std::optional<QImage>)> done) {
      ++*out;
      thumbs.thumbnail(path, size, [out = out, done = std::move(done)](std::optional<QImage> image) {
        --*out;
        done(std::move(image));
      });
    };
    s.pictures.kindIcon = [](const std::string&, bool) { return QIcon(); };
    s.pixelSize = [this](const std::string& path, ItemPreview::PixelSizeDone done) {
      ++*out;
      thumbs.pixelSizeLater(path, [out = out, done = std::move(done)](std::optional<std::pair<int, int>> size) {
        --*out;
        done(size);
      });
    };
    return s;
  }
};

long maxResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct FileCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  std::optional<QString> pixels;
  bool picture;
};

class RealReaders : public PreviewTest, public ::testing::WithParamInterface<FileCase> {
 protected:
  // Runs the main loop until every answer is in (the limit only guards against a hang).
  void waitForAnswers(CountedSource& source) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*source.out > 0 && std::chrono::steady_clock::now() < deadline) {
      kit->loop().runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kit->loop().runPending();
    ASSERT_EQ(*source.out, 0);
  }
};

TEST_P(RealReaders, PictureAndPixelsFromTheFile) {
  const std::string path = places + "/shown.png";
  GetParam().make(path);
  CountedSource source;
  const long before = maxResidentKiB();
  preview = std::make_unique<ItemPreview>(*kit->actions, source.source());
  preview->setItem(file("shown.png", "png", Category::raster));
  waitForAnswers(source);
  EXPECT_EQ(preview->pixels().value(), GetParam().pixels);
  EXPECT_EQ(preview->image().value().has_value(), GetParam().picture);
  // Reading a size never decodes the image: a claimed 30,000 × 30,000 (3.6 GB) costs nothing.
  EXPECT_LT(maxResidentKiB() - before, 200 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealReaders,
    ::testing::Values(
        FileCase{"Png800x600", [](const std::string& p) { writeFile(p, test::pngBytes(800, 600, Qt::blue)); },
                 QString("800 × 600"), true},
        FileCase{"HeaderClaims30000x30000",
                 [](const std::string& p) { writeFile(p, test::pngDeclaring(30000, 30000)); },
                 QString("30000 × 30000"), false},
        FileCase{"DeletedBeforeItIsRead", [](const std::string&) {}, std::nullopt, false},
        FileCase{"EmptiedBeforeItIsRead", [](const std::string& p) { writeFile(p, ""); }, std::nullopt, false},
        FileCase{"NotAnImage", [](const std::string& p) { writeFile(p, "just some words\n"); }, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, AFileMadeUnreadableShowsItsIconAndNoPixels) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  const std::string path = places + "/locked.png";
  writeFile(path, test::pngBytes(64, 48, Qt::red));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  CountedSource source;
  preview = std::make_unique<ItemPreview>(*kit->actions, source.source());
  preview->setItem(file("locked.png", "png", Category::raster));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (*source.out > 0 && std::chrono::steady_clock::now() < deadline) {
    kit->loop().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kit->loop().runPending();
  EXPECT_FALSE(preview->pixels().value());
  EXPECT_FALSE(preview->image().value());
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST_F(PreviewTest, OpeningAFileDeletedWhilePreviewedTellsItIsGone) {
  const std::string path = places + "/gone.png";
  writeFile(path, test::pngBytes(8, 8, Qt::red));
  makePreview().setItem(file("gone.png", "png", Category::raster));
  std::filesystem::remove(path);
  QTest::mouseClick(preview->buttons()[0], Qt::LeftButton);
  EXPECT_EQ(kit->model->notice(), std::optional<std::string>("That item is no longer there."));
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->panel.hides, 0);
}

// ---- Links and buttons ----

TEST_F(PreviewTest, LinksAndButtonsActOnTheItem) {
  const std::string shown = places + "/a.png";
  writeFile(shown, test::pngBytes(8, 8, Qt::red));
  const std::string other = folders.dir("elsewhere") + "/a.png";
  writeFile(other, test::pngBytes(8, 8, Qt::red));
  ResultItem item = file("a.png", "png", Category::raster);
  item.copies = {other, folders.path("unplugged/a.png")};
  makePreview().setItem(item);

  ASSERT_NE(preview->alsoOnHeading(), nullptr);
  ASSERT_EQ(preview->copyLinks().size(), 2u);
  EXPECT_EQ(preview->copyLinks()[0]->text().toStdString(), FolderTracker::crumbs(other));
  // Shown with the rest of the item, not a turn of the event loop later.
  for (WrappedText* link : preview->copyLinks()) EXPECT_TRUE(link->isVisible());

  // A copy that is gone: a notice, the panel stays.
  QTest::mouseClick(preview->copyLinks()[1], Qt::LeftButton);
  EXPECT_EQ(kit->model->notice(), std::optional<std::string>("That item is not available."));
  EXPECT_EQ(kit->panel.hides, 0);
  // A copy that is there: shown in the file manager.
  QTest::mouseClick(preview->copyLinks()[0], Qt::LeftButton);
  EXPECT_EQ(kit->panel.hides, 1);
  QTest::mouseClick(preview->whereLink(), Qt::LeftButton);
  QTest::mouseClick(preview->buttons()[1], Qt::LeftButton);
  QTest::mouseClick(preview->buttons()[2], Qt::LeftButton);
  EXPECT_EQ(kit->files.calls, (Strings{"reveal " + other + " viewer", "go " + places + " window", "reveal " + shown + " viewer"}));
  EXPECT_EQ(kit->clipboard.texts, Strings{shown});
  EXPECT_EQ(kit->model->notice(), std::optional<std::string>("Path copied"));

  // Without copies the heading goes.
  item.copies.clear();
  preview->setItem(item);
  EXPECT_EQ(preview->alsoOnHeading(), nullptr);
  EXPECT_TRUE(preview->copyLinks().empty());
}

TEST_F(PreviewTest, DisabledButtonsDoNothing) {
  ResultItem item = file("a.png", "png", Category::raster);
  item.connected = false;
  makePreview().setItem(item);
  for (QAbstractButton* b : preview->buttons()) QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_TRUE(kit->clipboard.texts.empty());
  EXPECT_FALSE(kit->model->notice());
}

TEST_F(PreviewTest, ThePictureDragsOutAsTheFile) {
  makePreview().setItem(file("a b.png", "png", Category::raster));
  std::unique_ptr<QMimeData> data = preview->dragData();
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile(QString::fromStdString(places + "/a b.png")));
}

// ---- Folder preview ----

struct FolderCase {
  const char* name;
  bool pinned;
  int visits;
  bool exists;
  Facts facts;  // "" for Last visit: the long date text of the last visit
  const char* pinButton;
};

class FolderFacts : public PreviewTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFacts, FactsAndButtons) {
  const std::string path = GetParam().exists ? folders.dir("Projects") : folders.path("Unplugged");
  if (GetParam().pinned) kit->tracker->pin(path);
  FolderStat stat;
  stat.path = path;
  stat.name = FolderTracker::displayName(path);
  stat.crumbs = FolderTracker::crumbs(path);
  stat.visits = GetParam().visits;
  stat.last = GetParam().visits > 0 ? kModified : 0;
  stat.exists = GetParam().exists;
  FolderPreview view(*kit->actions, *kit->hub, QIcon());
  view.setStat(stat);

  Facts expected = GetParam().facts;
  for (auto& [label, value] : expected)
    if (label == "Last visit") value = DateText::longText(kModified);
  Facts shown;
  for (const auto& [label, value] : view.facts()) shown.emplace_back(label.toStdString(), value.toStdString());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(view.nameText(), shownName(stat.name));
  EXPECT_EQ(view.goRow()->isEnabled(), GetParam().exists);
  EXPECT_EQ(view.iconOpacity(), GetParam().exists ? 1.0 : 0.4);
  std::vector<QAbstractButton*> buttons = view.buttons();
  EXPECT_EQ(buttons[2]->text().toStdString(), GetParam().pinButton);
  // Pinning and copying work on a missing folder too; the button follows the history.
  EXPECT_TRUE(buttons[2]->isEnabled());
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_EQ(buttons[2]->text().toStdString(), GetParam().pinned ? "Pin to Top" : "Unpin");
  // The button changes in front of the user: no notice.
  EXPECT_EQ(kit->model->notice(), std::nullopt);
  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_EQ(kit->clipboard.texts, Strings{path});
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(kit->files.calls, GetParam().exists ? Strings{"go " + path + " window"} : Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderFacts,
    ::testing::Values(FolderCase{"PinnedNeverVisited", true, 0, true, {}, "Unpin"},
                      FolderCase{"RecentVisitedOnce", false, 1, true, {{"Last visit", ""}, {"Visits", "1"}}, "Pin to Top"},
                      FolderCase{"FrequentWithManyVisits", false, 1234, true, {{"Last visit", ""}, {"Visits", "1234"}},
                                 "Pin to Top"},
                      FolderCase{"Missing", false, 2, false,
                                 {{"Last visit", ""}, {"Visits", "2"}, {"Status", "Not connected"}}, "Pin to Top"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The pane follows the selection ----

class PaneTest : public PreviewTest {
 protected:
  // More pictures than a section of a kind shows, beside a section of another kind.
  void populate() override {
    for (int i = 0; i < 12; ++i) writeFile(places + "/shot" + std::to_string(i) + ".png", test::pngBytes(4, 4, Qt::red));
    for (int i = 0; i < 2; ++i) writeFile(places + "/shot" + std::to_string(i) + ".pdf", "%PDF-1.4\n");
  }
};

TEST_F(PaneTest, ThePaneShowsWhatTheSelectionPointsAt) {
  const std::string pinned = folders.dir("Pinned");
  kit->tracker->pin(pinned);
  kit->advance(SearchModel::kHistoryDebounce);
  kit->model->rebuildNav(true);

  PreviewPane pane(*kit->actions, *kit->hub, fake.source());
  pane.resize(300, 600);
  ASSERT_EQ(pane.shows(), PreviewPane::Shows::folder);
  EXPECT_EQ(pane.folderPreview()->stat().path, pinned);

  kit->type("shot");
  ASSERT_EQ(pane.shows(), PreviewPane::Shows::item);
  const std::string first = pane.itemPreview()->item().id;
  EXPECT_EQ(first, *kit->model->selectedID());
  kit->model->move(1);
  EXPECT_NE(pane.itemPreview()->item().id, first);
  EXPECT_EQ(pane.itemPreview()->item().id, *kit->model->selectedID());

  // The show-all row of the cut raster section.
  std::optional<std::string> showAll;
  for (const std::string& id : kit->rowIds())
    if (id.starts_with("all:")) showAll = id;
  ASSERT_TRUE(showAll) << "the raster section is not cut: " << testing::PrintToString(kit->rowIds());
  kit->model->setSelectedID(*showAll);
  EXPECT_EQ(pane.shows(), PreviewPane::Shows::showAll);
  EXPECT_EQ(pane.hintText().toStdString(), "Press Return to see every result in Raster");
  EXPECT_EQ(pane.hintSymbol().toStdString(), "photo");

  kit->type("nothingmatchesthis");
  EXPECT_EQ(pane.shows(), PreviewPane::Shows::nothing);
}

// In Arabic the hint names the key in Arabic too.
TEST_F(PaneTest, TheShowAllHintSpeaksArabic) {
  test::ArabicOn arabic;
  PreviewPane pane(*kit->actions, *kit->hub, fake.source());
  kit->type("shot");
  std::optional<std::string> showAll;
  for (const std::string& id : kit->rowIds())
    if (id.starts_with("all:")) showAll = id;
  ASSERT_TRUE(showAll);
  kit->model->setSelectedID(*showAll);
  ASSERT_EQ(pane.shows(), PreviewPane::Shows::showAll);
  QString hint = pane.hintText();
  hint.remove(qtr(en(Category::raster)));
  EXPECT_TRUE(test::englishLeftIn(hint).empty()) << hint.toStdString();
  EXPECT_FALSE(hint.contains(QStringLiteral("Return"))) << hint.toStdString();
}

// ---- The whole panel ----

enum class Selected { image, folder, missingFile };

struct RenderCase {
  const char* name;
  Selected selected;
  bool arabic;
  bool dark;
};

class PanelRender : public PaneTest, public ::testing::WithParamInterface<RenderCase> {
 protected:
  // Two of the pictures large, written before the services start: written later, their file
  // events would refresh the place and search again while the test selects among the results.
  void populate() override {
    PaneTest::populate();
    writeFile(places + "/shot0.png", test::pngBytes(800, 600, QColor(40, 140, 220)));
    writeFile(places + "/shot1.png", test::pngBytes(800, 600, QColor(220, 120, 40)));
  }
};

// The panel with a selection, in a language and an appearance: the pane keeps its width and
// stands at the trailing side (the left in Arabic). With QVN_RENDER_DIR set, the picture is
// written there as <case>.png to be looked at.
TEST_P(PanelRender, ThePaneStandsBesideTheList) {
  const RenderCase& c = GetParam();
  std::optional<test::ArabicOn> arabic;
  if (c.arabic) arabic.emplace();
  QApplication::setPalette(Appearance::palette(c.dark ? Appearance::Scheme::dark : Appearance::Scheme::light));
  std::unique_ptr<QWidget> panel(
      PanelContent::make(*kit->actions, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
  // Tall enough for the whole item preview.
  panel->resize(880, 720);
  panel->show();

  if (c.selected == Selected::folder) {
    const std::string pinned = folders.dir("Client work/Brand refresh");
    kit->tracker->record(pinned, 1.7e9 - 3600);
    kit->tracker->record(folders.dir("Photos"), 1.7e9 - 7200);
    kit->tracker->pin(pinned);
    kit->advance(SearchModel::kHistoryDebounce);
    kit->model->rebuildNav(true);
  } else {
    kit->type("shot");
    const std::string chosen = places + (c.selected == Selected::image ? "/shot0.png" : "/shot1.png");
    if (c.selected == Selected::missingFile) std::filesystem::remove(chosen);
    kit->model->setSelectedID(chosen);
  }
  // The pictures are made on worker threads and come back on the main loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto* pane = panel->findChild<PreviewPane*>();
  ASSERT_NE(pane, nullptr);
  while (c.selected == Selected::image && !pane->itemPreview()->image().value() &&
         std::chrono::steady_clock::now() < deadline) {
    kit->loop().runPending();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  QApplication::processEvents();
  EXPECT_EQ(pane->shows(), c.selected == Selected::folder ? PreviewPane::Shows::folder : PreviewPane::Shows::item);
  EXPECT_EQ(pane->itemPreview()->image().value().has_value(), c.selected == Selected::image);

  auto* view = panel->findChild<SearchView*>();
  ASSERT_NE(view, nullptr);
  const QRect paneRect(view->previewSlot()->mapTo(panel.get(), QPoint()), view->previewSlot()->size());
  EXPECT_EQ(paneRect.width(), SearchView::kPreviewWidth);
  EXPECT_EQ(paneRect.left() < panel->width() / 2, c.arabic);
  const QPixmap picture = panel->grab();
  EXPECT_FALSE(picture.isNull());
  if (const char* dir = std::getenv("QVN_RENDER_DIR"))
    picture.save(QString::fromUtf8(dir) + "/" + QString::fromUtf8(c.name) + ".png");
  panel.reset();
  QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelRender,
                         ::testing::Values(RenderCase{"ImageEnglishLight", Selected::image, false, false},
                                           RenderCase{"ImageEnglishDark", Selected::image, false, true},
                                           RenderCase{"ImageArabicLight", Selected::image, true, false},
                                           RenderCase{"ImageArabicDark", Selected::image, true, true},
                                           RenderCase{"FolderEnglishLight", Selected::folder, false, false},
                                           RenderCase{"FolderArabicDark", Selected::folder, true, true},
                                           RenderCase{"MissingFileEnglishDark", Selected::missingFile, false, true},
                                           RenderCase{"MissingFileArabicLight", Selected::missingFile, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The preview fits the panel ----

struct FitCase {
  const char* name;
  QSize panel;
  bool arabic;
  bool dark;
  bool folder;  // a folder of the home list, else a search result
};

class PreviewFits : public PreviewTest, public ::testing::WithParamInterface<FitCase> {
 protected:
  // The same long-named picture in two folders: one result with its other copy, a Pixels line
  // and a name of several lines.
  void populate() override {
    for (const char* folder : {"Client work/Brand refresh", "Backup/2025"}) {
      writeFile(folders.dir("places/" + std::string(folder)) + "/" + longName(),
                test::pngBytes(800, 600, QColor(40, 140, 220)));
    }
  }
  static std::string longName() {
    return "company logo final version approved by the marketing team for the autumn campaign of 2026 "
           "with the new colours and the wider lettering.png";
  }

  // Runs the main loop until `done` holds (the picture and the pixel size are read off the
  // main thread) or a long time passed.
  void waitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      kit->loop().runPending();
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What the last answers changed is laid out over a few turns of the event loop (a layout
    // request can post another).
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }
};

// Each of `parts` is shown inside `frame` and no two overlap; with `sized`, each also has the
// height it needs at its width (none squeezed into less, so none is drawn over another).
void expectInside(QWidget* frame, const std::vector<QWidget*>& parts, bool sized = true) {
  std::vector<std::pair<QWidget*, QRect>> boxes;
  for (QWidget* part : parts) {
    ASSERT_NE(part, nullptr);
    const char* name = part->metaObject()->className();
    EXPECT_TRUE(part->isVisibleTo(frame)) << name;
    const QRect box(part->mapTo(frame, QPoint()), part->size());
    EXPECT_TRUE(frame->rect().contains(box))
        << name << " at " << box.top() << "..." << box.bottom() << " in " << frame->height() << " high";
    EXPECT_GT(box.height(), 0) << name;
    const int needs = std::max(part->minimumHeight(), part->hasHeightForWidth() ? part->heightForWidth(part->width())
                                                                                 : part->minimumSizeHint().height());
    if (sized) {
      EXPECT_GE(box.height(), needs) << name << " squeezed: " << box.height() << " of " << needs << " at " << part->width();
    }
    for (const auto& [widget, other] : boxes)
      if (!widget->isAncestorOf(part) && !part->isAncestorOf(widget)) {
        EXPECT_FALSE(box.intersects(other)) << name << " overlaps a " << widget->metaObject()->className();
      }
    boxes.emplace_back(part, box);
  }
}

// At the panel's default and smallest sizes, in both languages, the whole preview shows without
// scrolling, its buttons included: a result with a long name, a Pixels line and another copy,
// and a pinned folder with a long name. The picture gives up its height for it, and keeps what
// is left at the default size. With QVN_RENDER_DIR set, the panel is written there as
// Fits<case>.png to be looked at.
TEST_P(PreviewFits, TheWholePreviewShowsWithItsButtons) {
  const FitCase& c = GetParam();
  std::optional<test::ArabicOn> arabic;
  if (c.arabic) arabic.emplace();
  QApplication::setPalette(Appearance::palette(c.dark ? Appearance::Scheme::dark : Appearance::Scheme::light));
  if (c.folder) {
    const std::string pinned = folders.dir("Client work/Brand refresh for the autumn campaign with the new colours");
    kit->tracker->record(pinned, 1.7e9 - 3600);
    kit->tracker->pin(pinned);
    kit->advance(SearchModel::kHistoryDebounce);
    kit->model->rebuildNav(true);
  }
  auto panel = std::make_unique<SearchPanel>();
  panel->setContent(PanelContent::make(*kit->actions, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
  panel->resize(c.panel);
  panel->show();
  ASSERT_EQ(panel->size(), c.panel);
  auto* pane = panel->findChild<PreviewPane*>();
  ASSERT_NE(pane, nullptr);
  auto* view = panel->findChild<SearchView*>();
  ASSERT_NE(view, nullptr);

  std::vector<QWidget*> parts;
  QWidget* frame = nullptr;
  QWidget* picture = nullptr;
  if (c.folder) {
    waitFor([] { return true; });
    ASSERT_EQ(pane->shows(), PreviewPane::Shows::folder);
    FolderPreview* preview = pane->folderPreview();
    frame = pane;
    picture = preview->iconBlock();
    if (picture->isVisibleTo(pane) && picture->height() > 0) parts.push_back(picture);
    for (WrappedText* text : preview->findChildren<WrappedText*>())
      if (text->isVisibleTo(preview) && !text->text().isEmpty()) parts.push_back(text);
    for (QAbstractButton* b : preview->buttons()) parts.push_back(b);
    EXPECT_GE(preview->findChildren<WrappedText*>().at(0)->lineCount(preview->width() - 28), 2) << "a short name";
  } else {
    kit->type("company logo");
    ASSERT_EQ(kit->model->selectedID(), std::optional<std::string>(places + "/Backup/2025/" + longName()));
    ItemPreview* preview = pane->itemPreview();
    waitFor([&] { return preview->image().value() && preview->pixels().value(); });
    ASSERT_EQ(pane->shows(), PreviewPane::Shows::item);
    ASSERT_TRUE(preview->pixels().value()) << "no pixel size came";
    ASSERT_EQ(preview->copyLinks().size(), 1u);
    EXPECT_EQ(preview->verticalScrollBar()->maximum(), 0) << "the preview scrolls";
    frame = preview->viewport();
    picture = preview->pictureBlock();
    if (picture->isVisibleTo(frame)) parts.push_back(picture);
    parts.insert(parts.end(), {preview->findChildren<WrappedText*>().at(0), preview->whereLink(),
                               preview->alsoOnHeading(), preview->copyLinks().front(), preview->buttonRow()});
    for (QAbstractButton* b : preview->buttons()) parts.push_back(b);
    for (InfoLine* line : preview->findChildren<InfoLine*>())
      if (line->isVisibleTo(preview)) parts.push_back(line);
  }
  expectInside(frame, parts);
  // The pane and the footer stand inside the panel: nothing below them is cut.
  expectInside(panel.get(), {pane, view->footerSlot()}, false);
  if (c.panel == PanelPlacement::kDefaultSize) {
    EXPECT_TRUE(picture->isVisibleTo(frame));
    EXPECT_GE(picture->height(), c.folder ? 100 : ItemPreview::kLeastPicture);
  }
  if (const char* dir = std::getenv("QVN_RENDER_DIR"))
    panel->grab().save(QString::fromUtf8(dir) + "/Fits" + QString::fromUtf8(c.name) + ".png");
  panel.reset();
  QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFits,
    ::testing::Values(FitCase{"FileDefaultEnglishLight", PanelPlacement::kDefaultSize, false, false, false},
                      FitCase{"FileDefaultArabicDark", PanelPlacement::kDefaultSize, true, true, false},
                      FitCase{"FileSmallestEnglishDark", PanelPlacement::kMinimumSize, false, true, false},
                      FitCase{"FileSmallestArabicLight", PanelPlacement::kMinimumSize, true, false, false},
                      FitCase{"FolderDefaultArabicLight", PanelPlacement::kDefaultSize, true, false, true},
                      FitCase{"FolderSmallestEnglishLight", PanelPlacement::kMinimumSize, false, false, true},
                      FitCase{"FolderSmallestArabicDark", PanelPlacement::kMinimumSize, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, AFolderShownFollowsALanguageSwitch) {
  kit->tracker->start();
  const std::string home = std::getenv("HOME");
  kit->tracker->record(home + "/Documents", 1.7e9 - 60);
  kit->tracker->pin(home);
  kit->advance(SearchModel::kHistoryDebounce);
  kit->model->rebuildNav(true);
  std::unique_ptr<QWidget> panel(
      PanelContent::make(*kit->actions, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
  auto pane = [&] { return panel->findChild<PreviewPane*>(); };
  ASSERT_EQ(pane()->shows(), PreviewPane::Shows::folder);
  EXPECT_EQ(pane()->folderPreview()->nameText(), shownName("Home"));

  test::ArabicOn arabic;
  kit->advance(SearchModel::kHistoryDebounce);
  const QString arHome = QString::fromStdString(Lang::map().at("Home"));
  ASSERT_EQ(pane()->shows(), PreviewPane::Shows::folder);
  EXPECT_EQ(pane()->folderPreview()->nameText(), shownName(arHome.toStdString()));
  kit->model->move(1);
  EXPECT_EQ(pane()->folderPreview()->crumbsText(), arHome);
}

// ---- Names that would trick ----

constexpr char16_t kFsi = 0x2068, kPdi = 0x2069;

QString isolated(const QString& inner) { return QString(QChar(kFsi)) + inner + QChar(kPdi); }

struct TrickCase {
  const char* name;
  std::string raw;
  QString shown;  // between the isolate's two marks
};

class ShownNameTest : public ::testing::TestWithParam<TrickCase> {};

TEST_P(ShownNameTest, ControlsVisibleAndTheWholeIsolated) {
  EXPECT_EQ(shownName(GetParam().raw), isolated(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownNameTest,
    ::testing::Values(
        TrickCase{"Plain", "report.pdf", u"report.pdf"_qs},
        TrickCase{"Arabic", "تقرير.pdf", u"تقرير.pdf"_qs},
        TrickCase{"OverrideThatHidesTheExtension", "report\u202Egnp.exe", u"report‹RLO›gnp.exe"_qs},
        TrickCase{"EveryControl",
                 "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
                 u"‹ALM›‹LRM›‹RLM›‹LRE›‹RLE›‹PDF›‹LRO›‹RLO›‹LRI›‹RLI›‹FSI›‹PDI›"_qs},
        TrickCase{"JoinersStay", "a\u200Db", u"a\u200Db"_qs},
        TrickCase{"InvalidUtf8", std::string("a\xff" "b"), u"a\uFFFDb"_qs},
        TrickCase{"Empty", "", QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// The name of a file or a folder in the preview shows its controls; the menus do too.
TEST_F(PreviewTest, ANameWithAnOverrideIsShownInItsStoredOrder) {
  PreviewPane pane(*kit->actions, *kit->hub, fake.source());
  pane.resize(300, 700);
  pane.show();
  const std::string name = "report\u202Egnp.exe";
  pane.itemPreview()->setItem(file(name, "exe", Category::other, 10));
  pane.setCurrentWidget(pane.itemPreview());
  QApplication::processEvents();
  const QString shown = pane.itemPreview()->widget()->findChildren<WrappedText*>().at(0)->text();
  EXPECT_EQ(shown, isolated(u"report‹RLO›gnp.exe"_qs));
  EXPECT_FALSE(shown.contains(QChar(0x202E)));
}

// ---- Long names ----

struct NameCase {
  const char* name;
  std::string text;  // 255 bytes
};

class LongNames : public PreviewTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LongNames, WrapWithinThePaneAndAreCut) {
  ASSERT_EQ(GetParam().text.size(), 255u);
  PreviewPane pane(*kit->actions, *kit->hub, fake.source());
  pane.setFixedWidth(300);
  pane.resize(300, 700);
  pane.show();

  FolderStat stat;
  stat.path = folders.dir(GetParam().text);
  stat.name = GetParam().text;
  stat.crumbs = FolderTracker::crumbs(stat.path);
  stat.exists = true;
  pane.folderPreview()->setStat(stat);
  pane.setCurrentWidget(pane.folderPreview());
  QApplication::processEvents();
  auto* folderName = pane.folderPreview()->findChildren<WrappedText*>().at(0);
  EXPECT_EQ(folderName->text(), shownName(GetParam().text));
  EXPECT_LE(folderName->width(), 300);
  EXPECT_EQ(folderName->lineCount(folderName->width()), 3);
  EXPECT_LE(pane.folderPreview()->minimumSizeHint().width(), 300);

  ResultItem item = file(GetParam().text, "", Category::folder, 0);
  item.isDir = true;
  pane.itemPreview()->setItem(item);
  pane.setCurrentWidget(pane.itemPreview());
  QApplication::processEvents();
  QWidget* content = pane.itemPreview()->widget();
  EXPECT_LE(content->width(), pane.itemPreview()->viewport()->width());
  auto* itemName = content->findChildren<WrappedText*>().at(0);
  EXPECT_EQ(itemName->lineCount(itemName->width()), 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongNames,
                         ::testing::Values(NameCase{"Ascii", std::string(255, 'a')},
                                           // 127 two-byte letters and one byte more.
                                           NameCase{"Arabic", [] {
                                                      std::string s;
                                                      for (int i = 0; i < 127; ++i) s += "ع";
                                                      return s + "x";
                                                    }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Arabic ----

// Every text the preview shows; the words the user's data brings (names, extensions) removed.
std::vector<QString> previewTexts(QWidget* root) {
  std::vector<QString> out;
  for (WrappedText* t : root->findChildren<WrappedText*>())
    if (t->isVisibleTo(root)) out.push_back(t->text());
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(root)) out.push_back(b->text() + " " + b->toolTip());
  return out;
}

TEST_F(PreviewTest, ArabicShowsNoEnglishAndLatinDigits) {
  test::ArabicOn arabic;
  ResultItem image = file("photo.png", "png", Category::raster);
  image.copies = {folders.path("copy/photo.png")};
  ResultItem folder = file("Projects", "", Category::folder, 0);
  folder.isDir = true;
  folder.visits = 12;
  for (const ResultItem& item : {image, folder}) {
    fake.pixels.clear();
    makePreview().setItem(item);
    if (!fake.pixels.empty()) {
      fake.pixels[0].done(std::pair{800, 600});
      // The width first, also among right-to-left words.
      const std::string pixels = preview->pixels().value().value_or(QString()).toStdString();
      EXPECT_NE(test::visualOrder(pixels).find("800 × 600"), std::string::npos) << test::visualOrder(pixels);
    }
    const QString home = QString::fromStdString(std::filesystem::path(folders.root()).filename().string());
    for (QString text : previewTexts(preview.get())) {
      text.remove("photo").remove("png").remove("PNG").remove("Projects").remove("places").remove("copy").remove(home);
      EXPECT_TRUE(test::englishLeftIn(text).empty()) << text.toStdString();
      for (QChar c : text) EXPECT_FALSE(c.unicode() >= 0x0660 && c.unicode() <= 0x0669) << text.toStdString();
    }
  }
  EXPECT_EQ(facts().back().second, "12");
}

}  // namespace
}  // namespace qvn
