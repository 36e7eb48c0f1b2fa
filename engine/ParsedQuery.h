#pragma once
// The search text taken apart: name tokens, kinds and extension filters with their display
// words, and whether a logo word was typed.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Category.h"

namespace qvn {

struct ParsedQuery {
  // The text exactly as passed in, not folded.
  std::string raw;
  // Folded name tokens (UTF-8 bytes, Fold::bytes form) in typing order; each is matched as a
  // plain byte substring.
  std::vector<std::string> tokens;
  // Kinds named by kind words ("photos", "fonts" ...).
  std::set<Category> cats;
  // Extension filters: lower case, without the leading dot.
  std::set<std::string> exts;
  // Display words of the recognised filters, one chip-bar pill each: those of extensions and
  // kind words in typing order, then those of the application words; may repeat.
  std::vector<std::string> filterWords;
  // At least one name token contained a logo word.
  bool logoWord = false;

  // Parses any text; never fails. A default-constructed value is the empty query, which is
  // also what an empty text or one made only of separators gives (with `raw` kept).
  //
  // Words are split at space, "_", "-", "," and tab (nothing else). Each word, folded, is the
  // first that fits of: ".ext" (2+ characters) -> extension; a known query extension ("pdf")
  // -> extension; an application word ("photoshop") -> put aside; a kind word ("photos") ->
  // kinds; anything else -> name token, with a trailing plural "s" dropped from words of 4+
  // characters not ending in "ss". The words put aside become extension filters, or the only
  // token when nothing else was typed. Safe on any thread.
  static ParsedQuery parse(std::string_view raw);
};

}  // namespace qvn
