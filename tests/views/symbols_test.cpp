// The symbol table, the symbols' colouring and the shared style values of the views.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/Category.h"
#include "tests/support/WidgetApp.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"
#include "views/SymbolTable.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

// Pixels whose alpha is above a faint threshold.
int visiblePixels(const QImage& image) {
  // A null image has no rows, so it gives 0 and fails the lower bounds that callers set.
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 40) ++n;
  return n;
}

// The colour of the most opaque pixel.
QColor strongestPixel(const QImage& image) {
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  // Starts fully transparent, so an image without any opaque part gives transparent black. The
  // strict comparison below keeps the first of equally opaque pixels in row order.
  QRgb best = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > qAlpha(best)) best = img.pixel(x, y);
  return QColor::fromRgba(best);
}

// Icons, pixmaps and widgets need a running application object, so each test asks for it before
// its body starts.
class SymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::widgetApp(); }
};

TEST_F(SymbolsTest, EveryNameOfTheTableGivesAVisibleIcon) {
  // Stops here on an empty or shortened table, where the loop below would pass while checking
  // little or nothing.
  ASSERT_GE(symbolTable().size(), 50u);
  std::set<std::string> seen;
  for (const SymbolEntry& e : symbolTable()) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(seen.insert(e.name).second) << "listed twice";
    QIcon icon = symbolIcon(QString::fromLatin1(e.name));
    ASSERT_FALSE(icon.isNull());
    // The bounds grow with the square: at 12 pixels 144 / 20 is 7, so 8 visible pixels are enough,
    // while 40 pixels need at least 81.
    for (int px : {12, 20, 40}) {
      QPixmap pm = icon.pixmap(QSize(px, px));
      ASSERT_FALSE(pm.isNull()) << px;
      // More than a speck: at least a twentieth of the square is drawn.
      EXPECT_GT(visiblePixels(pm.toImage()), px * px / 20) << px;
      // Never the whole square: a symbol is a shape, not a block.
      EXPECT_LT(visiblePixels(pm.toImage()), px * px) << px;
    }
  }
}

TEST_F(SymbolsTest, NoNameOfTheTableFallsBackToTheUnknownSymbol) {
  // The reference picture: a listed name that ended in the same fallback would give an image equal
  // to this one.
  QImage unknown = symbolIcon(QStringLiteral("no.such.symbol")).pixmap(QSize(24, 24)).toImage();
  for (const SymbolEntry& e : symbolTable())
    EXPECT_NE(symbolIcon(QString::fromLatin1(e.name)).pixmap(QSize(24, 24)).toImage(), unknown) << e.name;
}

TEST_F(SymbolsTest, TheInstalledIconThemeIsFound) {
  // The theme is searched where the desktop keeps icon themes, also on platforms that name
  // no search paths of their own (the offscreen one).
  symbolIcon(QStringLiteral("folder"));
  // The icon made above is dropped; the call matters because symbolIcon has then run once before
  // the theme is asked directly.
  int found = 0;
  // The first character is read without a null check, so an entry with no theme name must hold an
  // empty string, not a null pointer.
  for (const SymbolEntry& e : symbolTable())
    if (*e.theme && QIcon::hasThemeIcon(QString::fromLatin1(e.theme))) ++found;
  EXPECT_GT(found, 10);
}

TEST_F(SymbolsTest, EveryNameHasAnSvgOfOurOwnForDesktopsWithoutTheTheme) {
  for (const SymbolEntry& e : symbolTable()) EXPECT_FALSE(ownSymbolPath(QString::fromLatin1(e.name)).isEmpty()) << e.name;
  symbolIcon(QStringLiteral("folder"));
  // Theme names belong to the whole process. The checks below are EXPECTs, which do not leave the
  // function, so a failed one still reaches the lines that put both names back.
  QString theme = QIcon::themeName();
  QString fallback = QIcon::fallbackThemeName();
  QIcon::setThemeName(QStringLiteral("no-such-theme"));
  QIcon::setFallbackThemeName(QStringLiteral("no-such-theme"));
  // Drawn after the switch, so that the unknown symbol and the listed ones are compared under the
  // same missing theme.
  QImage unknown = symbolPixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage();
  for (const SymbolEntry& e : symbolTable()) {
    QImage drawn = symbolPixmap(QString::fromLatin1(e.name), 24, Qt::black).toImage();
    EXPECT_NE(drawn, unknown) << e.name;
    EXPECT_GT(visiblePixels(drawn), 24 * 24 / 20) << e.name;
  }
  QIcon::setThemeName(theme);
  QIcon::setFallbackThemeName(fallback);
}

bool listed(std::string_view name) {
  // With a string_view on the left the characters are compared, not the pointers.
  for (const SymbolEntry& e : symbolTable())
    if (name == e.name) return true;
  return false;
}

