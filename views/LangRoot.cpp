#include "views/LangRoot.h"

#include <QLocale>
#include <QVBoxLayout>

#include "engine/Lang.h"
#include "shell/Signals.h"

namespace qvn {

LangRoot::LangRoot(Lang& lang, Signals& observed, Factory factory, QWidget* parent)
    : QWidget(parent), lang_(lang), factory_(std::move(factory)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  connect(&observed, &Signals::languageChanged, this, [this] {
    if (lang_.ar() != builtAr_) rebuild();
  });
  rebuild();
}

void LangRoot::rebuild() {
  if (content_) {
    // The switch may come from inside the old tree (its language button): it goes once
    // control is back in the event loop.
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
    content_ = nullptr;
  }
  builtAr_ = lang_.ar();
  setLayoutDirection(builtAr_ ? Qt::RightToLeft : Qt::LeftToRight);
  // Arabic written with Latin digits: Qt has no numbering-system switch, so an Arabic locale
  // whose digits are Latin (Tunisia's: "1.234", "5 مارس 2024") stands for it.
  setLocale(builtAr_ ? QLocale(QLocale::Arabic, QLocale::Tunisia) : QLocale::system());
  content_ = factory_ ? factory_() : nullptr;
  if (!content_) content_ = new QWidget;
  layout()->addWidget(content_);
  content_->show();
  ++builds_;
  emit rebuilt();
}

}  // namespace qvn
