// The small badges of result rows and previews: the FormatBadge label and its minimum width,
// the TickPill minimum width, the Pill growing with its text, and what they paint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>

#include <algorithm>
#include <string>

#include "tests/support/WidgetApp.h"
#include "views/FormatBadge.h"
#include "views/Pill.h"
#include "views/Style.h"
#include "views/TickPill.h"

namespace qvn {
namespace {

struct LabelCase {
  const char* name;
  const char* ext;
  const char* label;
};

class FormatBadgeLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(FormatBadgeLabel, ExtensionUpperCasedOrFile) {
  test::widgetApp();
  FormatBadge badge(GetParam().ext, Category::other);
  EXPECT_EQ(badge.text(), QString::fromUtf8(GetParam().label));
}

INSTANTIATE_TEST_SUITE_P(Extensions, FormatBadgeLabel,
                         ::testing::Values(LabelCase{"Empty", "", "FILE"}, LabelCase{"Psd", "psd", "PSD"},
                                           LabelCase{"Digits", "mp4", "MP4"},
                                           LabelCase{"Long", "sketchbook", "SKETCHBOOK"},
                                           LabelCase{"NonAscii", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatBadgeSize, AtLeast38WideAndWiderForALongLabel) {
  test::widgetApp();
  FormatBadge shortOne("ai", Category::vector);
  FormatBadge longOne("photoslibrary", Category::other);
  EXPECT_EQ(shortOne.sizeHint().width(), FormatBadge::kMinWidth);
  EXPECT_GT(longOne.sizeHint().width(), FormatBadge::kMinWidth);
  shortOne.setFormat("", Category::other);
  EXPECT_EQ(shortOne.text(), "FILE");
  EXPECT_EQ(shortOne.category(), Category::other);
}

TEST(FormatBadgePaint, OutlineAndTextInTheKindsColourWithoutFill) {
  test::widgetApp();
  FormatBadge badge("pdf", Category::pdf);
  badge.resize(badge.sizeHint());
  QImage img = test::paintedAlone(badge);
  const qreal dpr = img.devicePixelRatio();
  // The middle of the left edge carries the outline; the space between outline and text none.
  const QColor edge = img.pixelColor(0, qRound(badge.height() / 2 * dpr));
  const QColor inside = img.pixelColor(qRound(3 * dpr), qRound(badge.height() / 2 * dpr));
  EXPECT_GT(edge.alpha(), 0);
  EXPECT_GT(edge.red(), edge.blue()) << "the PDF red";
  EXPECT_EQ(inside.alpha(), 0);
}

TEST(TickPillSize, AShortTextStays62WideALongOneWidens) {
  test::widgetApp();
  TickPill shortOne("PDF", Qt::red);
  TickPill longOne("A much longer mark than sixty-two", Qt::red);
  EXPECT_EQ(shortOne.sizeHint().width(), TickPill::kMinWidth);
  EXPECT_GT(longOne.sizeHint().width(), TickPill::kMinWidth);
}

TEST(PillSize, GrowsWithItsTextAndTintsItsGround) {
  test::widgetApp();
  Pill pill("Folder", QColor(41, 143, 219));
  const int before = pill.sizeHint().width();
  pill.setText("Folder with a long name");
  EXPECT_GT(pill.sizeHint().width(), before);
  pill.resize(pill.sizeHint());
  QImage img = test::paintedAlone(pill);
  const qreal dpr = img.devicePixelRatio();
  // A corner-free spot of the ground, left of the text: the colour at about 16 %.
  const QColor ground = img.pixelColor(qRound(3 * dpr), qRound(pill.height() / 2 * dpr));
  EXPECT_NEAR(ground.alphaF(), 0.16, 0.02);
  EXPECT_NEAR(ground.blue(), 219, 3);
}

// The badges' sizes follow the application's font: a label measured in one face is measured
// again in another, never taken from the first.
TEST(BadgeSizes, FollowAChangeOfTheApplicationFont) {
  test::widgetApp();
  const QFont saved = QApplication::font();
  const QString label = QStringLiteral("12 copies WWW");
  for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans"}) {
    QFont f = saved;
    f.setFamily(QString::fromLatin1(family));
    QApplication::setFont(f);
    SCOPED_TRACE(family);
    const int advance = QFontMetrics(Pill::textFont()).horizontalAdvance(label);
    EXPECT_EQ(Pill::sizeFor(label).width(), advance + 12);
    EXPECT_EQ(TickPill::sizeFor(label).width(), std::max(TickPill::kMinWidth, 10 + 3 + advance + 12));
    const QString format = QStringLiteral("SKETCHBOOK");
    EXPECT_EQ(FormatBadge::sizeFor(format).width(),
              std::max(FormatBadge::kMinWidth,
                       QFontMetrics(style::font(10, QFont::Bold)).horizontalAdvance(format) + 12));
  }
  QApplication::setFont(saved);
}

}  // namespace
}  // namespace qvn
