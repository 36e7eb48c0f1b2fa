// The panel's root view over a real search model: the home or results list by the model's
// rule, the search field bound to the query, the focus on showing and on each focus request,
// the places of the hosted views, and the rebuild and mirroring on a language switch.
#include <gtest/gtest.h>

#include <QDate>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "engine/PlatformWords.h"
#include "shell/SearchPanel.h"
#include "tests/support/ViewKit.h"
#include "views/BandedStyle.h"
#include "views/LangButton.h"
#include "views/LangRoot.h"
#include "views/ScopeBar.h"
#include "views/SearchView.h"
#include "views/VisualEffect.h"

namespace qvn {
namespace {

using test::ViewKit;

// Types `text` into `w` one character at a time, as key presses carrying the character (also
// for characters no key of a US keyboard gives).
void typeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// The first and last columns of `w` holding text-coloured pixels.
std::pair<int, int> inkColumns(QWidget* w) {
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QColor ink = w->palette().color(QPalette::Text);
  int first = -1, last = -1;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y) {
      QColor c = QColor::fromRgba(img.pixel(x, y));
      if (std::abs(c.lightness() - ink.lightness()) < 60 && c.alpha() > 128) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  return {first, last};
}

class SearchViewTest : public ::testing::Test {
 protected:
  // A view with a named empty widget in every place.
  SearchView* makeView() {
    auto* v = new SearchView(kit.model(), kit.observed(), Lang::shared());
    auto named = [](const char* name) {
      auto* w = new QWidget;
      w->setObjectName(QString::fromLatin1(name));
      return w;
    };
    v->setChipBar(named("chips"));
    v->setHomeList(named("home"));
    v->setResultsList(named("results"));
    v->setPreviewPane(named("preview"));
    v->setFooter(named("footer"));
    return v;
  }

  void showActive(QWidget& w) {
    w.resize(900, 560);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }

