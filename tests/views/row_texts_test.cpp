// The texts a list's rows showed lately: a text asked for again in the same set of rows or the
// next shares its shaping; a text for another use (another font) does not; one the last two sets
// did not show is shaped anew; a long scroll through one set keeps a bounded number.
#include <gtest/gtest.h>

#include <QString>

#include "tests/support/WidgetApp.h"
#include "views/RowTexts.h"
#include "views/Style.h"

namespace qvn {
namespace {

// Shapes `text` as a row measures it before drawing it.
void measure(const ShapedText& text) { ASSERT_TRUE(text.fits(style::font(13), Qt::LeftToRight, 10000)); }

TEST(RowTexts, ATextOfThisSetOrTheLastSharesItsShapingAndOlderOnesAreShapedAnew) {
  test::widgetApp();
  RowTexts texts;
  const QString name = u"report-2026.pdf"_qs;
  measure(texts.shaped('n', name));
  // The same set, and the next: already shaped.
  EXPECT_EQ(texts.shaped('n', name).shapings(), 1);
  texts.turn();
  EXPECT_EQ(texts.shaped('n', name).shapings(), 1);
  // Drawn in another font: a text of its own.
  EXPECT_EQ(texts.shaped('s', name).shapings(), 0);
  // Asked for in the set after, it stays; two sets without it, it goes.
  texts.turn();
  EXPECT_EQ(texts.shaped('n', name).shapings(), 1);
  texts.turn();
  texts.turn();
  EXPECT_EQ(texts.shaped('n', name).shapings(), 0);
}

TEST(RowTexts, ALongScrollThroughOneSetKeepsABoundedNumberAndTheRowsInView) {
  test::widgetApp();
  RowTexts texts;
  for (int i = 0; i < 5 * RowTexts::kMostEntries; ++i) {
    const QString name = QString::number(i) + u".txt"_qs;
    texts.shaped('n', name);
    ASSERT_LE(texts.size(), 2 * RowTexts::kMostEntries);
  }
  // The last rows asked for are still there, shaped once.
  const QString last = QString::number(5 * RowTexts::kMostEntries - 1) + u".txt"_qs;
  measure(texts.shaped('n', last));
  EXPECT_EQ(texts.shaped('n', last).shapings(), 1);
}

TEST(RowTexts, ACutIsMadeOnceForItsTextAndWidthAndKeptApartFromTheWholeText) {
  test::widgetApp();
  RowTexts texts;
  const QString path = u"Documents/Reports/2026/Quarterly"_qs;
  int cuts = 0;
  auto cutAt = [&](int width) {
    return texts.cut('s', path, width, [&] {
      ++cuts;
      return u"…/2026/Quarterly"_qs;
    });
  };
  EXPECT_EQ(cutAt(120).text(), u"…/2026/Quarterly"_qs);
  texts.turn();
  cutAt(120);
  EXPECT_EQ(cuts, 1);
  // Another width is cut afresh; the whole text stays itself.
  cutAt(90);
  EXPECT_EQ(cuts, 2);
  EXPECT_EQ(texts.shaped('s', path).text(), path);
}

}  // namespace
}  // namespace qvn
