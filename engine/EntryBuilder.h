#pragma once
// Scratch state for adding many entries to a RootIndex: reused buffers for the repaired name,
// its extension and its folded bytes, and a small cache of extension -> (code, kind) so that a
// walk asks the shared extension interning (which locks) once per distinct extension rather
// than once per file. Nothing here allocates per entry once the buffers have grown. One
// builder per walk or load, used from one thread.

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

 private:
  // Beyond this many distinct extensions the cache stops growing (hostile trees could hold
  // millions); further ones go straight to the interning.
  static constexpr std::size_t kMaxCached = 4096;

  std::string nameBuf_, extBuf_, foldBuf_;
  std::unordered_map<std::string, ExtInfo, RootIndex::StringHash, std::equal_to<>> cache_;
};

}  // namespace qvn