  ViewKit kit;
};

struct ListCase {
  const char* name;
  const char* typed;
  bool chip;
  bool home;
};

class ListSide : public SearchViewTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListSide, HomeListOnlyWithoutChipsAndSearchWords) {
  std::unique_ptr<SearchView> view(makeView());
  showActive(*view);
  ASSERT_TRUE(view->showingHome());
  QTest::keyClicks(view->field(), QString::fromUtf8(GetParam().typed));
  if (GetParam().chip) kit.model().setChips({Chip::cat(Category::pdf)});
  EXPECT_EQ(view->showingHome(), GetParam().home);
  // The other list is hidden, the shown one is on screen.
  QWidget* home = view->findChild<QWidget*>(QStringLiteral("home"));
  QWidget* results = view->findChild<QWidget*>(QStringLiteral("results"));
  EXPECT_EQ(home->isVisible(), GetParam().home);
  EXPECT_EQ(results->isVisible(), !GetParam().home);
  // Clearing both brings the home list back.
  view->field()->clear();
  QTest::keyClick(view->field(), Qt::Key_Space);
  QTest::keyClick(view->field(), Qt::Key_Backspace);
  kit.model().setChips({});
  EXPECT_TRUE(view->showingHome());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSide,
    ::testing::Values(ListCase{"Empty", "", false, true}, ListCase{"Blanks", "   ", false, true},
                      ListCase{"ExtensionAlone", "pdf", false, false}, ListCase{"KindWordAlone", "photos", false, false},
                      ListCase{"Word", "report", false, false}, ListCase{"ChipWithoutText", "", true, false},
                      ListCase{"ChipAndBlanks", "  ", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchViewTest, TypingWritesEveryKeystrokeToTheQuery) {
  std::unique_ptr<SearchView> view(makeView());
  showActive(*view);
  std::vector<std::string> seen;
  QObject::connect(&kit.model(), &SearchModel::queryChanged, [&] { seen.push_back(kit.model().query()); });
  QTest::keyClicks(view->field(), QStringLiteral("rep"));
  EXPECT_EQ(seen, (std::vector<std::string>{"r", "re", "rep"}));
  QTest::keyClick(view->field(), Qt::Key_Backspace);
  EXPECT_EQ(kit.model().query(), "re");
  // Non-ASCII text reaches the model as UTF-8.
  typeText(view->field(), QStringLiteral("é تقرير"));
  EXPECT_EQ(kit.model().query(), "reé تقرير");
}

TEST_F(SearchViewTest, TheFieldFollowsTheQueryTheModelSets) {
  std::unique_ptr<SearchView> view(makeView());
  kit.model().setQuery("invoice");
  EXPECT_EQ(view->field()->text(), QStringLiteral("invoice"));
  EXPECT_FALSE(view->showingHome());
  kit.model().setQuery("");
  EXPECT_EQ(view->field()->text(), QString());
  EXPECT_TRUE(view->showingHome());
}

TEST_F(SearchViewTest, TheFieldTakesTheFocusWhenShownAndOnEveryFocusRequest) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* other = new QLineEdit;
  layout->addWidget(other);
  SearchView* view = makeView();
  layout->addWidget(view);
  showActive(window);
  EXPECT_TRUE(view->field()->hasFocus());

  for (int round = 0; round < 3; ++round) {
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    // The panel opening again raises the token.
    kit.model().prepare(false);
    EXPECT_TRUE(view->field()->hasFocus()) << round;
  }
  // Any other change of the model leaves the focus where it is.
  other->setFocus();
  kit.model().setQuery("report");
  kit.model().setChips({Chip::cat(Category::pdf)});
  EXPECT_TRUE(other->hasFocus());
}

TEST_F(SearchViewTest, HostedViewsTakeTheirPlacesAndThePreviewKeepsItsWidth) {
  std::unique_ptr<SearchView> view(makeView());
  for (int width : {700, 900, 1400}) {
    view->resize(width, 600);
    view->show();
    QCoreApplication::processEvents();
    QWidget* preview = view->findChild<QWidget*>(QStringLiteral("preview"));
    EXPECT_EQ(preview->width(), SearchView::kPreviewWidth) << width;
    QWidget* home = view->findChild<QWidget*>(QStringLiteral("home"));
    // The list side takes the rest of the width: all but the preview and the divider.
    EXPECT_EQ(home->width(), width - SearchView::kPreviewWidth - 1) << width;
  }
  // Placing again replaces (and disposes of) the previous view.
  QPointer<QWidget> old = view->findChild<QWidget*>(QStringLiteral("footer"));
  auto* footer = new QWidget;
  view->setFooter(footer);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(footer->parentWidget(), view->footerSlot());
  // The preview stands to the right of the list side in English.
  EXPECT_GT(view->previewSlot()->mapTo(view.get(), QPoint()).x(), view->homeSlot()->mapTo(view.get(), QPoint()).x());
}

TEST_F(SearchViewTest, TheSettingsButtonIsPassedOn) {
  std::unique_ptr<SearchView> view(makeView());
  int asked = 0;
  QObject::connect(view.get(), &SearchView::settingsRequested, [&] { ++asked; });
  view->scopeBar()->settingsButton()->click();
  EXPECT_EQ(asked, 1);
}

// ---- Language -------------------------------------------------------------------------------

class LanguageTest : public SearchViewTest {
 protected:
  std::unique_ptr<LangRoot> makeRoot() {
    return std::make_unique<LangRoot>(Lang::shared(), kit.observed(), [this] { return makeView(); });
  }
  static SearchView* viewOf(LangRoot& root) { return qobject_cast<SearchView*>(root.content()); }
};

TEST_F(LanguageTest, TheSwitchRebuildsTheTreeMirroredAndFocused) {
  std::unique_ptr<LangRoot> root = makeRoot();
  showActive(*root);
  QPointer<SearchView> english = viewOf(*root);
  EXPECT_EQ(english->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(english->field()->placeholderText(), QStringLiteral("Search files and folders"));
  kit.model().setQuery("report");

  // The language button of the tree itself switches.
  QTest::mouseClick(english->scopeBar()->langButton(), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(english.isNull());
  SearchView* arabic = viewOf(*root);
  ASSERT_NE(arabic, nullptr);
  EXPECT_EQ(root->builds(), 2);
  EXPECT_EQ(arabic->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(arabic->field()->placeholderText(), QString::fromStdString(tr("Search files and folders")));
  EXPECT_NE(arabic->field()->placeholderText(), QStringLiteral("Search files and folders"));
  // The model's state stays: the new field shows the query and has the focus.
  EXPECT_EQ(arabic->field()->text(), QStringLiteral("report"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(arabic->field()->hasFocus());
  // Mirrored: the preview pane stands on the left, the field's text starts at the right edge.
  QCoreApplication::processEvents();
  EXPECT_LT(arabic->previewSlot()->mapTo(arabic, QPoint()).x(), arabic->homeSlot()->mapTo(arabic, QPoint()).x());
  arabic->field()->clear();
  typeText(arabic->field(), QStringLiteral("تقرير"));
  auto [left, right] = inkColumns(arabic->field());
  EXPECT_GT(left, arabic->field()->width() / 2);
  EXPECT_GT(right, arabic->field()->width() - 12);

  // Twice returns to English, left to right.
  QTest::mouseClick(arabic->scopeBar()->langButton(), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Lang::shared().ar());
  EXPECT_EQ(viewOf(*root)->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(root->builds(), 3);
}

struct FieldCase {
  const char* name;
  bool arabicInterface;
  const char* typed;
};

class FieldText : public LanguageTest, public ::testing::WithParamInterface<FieldCase> {};

// Typed text starts at the interface's leading edge whatever its own direction.
TEST_P(FieldText, StartsAtTheLeadingEdgeOfTheInterface) {
  const FieldCase& c = GetParam();
  Lang::setNoSave(true);
  Lang::shared().setAr(c.arabicInterface);
  std::unique_ptr<LangRoot> root = makeRoot();
  showActive(*root);
  QLineEdit* field = viewOf(*root)->field();
  typeText(field, QString::fromUtf8(c.typed));
  QCoreApplication::processEvents();
  auto [left, right] = inkColumns(field);
  ASSERT_GE(left, 0) << "nothing drawn";
  if (c.arabicInterface) {
    EXPECT_GT(left, field->width() / 2);
    EXPECT_GT(right, field->width() - 12);
  } else {
    EXPECT_LT(left, 12);
    EXPECT_LT(right, field->width() / 2);
  }
  Lang::shared().setAr(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldText,
                         ::testing::Values(FieldCase{"ArabicInTheEnglishInterface", false, "تقرير"},
                                           FieldCase{"LatinInTheEnglishInterface", false, "report"},
                                           FieldCase{"LatinInTheArabicInterface", true, "report"},
                                           FieldCase{"ArabicInTheArabicInterface", true, "تقرير"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguageTest, ArabicLocaleWritesLatinDigits) {
  std::unique_ptr<LangRoot> root = makeRoot();
  EXPECT_EQ(root->content()->locale(), QLocale::system());
  Lang::shared().setAr(true);
  QLocale ar = root->content()->locale();
  EXPECT_EQ(ar.language(), QLocale::Arabic);
  EXPECT_EQ(ar.textDirection(), Qt::RightToLeft);
  for (QChar c : ar.toString(1234567) + ar.toString(QDate(2024, 3, 5), QLocale::LongFormat))
    EXPECT_FALSE(c >= QChar(0x0660) && c <= QChar(0x0669)) << "Arabic-Indic digit";
  EXPECT_TRUE(ar.toString(QDate(2024, 3, 5), QLocale::LongFormat).contains(QStringLiteral("2024")));
  Lang::shared().setAr(false);
  EXPECT_EQ(root->content()->locale(), QLocale::system());
}

TEST_F(LanguageTest, AnotherLanguageNoticeWithoutASwitchKeepsTheTree) {
  std::unique_ptr<LangRoot> root = makeRoot();
  QWidget* first = root->content();
  emit kit.observed().languageChanged();
  EXPECT_EQ(root->content(), first);
  EXPECT_EQ(root->builds(), 1);
}

TEST_F(LanguageTest, NoEnglishWordOfTheInterfaceIsLeftInArabic) {
  std::unique_ptr<LangRoot> root = makeRoot();
  showActive(*root);
  Lang::shared().setAr(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<QString> texts = test::shownTexts(root.get());
  ASSERT_GT(texts.size(), 5u);
  // Latin words that stay as written: the language switch's label and help, and the proper
  // names and key names the Arabic texts themselves keep ("OneDrive", "Ctrl" ...).
  std::set<QString> kept = {QStringLiteral("EN"), QStringLiteral("Switch"), QStringLiteral("to"),
                            QStringLiteral("English")};
  for (const auto& [english, arabic] : Lang::map())
    for (const QString& w : test::latinWords(QString::fromStdString(arabic))) kept.insert(w);
  for (const PlatformWords::Row& row : PlatformWords::rows())
    for (const QString& w : test::latinWords(QString::fromStdString(row.arabic))) kept.insert(w);
  for (const QString& t : texts)
    for (const QString& w : test::latinWords(t)) EXPECT_TRUE(kept.count(w)) << w.toStdString() << " in " << t.toStdString();
  EXPECT_EQ(viewOf(*root)->scopeBar()->langButton()->text(), QStringLiteral("EN"));
}

TEST_F(LanguageTest, TheLanguageButtonNamesTheOtherLanguage) {
  std::unique_ptr<LangRoot> root = makeRoot();
  LangButton* button = viewOf(*root)->scopeBar()->langButton();
  EXPECT_EQ(button->text(), QStringLiteral("ع"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("التبديل إلى العربية · Switch to Arabic"));
}


// ---- The translucent backgrounds -----------------------------------------------------------------

struct BackgroundCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
};

class Background : public ::testing::TestWithParam<BackgroundCase> {
 protected:
  void SetUp() override { test::widgetApp(); }
};

// What a paint event of `region` draws, on a transparent image.
QImage drawn(QWidget& w, const QRegion& region) {
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The region is drawn with its bounding rectangle at the target offset.
  w.render(&image, region.boundingRect().topLeft(), region, {});
  return image;
}

TEST_P(Background, APartOfTheRegionIsDrawnAsTheWholeShapeDrawsIt) {
  std::unique_ptr<QWidget> w = GetParam().make();
  w->resize(400, 300);
  const QImage whole = drawn(*w, QRegion(w->rect()));
  // A rectangle inside, one across the left edge, one over the lower right corner.
  const std::vector<QRect> parts{{40, 50, 200, 120}, {0, 100, 30, 40}, {370, 270, 30, 30}};
  QRegion region;
  for (const QRect& r : parts) region += r;
  const QImage part = drawn(*w, region);
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) {
      const QRgb want = region.contains(QPoint(x, y)) ? whole.pixel(x, y) : qRgba(0, 0, 0, 0);
      ASSERT_EQ(part.pixel(x, y), want) << "at " << x << "," << y;
    }
}

// A scroll bar drawn in bands looks as its style draws it whole (the style's own clips must not
// let one band's drawing run into the others), also when its bands were kept from an earlier
// paint: through changes of value, range and state, one banded bar is compared with a bar the
// style draws afresh. The widget's own pixel ratio is the screen's, 1 here.
TEST(BandedStyleTest, AScrollBarDrawnInBandsLooksAsTheStyleDrawsIt) {
  test::widgetApp();
  struct Step {
    int maximum, value;
    bool enabled;
  };
  QScrollBar banded(Qt::Vertical);
  banded.setStyle(new BandedStyle(&banded));
  for (Step step : {Step{1000, 330, true}, Step{1000, 330, true}, Step{1000, 600, true}, Step{100000, 0, true},
                    Step{200000, 0, true}, Step{200000, 0, false}, Step{0, 0, true}, Step{1000, 1000, true}}) {
    auto picture = [&step](QScrollBar& bar) {
      bar.setRange(0, step.maximum);
      bar.setPageStep(120);
      bar.setValue(step.value);
      bar.setEnabled(step.enabled);
      bar.resize(15, 437);
      QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      bar.render(&image, {}, {}, {});
      return image;
    };
    QScrollBar plain(Qt::Vertical);
    const QImage whole = picture(plain), drawn = picture(banded);
    ASSERT_EQ(whole.size(), drawn.size());
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) {
        const QRgb a = whole.pixel(x, y), b = drawn.pixel(x, y);
        const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        ASSERT_LE(most, 2) << "at " << x << "," << y << " range 0-" << step.maximum << " value " << step.value;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, Background,
    ::testing::Values(BackgroundCase{"Material", [] { return std::unique_ptr<QWidget>(new VisualEffect); }},
                      BackgroundCase{"PanelWindow", [] { return std::unique_ptr<QWidget>(new SearchPanel); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn
