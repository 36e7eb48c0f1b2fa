#include "engine/EntryBuilder.h"

#include "engine/Category.h"
#include "engine/Fold.h"
#include "engine/Formats.h"
#include "engine/Utf8.h"

namespace qvn {

namespace {

constexpr std::size_t kMaxExtLength = 10;

}  // namespace

std::string_view EntryBuilder::name(std::string_view raw) { return Utf8::view(raw, nameBuf_); }

std::string_view EntryBuilder::extOf(std::string_view name) {
  // Plain ASCII names without a carriage return: one character per byte, so the rule is
  // applied on bytes here. Anything else goes through Formats::ext, which counts characters as
  // the user perceives them.
  bool plain = true;
  for (unsigned char c : name) {
    if (c >= 0x80 || c == '\r') {
      plain = false;
      break;
    }
  }
  if (!plain) {
    extBuf_ = Formats::ext(name);
    return extBuf_;
  }
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::size_t length = name.size() - dot - 1;
  if (length == 0 || length > kMaxExtLength) return {};
  extBuf_.assign(name.substr(dot + 1));
  for (char& c : extBuf_)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extBuf_;
}

bool EntryBuilder::isPackageExt(std::string_view ext) {
  if (ext.empty()) return false;
  keyBuf_.assign(ext);
  return Formats::packageExts().count(keyBuf_) != 0;
}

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