TEST_F(SymbolsTest, TheSymbolOfEveryKindIsListed) {
  for (Category c : allCategories()) EXPECT_TRUE(listed(symbol(c))) << symbol(c);
}

TEST_F(SymbolsTest, AnUnknownNameStillGivesAVisibleIcon) {
  for (const char* name : {"no.such.symbol", "", "../../etc/passwd"}) {
    QIcon icon = symbolIcon(QString::fromLatin1(name));
    ASSERT_FALSE(icon.isNull()) << name;
    EXPECT_GT(visiblePixels(icon.pixmap(QSize(20, 20)).toImage()), 10) << name;
  }
}

TEST_F(SymbolsTest, IconsAreDrawnInThePalettesTextColour) {
  // The palette is shared by the whole application and is put back at the end, or later tests
  // would draw in the last colour tried here.
  QPalette saved = QApplication::palette();
  // The same names and size are asked for under each colour in turn, so an icon still showing the
  // previous palette's colour fails.
  for (QColor text : {QColor(Qt::black), QColor(250, 250, 250), QColor(200, 30, 30)}) {
    QPalette pal = saved;
    pal.setColor(QPalette::WindowText, text);
    QApplication::setPalette(pal);
    for (const char* name : {"magnifyingglass", "globe", "folder.fill"}) {
      // Smoothed edges are only partly opaque, so the colour is read where the drawing is
      // strongest; rgb() leaves the alpha out of the comparison.
      QColor drawn = strongestPixel(symbolIcon(QString::fromLatin1(name)).pixmap(QSize(24, 24)).toImage());
      EXPECT_EQ(drawn.rgb(), text.rgb()) << name;
    }
  }
  QApplication::setPalette(saved);
}

TEST_F(SymbolsTest, SymbolPixmapTakesTheGivenColourAndSize) {
  QPixmap pm = symbolPixmap(QStringLiteral("checkmark"), 14, Qt::white, 2.0);
  // 14 device-independent pixels at a ratio of 2.0 make 28 real ones.
  EXPECT_EQ(pm.size(), QSize(28, 28));
  EXPECT_EQ(pm.devicePixelRatio(), 2.0);
  EXPECT_EQ(strongestPixel(pm.toImage()).rgb(), QColor(Qt::white).rgb());
}

TEST_F(SymbolsTest, KeptDrawingsNeverStandInForAnotherColourSizeOrRatio) {
  struct Case {
    const char* name;
    int size;
    QColor color;
    qreal ratio;
  };
  // The second to fifth cases each differ from the first in one thing: colour, ratio, size, then
  // name. A kept drawing looked up without that part would come back for the wrong case.
  const Case cases[] = {
      {"checkmark", 14, Qt::white, 1.0},        {"checkmark", 14, QColor(200, 30, 30), 1.0},
      {"checkmark", 14, Qt::white, 2.0},        {"checkmark", 12, Qt::white, 1.0},
      {"globe", 14, Qt::white, 1.0},            {"folder.fill", 14, QColor(20, 120, 220), 1.0},
  };
  std::vector<QImage> first;
  for (const Case& c : cases)
    first.push_back(symbolPixmap(QString::fromLatin1(c.name), c.size, c.color, c.ratio).toImage());
  // Asks again in reverse order. The test reads i before lowering it, so the body sees 5 down to 0
  // and the unsigned index is never used after it wraps.
  for (std::size_t i = std::size(cases); i-- > 0;) {
    const Case& c = cases[i];
    QPixmap again = symbolPixmap(QString::fromLatin1(c.name), c.size, c.color, c.ratio);
    EXPECT_EQ(again.size(), QSize(c.size, c.size) * c.ratio) << i;
    EXPECT_EQ(again.devicePixelRatio(), c.ratio) << i;
    EXPECT_EQ(strongestPixel(again.toImage()).rgb(), c.color.rgb()) << i;
    EXPECT_EQ(again.toImage(), first[i]) << i;
  }
}

// The summed difference of the alpha channels of two images of one size.
long alphaDistance(const QImage& a, const QImage& b) {
  // The loops run over the first image's size, so both must have the same one. A pixel opaque in
  // one and clear in the other adds 255.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  long sum = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) sum += std::abs(qAlpha(x.pixel(col, row)) - qAlpha(y.pixel(col, row)));
  return sum;
}

