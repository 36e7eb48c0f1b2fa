/*
 * Turns a chip into the texts and colour its viewers show. The kind picks the branch: a category
 * takes its name, symbol and colour from the engine's functions, while the other kinds have symbol
 * and colour fixed here, with a separate table for application symbols.
 */
#include "views/ChipInfo.h"

#include <string>

#include "engine/Lang.h"
#include "views/Style.h"

namespace qvn {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString tagSymbol(AppTag t) {
  switch (t) {
    case AppTag::zelto: return QStringLiteral("pencil.and.outline");
    case AppTag::tovanix: return QStringLiteral("cube");
    case AppTag::whatsapp: return QStringLiteral("message");
    case AppTag::orlith: return QStringLiteral("eye.slash");
    case AppTag::outlook: return QStringLiteral("envelope");
    case AppTag::teams: return QStringLiteral("person.3");
  }
  // Reached by a tag without a case above, which then gets the same cube as tovanix.
  return QStringLiteral("cube");
}

}  // namespace

ChipInfo chipInfo(const Chip& chip) {
  switch (chip.kind()) {
    case Chip::Case::cat: {
      const Category c = chip.category();
      const Rgb rgb = color(c);
      return {qs(tr(en(c))), qs(symbol(c)),
              QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                               static_cast<float>(rgb.blue))};
    }
    case Chip::Case::recent: return {qs(tr("Recent folders")), QStringLiteral("clock.fill"), style::blue()};
    case Chip::Case::logos: return {qs(tr("Logos")), QStringLiteral("seal.fill"), style::orange()};
    case Chip::Case::tag: return {qs(title(chip.appTag())), tagSymbol(chip.appTag()), style::slate()};
  }
  // A kind without a case gives empty texts and an invalid colour.
  return {};
}

}  // namespace qvn
