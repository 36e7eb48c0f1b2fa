// Texts kept with their shaping (views/ShapedText) draw the very pixels QPainter::drawText draws
// for the same text, box, flags, font, direction and pixel ratio, at the first paint and at
// every later one, and shape again when the font or the direction they are drawn with changes.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextOption>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/WidgetApp.h"
#include "views/ShapedText.h"
#include "views/Style.h"

namespace qvn {
namespace {

using Draw = std::function<void(QPainter&)>;

// What `draw` paints on a white image of 160 x 40 device-independent pixels at `dpr`.
QImage painted(qreal dpr, Qt::LayoutDirection direction, const QFont& font, const Draw& draw) {
  QImage image(QSize(160, 40) * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setLayoutDirection(direction);
  p.setFont(font);
  p.setPen(QColor(20, 30, 200));
  draw(p);
  return image;
}

const std::vector<QString>& texts() {
  static const std::vector<QString> all = {
      u"report.pdf"_qs,
      u"\u062A\u0642\u0631\u064A\u0631 report.pdf"_qs,           // Arabic before a Latin name
      u"\u2068\u2026 nested \u203A project \u203A quarterly\u2069"_qs,  // isolated crumbs, cut at the head
      u"quarterly report for the northern \u2026 cut.xlsx"_qs,
      u"PDF \u0641\u0642\u0637"_qs,
      u"a very long name that does not fit into the box it is drawn in at all"_qs,
      u"Today 12:30\u202FAM"_qs,
  };
  return all;
}

TEST(ShapedText, DrawsWhatDrawTextDraws) {
  test::widgetApp();
  const std::vector<QFont> fonts = {style::font(13, QFont::Medium), style::font(11), style::font(10, QFont::Bold)};
  const std::vector<int> flags = {
      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
      Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
      Qt::AlignVCenter | Qt::AlignRight | Qt::AlignAbsolute | Qt::TextSingleLine,
      Qt::AlignCenter,
      Qt::AlignTop | Qt::AlignLeft,
      Qt::AlignBottom | Qt::AlignHCenter | Qt::TextDontClip,
  };
  const std::vector<QRectF> boxes = {QRectF(4, 3, 120, 17), QRectF(4, 3, 120, 18), QRectF(10, 6, 40, 13),
                                     QRectF(7.5, 4.25, 91.5, 16.5)};
  // Made once: a shaping made for one pixel ratio serves the others.
  const std::vector<ShapedText> shapedTexts(texts().begin(), texts().end());
  for (qreal dpr : {1.0, 1.5, 2.0})
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
      for (const QFont& font : fonts)
        for (const ShapedText& shaped : shapedTexts) {
          const QString& text = shaped.text();
          for (int f : flags)
            for (const QRectF& box : boxes) {
              SCOPED_TRACE(text.toStdString() + " flags " + std::to_string(f) + " dpr " + std::to_string(dpr) +
                           (direction == Qt::RightToLeft ? " rtl" : " ltr") + " box " + std::to_string(box.x()) +
                           "," + std::to_string(box.height()) + " font " + std::to_string(font.pixelSize()));
              const QImage expected = painted(dpr, direction, font, [&](QPainter& p) { p.drawText(box, f, text); });
              for (int again = 0; again < 2; ++again)
                ASSERT_EQ(painted(dpr, direction, font, [&](QPainter& p) { shaped.draw(p, box, f); }), expected);
            }
          for (Qt::LayoutDirection textDirection : {Qt::LeftToRight, Qt::RightToLeft}) {
            QTextOption option(Qt::AlignCenter);
            option.setTextDirection(textDirection);
            option.setWrapMode(QTextOption::NoWrap);
            for (const QRectF& box : boxes) {
              SCOPED_TRACE(text.toStdString() + " option, dpr " + std::to_string(dpr));
              const QImage expected =
                  painted(dpr, direction, font, [&](QPainter& p) { p.drawText(box, text, option); });
              ASSERT_EQ(painted(dpr, direction, font, [&](QPainter& p) { shaped.draw(p, box, option); }), expected);
            }
          }
        }
}

// Texts the kept shaping leaves to QPainter::drawText still come out as it draws them.
TEST(ShapedText, TextsWithBreaksTabsAndOuterSpacesAsDrawTextDraws) {
  test::widgetApp();
  const QFont font = style::font(13);
  const QRectF box(4, 2, 150, 36);
  for (const QString& text : {u"two\nlines"_qs, u"a\ttab"_qs, u" leading space"_qs, u"trailing space "_qs,
                              u"\u2068trailing space \u2069"_qs, u""_qs})
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
      for (int f : {int(Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine), int(Qt::AlignLeft | Qt::TextWordWrap)}) {
        SCOPED_TRACE(text.toStdString());
        const ShapedText shaped(text);
        EXPECT_EQ(painted(1, direction, font, [&](QPainter& p) { shaped.draw(p, box, f); }),
                  painted(1, direction, font, [&](QPainter& p) { p.drawText(box, f, text); }));
      }
}

// A font of a pixel size is shaped once for devices of any density, and draws on each as
// drawText draws there; a font of a point size is shaped for each density.
TEST(ShapedText, OneShapingForEveryDensityOfAPixelSizedFont) {
  test::widgetApp();
  const QRectF box(4, 3, 120, 17);
  const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
  QFont pointSized = style::font(13);
  pointSized.setPointSizeF(9.5);
  for (const QFont& font : {style::font(13), pointSized}) {
    const ShapedText shaped(u"report.pdf"_qs);
    for (int dpi : {96, 144, 72}) {
      auto atDensity = [&](const Draw& draw) {
        QImage image(160, 40, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        draw(p);
        return image;
      };
      EXPECT_EQ(atDensity([&](QPainter& p) { shaped.draw(p, box, flags); }),
                atDensity([&](QPainter& p) { p.drawText(box, flags, shaped.text()); }))
          << dpi;
    }
    EXPECT_EQ(shaped.shapings(), font.pixelSize() > 0 ? 1 : 3);
  }
}

// Shaped once while font and direction stay; a new font or direction shapes again and draws as
// drawText draws with them, so a copy kept across a change never shows the old glyphs.
TEST(ShapedText, ShapesAgainOnlyForANewFontOrDirection) {
  test::widgetApp();
  const ShapedText shaped(u"report.pdf"_qs);
  const ShapedText copy = shaped;
  const QRectF box(4, 3, 120, 17);
  const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
  const QFont small = style::font(11), large = style::font(13, QFont::Medium);
  for (int i = 0; i < 3; ++i) painted(1, Qt::LeftToRight, small, [&](QPainter& p) { shaped.draw(p, box, flags); });
  painted(2, Qt::LeftToRight, small, [&](QPainter& p) { copy.draw(p, box, flags); });
  EXPECT_EQ(shaped.shapings(), 1);

  EXPECT_EQ(painted(1, Qt::LeftToRight, large, [&](QPainter& p) { copy.draw(p, box, flags); }),
            painted(1, Qt::LeftToRight, large, [&](QPainter& p) { p.drawText(box, flags, shaped.text()); }));
  EXPECT_EQ(shaped.shapings(), 2);
  EXPECT_EQ(painted(1, Qt::RightToLeft, large, [&](QPainter& p) { shaped.draw(p, box, flags); }),
            painted(1, Qt::RightToLeft, large, [&](QPainter& p) { p.drawText(box, flags, shaped.text()); }));
  EXPECT_EQ(shaped.shapings(), 3);
}

// Whether a text fits is what QFontMetrics::elidedText decides (it keeps a text that fits whole),
// at the widths around the text's own; measuring shapes it as it is drawn, so drawing it then
// shapes nothing again and draws as drawText draws.
TEST(ShapedText, AMeasuredFitIsElidedTextsAndItsShapingIsDrawn) {
  test::widgetApp();
  const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
  for (const QFont& font : {style::font(13, QFont::Medium), style::font(11)})
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
      for (const QString& text : {u"Quarterly report 2024.pdf"_qs, u"تقرير الربع الأول.pdf"_qs, u"x"_qs, u"ff"_qs, u"fff"_qs}) {
        SCOPED_TRACE(text.toStdString());
        const int own = QFontMetrics(font).horizontalAdvance(text);
        for (int width : {own - 1, own, own + 1}) {
          const ShapedText shaped(text);
          EXPECT_EQ(shaped.fits(font, direction, width),
                    QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width) == text)
              << width;
        }
        const ShapedText shaped(text);
        ASSERT_TRUE(shaped.fits(font, direction, own + 40));
        const QRectF box(4, 3, own + 40, 17);
        EXPECT_EQ(painted(1, direction, font, [&](QPainter& p) { shaped.draw(p, box, flags); }),
                  painted(1, direction, font, [&](QPainter& p) { p.drawText(box, flags, text); }));
        EXPECT_EQ(shaped.shapings(), 1);
      }
}

}  // namespace
}  // namespace qvn
