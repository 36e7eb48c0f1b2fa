/*
 * Splits a complex control into bands, has the base style paint each into its own pixmap and puts
 * the pixmaps back in place on the real painter. A scroll bar's pixmaps stay in mutable members
 * beside a record of what they were drawn from, and an equal record on a later call reuses them.
 * Only one record is held, so differing bars sharing a style would keep replacing each other's
 * bands.
 */
#include "views/BandedStyle.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionComplex>

#include <optional>

#include "shell/BandedPaint.h"
#include "shell/Picture.h"

namespace qvn {

// QWidget::setStyle() takes no ownership, so the parent link is what deletes the style with its
// owner.
BandedStyle::BandedStyle(QObject* owner) { setParent(owner); }

void BandedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (!painter || !option || option->rect.isEmpty())
    return QProxyStyle::drawComplexControl(control, option, painter, widget);
  // Each band is drawn on a picture of its own size: the style sets clips of its own, so only
  // the picture's bounds keep its drawing to the band.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  const std::vector<QRect> bands = BandedPaint::bandsOf(option->rect, ratio);
  std::optional<Look> look;
  // Sliders use this option type too, hence the check of the control; without a look, nothing is
  // reused or kept.
  if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option); bar && control == CC_ScrollBar)
    look = Look{option->rect.size(),
                ratio,
                static_cast<int>(option->state),
                static_cast<int>(bar->activeSubControls),
                static_cast<int>(bar->subControls),
                static_cast<int>(option->direction),
                static_cast<int>(bar->orientation),
                static_cast<int>(painter->renderHints()),
                bar->minimum == bar->maximum,
                bar->sliderValue == bar->minimum,
                bar->sliderValue == bar->maximum,
                option->palette.cacheKey(),
                subControlRect(control, option, SC_ScrollBarSlider, widget)};
  // The counts must match because the loop indexes keptBands_ by the positions in bands.
  if (look && *look == keptLook_ && keptBands_.size() == bands.size()) {
    for (std::size_t i = 0; i < bands.size(); ++i) painter->drawPixmap(bands[i].topLeft(), keptBands_[i]);
    return;
  }
  std::vector<QPixmap> drawn;
  for (const QRect& part : bands) {
    drawn.push_back(drawnPicture(part.size(), ratio, [&](QPainter& q) {
      q.setRenderHints(painter->renderHints());
      q.setFont(painter->font());
      q.setPen(painter->pen());
      q.setBrush(painter->brush());
      q.setBackground(painter->background());
      q.setLayoutDirection(painter->layoutDirection());
      // The option keeps its own coordinates: for a band starting at y = 300, the shift by -300
      // brings that line to the picture's top.
      q.translate(-part.topLeft());
      QProxyStyle::drawComplexControl(control, option, &q, widget);
    }));
    painter->drawPixmap(part.topLeft(), drawn.back());
  }
  if (look) {
    keptLook_ = *look;
    keptBands_ = std::move(drawn);
  }
}

}  // namespace qvn
