// A wrapped text keeps its layout and its natural size between a layout's questions and the
// paint; after each change it measures and draws exactly as a new one made with the same
// settings does, at the width it was laid out at before the change.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <functional>

#include "tests/support/WidgetApp.h"
#include "views/Style.h"
#include "views/WrappedText.h"

namespace qvn {
namespace {

constexpr int kWidth = 120;

struct Settings {
  QString text = u"quarterly report of the northern office.pdf"_qs;
  int maxLines = 0;
  qreal size = 12;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  Qt::Alignment alignment = Qt::AlignLeft;
};

// Sets what differs from `was`.
void apply(WrappedText& w, const Settings& s, const Settings& was = {}) {
  if (s.text != was.text) w.setText(s.text);
  if (s.maxLines != was.maxLines) w.setMaxLines(s.maxLines);
  if (s.size != was.size) w.setFont(style::font(s.size));
  if (s.direction != was.direction) w.setLayoutDirection(s.direction);
  if (s.alignment != was.alignment) w.setAlignment(s.alignment);
}

QImage drawn(WrappedText& w) {
  w.resize(kWidth, w.heightForWidth(kWidth));
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  w.render(&image);
  return image;
}

struct Change {
  const char* name;
  std::function<void(Settings&)> change;
};

class WrappedTextChange : public ::testing::TestWithParam<Change> {};

TEST_P(WrappedTextChange, MeasuresAndDrawsAsANewOne) {
  test::widgetApp();
  const Settings before;
  WrappedText kept(style::font(before.size), [](const QWidget*) { return QColor(Qt::black); });
  kept.setText(before.text);
  // Laid out, measured and drawn before the change.
  kept.sizeHint();
  drawn(kept);

  Settings settings = before;
  GetParam().change(settings);
  apply(kept, settings, before);
  WrappedText fresh(style::font(settings.size), [](const QWidget*) { return QColor(Qt::black); });
  fresh.setText(settings.text);
  apply(fresh, settings, Settings{settings.text, 0, settings.size});

  // Drawn first, at the width laid out before the change.
  EXPECT_EQ(drawn(kept), drawn(fresh));
  EXPECT_EQ(kept.sizeHint(), fresh.sizeHint());
  for (int width : {kWidth, 40, 400}) {
    EXPECT_EQ(kept.lineCount(width), fresh.lineCount(width)) << width;
    EXPECT_EQ(kept.heightForWidth(width), fresh.heightForWidth(width)) << width;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WrappedTextChange,
    ::testing::Values(Change{"LongerText", [](Settings& s) { s.text += u" and the southern one as well"_qs; }},
                      Change{"ShorterText", [](Settings& s) { s.text = u"a.txt"_qs; }},
                      Change{"FewerLines", [](Settings& s) { s.maxLines = 1; }},
                      Change{"LargerFont", [](Settings& s) { s.size = 16; }},
                      Change{"RightToLeft", [](Settings& s) { s.direction = Qt::RightToLeft; }},
                      Change{"Centred", [](Settings& s) { s.alignment = Qt::AlignHCenter; }}),
    [](const ::testing::TestParamInfo<Change>& info) { return info.param.name; });

}  // namespace
}  // namespace qvn
