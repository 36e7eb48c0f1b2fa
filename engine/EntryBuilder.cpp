#include "engine/EntryBuilder.h"

#include <bitset>
#include <vector>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/Fold.h"
#include "engine/Formats.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

// Which two-byte sequences begin one of a set of words. A set holding a word shorter than two
// bytes cannot be screened this way: every text then passes.
class WordStarts {
 public:
  explicit WordStarts(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
      if (w.size() < 2) {
        all_ = true;
        continue;
      }
      starts_.set(key(w[0], w[1]));
    }
  }
  // False only when no word can occur in `text`.
  bool mayHold(std::string_view text) const {
    if (all_) return true;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
      if (starts_.test(key(text[i], text[i + 1]))) return true;
    return false;
  }

 private:
  static std::size_t key(char a, char b) {
    return static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8 |
           static_cast<unsigned char>(b);
  }
  std::bitset<65536> starts_;
  bool all_ = false;
};

// The application words are the folded application titles.
const WordStarts& appWords() {
  static const WordStarts starts = [] {
    std::vector<std::string> words;
    for (AppTag t : allAppTags()) words.push_back(Fold::bytes(title(t)));
    return WordStarts(words);
  }();
  return starts;
}

const WordStarts& logoWords() {
  static const WordStarts starts(Fold::logoWords());
  return starts;
}

}  // namespace

std::string_view EntryBuilder::name(std::string_view raw) { return Utf8::view(raw, nameBuf_); }

std::string_view EntryBuilder::extOf(std::string_view name) {
  // Move-assigned: an extension of up to 10 ASCII characters is held inline, so nothing is
  // allocated for it.
  extBuf_ = Formats::ext(name);
  return extBuf_;
}

bool EntryBuilder::isPackage(std::string_view name) { return Formats::isPackageName(name); }

EntryBuilder::ExtInfo EntryBuilder::info(std::string_view ext) {
  if (ext.empty()) return {0, raw(Category::other), AppTags::nameTags({}, {})};
  auto it = cache_.find(ext);
  if (it != cache_.end()) return it->second;
  ExtInfo made{Formats::internExt(ext), raw(Formats::kindOfExt(ext)), AppTags::nameTags({}, ext)};
  if (cache_.size() < kMaxCached) cache_.emplace(std::string(ext), made);
  return made;
}

const std::string& EntryBuilder::fold(std::string_view name) {
  Fold::bytesInto(name, foldBuf_);
  return foldBuf_;
}

std::uint8_t EntryBuilder::nameTags(std::string_view folded, const ExtInfo& extInfo) const {
  std::uint8_t tags = extInfo.tags;
  if (appWords().mayHold(folded)) tags |= AppTags::nameTags(folded, {});
  return tags;
}

bool EntryBuilder::hasLogoWord(std::string_view folded) const {
  return logoWords().mayHold(folded) && Fold::hasLogoWord(folded);
}

}  // namespace qvn