TEST_F(SymbolsTest, RightToLeftMirrorsTheSymbolsThatPointAlongTheLine) {
  std::set<std::string> directional;
  for (const SymbolEntry& e : symbolTable()) {
    const QString name = QString::fromLatin1(e.name);
    const QImage ltr = symbolPixmap(name, 16, Qt::black, 1.0, Qt::LeftToRight).toImage();
    const QImage rtl = symbolPixmap(name, 16, Qt::black, 1.0, Qt::RightToLeft).toImage();
    // The icon takes its colour from the palette rather than from black, which does no harm
    // because only alpha is compared with it.
    const QImage icon = symbolIcon(name, Qt::RightToLeft).pixmap(QSize(16, 16)).toImage();
    if (e.directional) {
      directional.insert(e.name);
      // Drawn mirrored: what differs from the mirrored picture is the edges' smoothing only.
      const long toMirror = alphaDistance(rtl, ltr.mirrored(true, false)), toSame = alphaDistance(rtl, ltr);
      // The mirrored picture must be over four times nearer than the unmirrored one: with toSame
      // at 4000, toMirror may be 999 at most. A directional symbol that is its own mirror image
      // would fail, as both distances would be near zero.
      EXPECT_LT(toMirror * 4, toSame) << e.name;
      EXPECT_LT(alphaDistance(icon, rtl), toSame) << e.name;
    } else {
      EXPECT_EQ(rtl, ltr) << e.name;
    }
    EXPECT_EQ(isDirectional(name), e.directional) << e.name;
  }
  // The arrows; not the code brackets, which read left to right in every language.
  EXPECT_EQ(directional, (std::set<std::string>{"arrow.up.arrow.down", "arrow.left.arrow.right", "clock.arrow.circlepath"}));
}

TEST_F(SymbolsTest, FixedColoursAndOpacities) {
  EXPECT_EQ(style::blue(), QColor::fromRgbF(0.16f, 0.56f, 0.86f));
  EXPECT_EQ(style::orange(), QColor::fromRgbF(0.93f, 0.55f, 0.10f));
  EXPECT_EQ(style::slate(), QColor::fromRgbF(0.36f, 0.42f, 0.55f));
  // The palette is set on the widget alone, so these values show that the helpers read the widget
  // they are given, not the application.
  QWidget w;
  QPalette pal;
  pal.setColor(QPalette::WindowText, QColor(10, 20, 30));
  pal.setColor(QPalette::Highlight, QColor(0, 100, 200));
  w.setPalette(pal);
  EXPECT_EQ(style::primary(&w), QColor(10, 20, 30));
  EXPECT_EQ(style::accent(&w), QColor(0, 100, 200));
  EXPECT_EQ(style::secondary(&w).rgb(), QColor(10, 20, 30).rgb());
  EXPECT_NEAR(style::secondary(&w).alphaF(), 0.55, 0.01);
  EXPECT_NEAR(style::tertiary(&w).alphaF(), 0.30, 0.01);
  // pixelSize() is -1 for a font sized in points, so this also holds the font to a size in pixels.
  EXPECT_EQ(style::font(22).pixelSize(), 22);
  EXPECT_EQ(style::font(12, QFont::Medium).weight(), QFont::Medium);
}

TEST_F(SymbolsTest, RowHighlightFillsTheInsetRoundedRectangle) {
  QWidget w;
  QPalette pal;
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::Highlight, QColor(0, 0, 255));
  w.setPalette(pal);
  struct Case {
    bool selected, hovered;
    int alpha;  // of the middle pixel over a transparent image
    QRgb rgb;
  };
  // Selection wins over hovering: both together give the same 56 of 255, about 22 percent of the
  // highlight colour. Hovering alone gives about 5 percent of the text colour, and neither paints
  // nothing.
  for (Case c : {Case{true, false, 56, qRgb(0, 0, 255)}, Case{true, true, 56, qRgb(0, 0, 255)},
                 Case{false, true, 13, qRgb(0, 0, 0)}, Case{false, false, 0, 0}}) {
    QImage img(100, 30, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. From a clear start, the alpha read back is that of the
    // highlight itself.
    img.fill(Qt::transparent);
    {
      // The painter lives in its own block so that it has finished with the image before pixels
      // are read.
      QPainter p(&img);
      style::paintRowHighlight(p, QRect(0, 0, 100, 30), c.selected, c.hovered, &w);
    }
    QRgb mid = img.pixel(50, 15);
    EXPECT_NEAR(qAlpha(mid), c.alpha, 2) << c.selected << c.hovered;
    // A fully transparent pixel has no meaningful colour, so only its alpha is checked.
    if (c.alpha) {
      EXPECT_EQ(QColor::fromRgba(mid).rgb() & 0xffffff, c.rgb & 0xffffff);
    }
    // The inset edges stay clear.
    EXPECT_EQ(qAlpha(img.pixel(3, 15)), 0);
    // Columns run from 0 to 99, so 96 lies as far from the right edge as 3 does from the left.
    EXPECT_EQ(qAlpha(img.pixel(96, 15)), 0);
  }
}

}  // namespace
}  // namespace qvn
