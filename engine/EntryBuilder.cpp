#include "engine/EntryBuilder.h"

#include "engine/Category.h"
#include "engine/Fold.h"
#include "engine/Formats.h"
#include "engine/Utf8.h"

namespace qvn {

std::string_view EntryBuilder::name(std::string_view raw) { return Utf8::view(raw, nameBuf_); }

std::string_view EntryBuilder::extOf(std::string_view name) {
  // Move-assigned: an extension of up to 10 ASCII characters is held inline, so nothing is
  // allocated for it.
  extBuf_ = Formats::ext(name);
  return extBuf_;
}

bool EntryBuilder::isPackage(std::string_view name) { return Formats::isPackageName(name); }

EntryBuilder::ExtInfo EntryBuilder::info(std::string_view ext) {
  if (ext.empty()) return {0, raw(Category::other)};
  auto it = cache_.find(ext);
  if (it != cache_.end()) return it->second;
  ExtInfo made{Formats::internExt(ext), raw(Formats::kindOfExt(ext))};
  if (cache_.size() < kMaxCached) cache_.emplace(std::string(ext), made);
  return made;
}

const std::string& EntryBuilder::fold(std::string_view name) {
  Fold::bytesInto(name, foldBuf_);
  return foldBuf_;
}

}  // namespace qvn
