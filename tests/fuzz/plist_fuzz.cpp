// Property lists from outside: both forms, and what the recent-documents reading does with a
// keyed archive (objects, references, data, bookmarks).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Bookmark.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)qvn::PropertyList::parseXml(bytes);
  std::optional<qvn::PropertyList> pl = qvn::PropertyList::parse(bytes);
  if (!pl) return 0;
  std::optional<qvn::KeyedArchive> archive = qvn::KeyedArchive::from(*pl);
  if (!archive) return 0;
  (void)archive->top("root");
  for (const qvn::PropertyList& object : archive->objects()) {
    if (const qvn::PropertyList::Data* d = qvn::KeyedArchive::dataOf(object)) (void)qvn::Bookmark::path(*d);
    (void)archive->resolve(object);
    (void)archive->elements(object);
    (void)archive->className(object);
    (void)archive->member(object, "NS.data");
  }
  return 0;
}
