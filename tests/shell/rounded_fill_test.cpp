// A rounded fill painted as far as a region asks draws, in that region, what the whole shape
// draws there: over other drawing and over a cleared ground, at pixel ratios 1 and 2, for
// rectangles inside, across the edge, in a corner and across the whole width.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <cstdlib>

#include "shell/RoundedFill.h"
#include "tests/support/WidgetApp.h"

namespace qvn {
namespace {

constexpr qreal kRadius = 12;
const QRect kBounds(0, 0, 200, 120);
const QColor kFill(236, 236, 236, 242);
const QColor kEdge(20, 20, 20, 40);

void shape(QPainter& p) {
  p.setPen(QPen(kEdge, 1));
  p.setBrush(kFill);
  p.drawRoundedRect(QRectF(kBounds).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

QImage ground(qreal ratio, const QColor& under) {
  QImage image((QSizeF(kBounds.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(under);
  return image;
}

// The largest difference of one channel of one pixel.
int largestDifference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return most;
}

struct Case {
  const char* name;
  qreal ratio;
  RoundedFill::Ground ground;
};

class RoundedFillRegion : public ::testing::TestWithParam<Case> {};

TEST_P(RoundedFillRegion, DrawsWhatTheWholeShapeDrawsThere) {
  test::widgetApp();
  const Case& c = GetParam();
  const QColor under = c.ground == RoundedFill::Ground::cleared ? QColor(Qt::transparent) : QColor(90, 120, 200);
  QRegion region;
  region += QRect(60, 40, 50, 30);   // inside
  region += QRect(0, 50, 30, 20);    // across the left edge
  region += QRect(180, 100, 20, 20); // the bottom right corner
  region += QRect(0, 80, 200, 12);   // the whole width

  QImage drawn = ground(c.ratio, under);
  {
    QPainter p(&drawn);
    RoundedFill fill;
    fill.paint(p, region, kBounds, kRadius, 1, kFill, kEdge.rgba(), shape, c.ground);
  }
  QImage whole = ground(c.ratio, under);
  {
    QPainter p(&whole);
    p.setClipRegion(region);
    p.setRenderHint(QPainter::Antialiasing);
    shape(p);
  }
  EXPECT_LE(largestDifference(drawn, whole), 2);
  // Outside the region nothing is drawn.
  const QImage untouched = ground(c.ratio, under);
  for (QPoint at : {QPoint(100, 10), QPoint(150, 60), QPoint(5, 5)})
    EXPECT_EQ(drawn.pixel((QPointF(at) * c.ratio).toPoint()), untouched.pixel((QPointF(at) * c.ratio).toPoint()));
}

INSTANTIATE_TEST_SUITE_P(Grounds, RoundedFillRegion,
                         ::testing::Values(Case{"OverDrawing", 1, RoundedFill::Ground::blended},
                                           Case{"OverDrawingAtTwo", 2, RoundedFill::Ground::blended},
                                           Case{"OverClearedGround", 1, RoundedFill::Ground::cleared},
                                           Case{"OverClearedGroundAtTwo", 2, RoundedFill::Ground::cleared}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace qvn
