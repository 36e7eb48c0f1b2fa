// The headers' kept texts (views/HeaderTexts): a title is cut for the room and the font it is
// asked for now, never handed back as cut for another room or font before.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <string>

#include "tests/support/WidgetApp.h"
#include "views/HeaderTexts.h"
#include "views/Style.h"

namespace qvn {
namespace {

TEST(HeaderTexts, TitleCutForTheRoomAndFontAskedFor) {
  test::widgetApp();
  HeaderTexts texts;
  const QString title = QStringLiteral("In your recent folders");
  for (const QFont& font : {style::font(11, QFont::Bold), style::font(14, QFont::Bold), style::font(11, QFont::Bold)})
    for (int room : {400, 120, 60, 0, 120, 400}) {
      SCOPED_TRACE(std::to_string(font.pixelSize()) + " px, room " + std::to_string(room));
      const QString expected = QFontMetrics(font).elidedText(title.toUpper(), Qt::ElideRight, room);
      const HeaderTexts::Title& cut = texts.title(font, title, room);
      EXPECT_EQ(cut.shown.text(), expected);
      EXPECT_EQ(cut.width, QFontMetrics(font).horizontalAdvance(expected));
    }
  EXPECT_EQ(texts.count(QStringLiteral("12")).text(), QStringLiteral("12"));
  EXPECT_EQ(texts.count(QStringLiteral("7")).text(), QStringLiteral("7"));
}

}  // namespace
}  // namespace qvn
