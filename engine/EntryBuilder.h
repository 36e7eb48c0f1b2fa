#pragma once
// Scratch state for adding many entries to a RootIndex: reused buffers for the repaired name,
// its extension and its folded bytes, and a small cache of extension -> (code, kind) so that a
// walk asks the shared extension interning (which locks) once per distinct extension rather
// than once per file. Nothing here allocates per entry once the buffers have grown. One
// builder per walk or load, used from one thread.
//
// Application tags and logo words are byte searches for a few words in every name. A name
// can only hold a word if it holds the word's first two bytes somewhere, so a table of those
// two-byte starts (built once from the words themselves) lets most names skip the searches;
// the names that pass get the full test. The tags of an extension are cached with it: an
// entry's own tags are the OR of the tags its extension gives and the tags its name's words
// give.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/RootIndex.h"

namespace qvn {

class EntryBuilder {
 public:
  struct ExtInfo {
    std::uint16_t code;  // interned extension code
    std::uint8_t cat;    // Category raw value of the extension (other when unknown)
    std::uint8_t tags;   // application tags the extension gives (own document extensions)
  };

  // `raw` with invalid UTF-8 replaced; a view of `raw` itself or of an internal buffer, valid
  // until the next call.
  std::string_view name(std::string_view raw);
  // The extension of a (repaired) name, as Formats::ext computes it, in an internal buffer
  // valid until the next call of extOf.
  std::string_view extOf(std::string_view name);
  // Whether a folder of this (repaired) name is a bundle or document package, walked as one
  // file.
  bool isPackage(std::string_view name);
  // Code and kind of an extension, interning it on first sight.
  ExtInfo info(std::string_view ext);
  // Folded bytes of a name, in an internal buffer valid until the next call of fold.
  const std::string& fold(std::string_view name);
  // AppTags::nameTags(folded, ext), with `extInfo` = info(ext) ({0, 0, 0} for a folder).
  std::uint8_t nameTags(std::string_view folded, const ExtInfo& extInfo) const;
  // Fold::hasLogoWord(folded).
  bool hasLogoWord(std::string_view folded) const;

 private:
  // Beyond this many distinct extensions the cache stops growing (hostile trees could hold
  // millions); further ones go straight to the interning.
  static constexpr std::size_t kMaxCached = 4096;

  std::string nameBuf_, extBuf_, foldBuf_;
  std::unordered_map<std::string, ExtInfo, RootIndex::StringHash, std::equal_to<>> cache_;
};

}  // namespace qvn
