/*
 * Answers icon requests for application chips from a map keyed by tag, calling a replaceable
 * lookup on the first request for a tag. The default lookup tries the file at the bundle path,
 * then a desktop entry.
 */
#include "views/ChipIcons.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include <map>
#include <string>

#include "views/DesktopEntry.h"

namespace qvn {

namespace {

struct Cache {
  ChipIcons::Lookup lookup = &ChipIcons::installedIcon;
  // An empty optional counts as an answer, which keeps a failed lookup from being repeated.
  std::map<AppTag, std::optional<QIcon>> icons;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::optional<QIcon> ChipIcons::icon(const Chip& chip) {
  if (chip.kind() != Chip::Case::tag) return std::nullopt;
  Cache& c = cache();
  const AppTag tag = chip.appTag();
  if (auto it = c.icons.find(tag); it != c.icons.end()) return it->second;
  std::optional<QIcon> found = c.lookup ? c.lookup(tag) : std::nullopt;
  c.icons.emplace(tag, found);
  return found;
}

std::optional<QIcon> ChipIcons::installedIcon(AppTag tag) {
  const QString bundle = QString::fromUtf8(bundlePath(tag).data(), static_cast<qsizetype>(bundlePath(tag).size()));
  if (!bundle.isEmpty() && QFileInfo::exists(bundle)) {
    QIcon i = QFileIconProvider().icon(QFileInfo(bundle));
    // A null icon falls through to the desktop entry instead of ending the search.
    if (!i.isNull()) return i;
  }
  std::optional<DesktopEntry> entry = DesktopEntry::findByName(std::string(title(tag)));
  if (!entry) return std::nullopt;
  return entry->loadIcon();
}

void ChipIcons::setLookup(Lookup lookup) {
  Cache& c = cache();
  c.lookup = std::move(lookup);
  // Without this, answers from the former lookup would still be returned.
  c.icons.clear();
}

}  // namespace qvn
