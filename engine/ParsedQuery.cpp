/*
 * Turns the typed text into name tokens and filters. parse folds the whole text first, splitWords
 * cuts it into words at grapheme boundaries, and each word then goes to the first rule that
 * accepts it, using the tables of Formats. Application words wait until the loop is over, because
 * whether they filter or search depends on what the other words turned out to be. The character
 * iterator is the one thing kept between calls, one for each thread.
 */
#include "engine/ParsedQuery.h"

#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/Fold.h"
#include "engine/Formats.h"

namespace qvn {
namespace {

// A word as its grapheme clusters (at least one).
struct Word {
  icu::UnicodeString text;
  // "abc" has the bounds 0, 1, 2, 3 and a count of 3. While splitWords is still collecting a word,
  // the offsets refer to the whole text and the end is missing.
  std::vector<int32_t> bounds;  // start of each cluster in `text`, then text.length()

  int32_t count() const { return static_cast<int32_t>(bounds.size()) - 1; }
  // k must lie in 0 ... count() - 1. A letter with a combining mark is longer than one UTF-16 unit
  // and so does not match the bare letter.
  bool clusterIs(int32_t k, char16_t c) const {
    return bounds[k + 1] - bounds[k] == 1 && text.charAt(bounds[k]) == c;
  }
};

bool isSeparator(const icu::UnicodeString& s, int32_t start, int32_t end) {
  // A separator character carrying a combining mark forms a longer cluster and stays part of the
  // word.
  if (end - start != 1) return false;
  char16_t c = s.charAt(start);
  return c == u' ' || c == u'_' || c == u'-' || c == u',' || c == u'\t';
}

// The character (grapheme cluster) iterator of this thread; none when ICU cannot make one.
icu::BreakIterator* characterIterator() {
  // An iterator holds its text and position, so threads sharing one would disturb each other.
  // Keeping one per thread needs no lock and avoids making a new one for each query.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return it.get();
}

// Splits at the five separator characters, dropping empty words.
std::vector<Word> splitWords(const icu::UnicodeString& text) {
  std::vector<int32_t> cuts;  // cluster boundaries, 0 ... length
  if (icu::BreakIterator* it = characterIterator()) {
    it->setText(text);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) cuts.push_back(b);
  } else {
    // Without an iterator, code points stand in for clusters. The final push keeps the same form:
    // boundaries from 0 to the length, and just 0 for an empty text.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) cuts.push_back(i);
    cuts.push_back(text.length());
  }

  std::vector<Word> words;
  Word current;
  // Closes the word that ends at `end` and moves its offsets to start at 0. In "a-bc" the second
  // word has collected 2, 3 and finish(4) makes that 0, 1, 2. With nothing collected it does
  // nothing, which is how runs of separators give no empty words.
  auto finish = [&](int32_t end) {
    if (!current.bounds.empty()) {
      int32_t start = current.bounds.front();
      for (int32_t& b : current.bounds) b -= start;
      current.bounds.push_back(end - start);
      current.text = icu::UnicodeString(text, start, end - start);
      words.push_back(std::move(current));
      current = Word();
    }
  };
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    int32_t start = cuts[k], end = cuts[k + 1];
    if (isSeparator(text, start, end)) {
      finish(start);
    } else {
      current.bounds.push_back(start);
    }
  }
  // The last word has no separator behind it, so it is closed here.
  if (!cuts.empty()) finish(cuts.back());
  return words;
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string upper(const std::string& word) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
  // The root locale keeps the result independent of the user's language: "i" becomes "I" even
  // under Turkish settings. The text may grow, as "ß" becomes "SS".
  u.toUpper(icu::Locale::getRoot());
  return utf8(u);
}

// First letter of each word upper case, the rest lower case, where a word's first letter is a
// letter that follows no letter: "3d" gives "3D", "photoshop" gives "Photoshop".
std::string capitalised(const std::string& word) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
  icu::UnicodeString out;
  bool afterLetter = false;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    bool letter = u_isalpha(c);
    out.append(letter ? (afterLetter ? u_tolower(c) : u_totitle(c)) : c);
    afterLetter = letter;
  }
  return utf8(out);
}

}  // namespace

ParsedQuery ParsedQuery::parse(std::string_view raw) {
  ParsedQuery q;
  q.raw = std::string(raw);

  const std::string folded = Fold::string(raw);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(folded.data(), static_cast<int32_t>(folded.size())));

  const auto& queryExts = Formats::queryExts();
  const auto& queryExtWords = Formats::queryExtWords();
  const auto& queryKinds = Formats::queryKinds();

  // Application words in typing order, each with a pointer to its set in the queryExtWords table.
  // Nothing is copied out of the table until the loop has ended.
  std::vector<std::pair<std::string, const std::set<std::string>*>> pending;

  for (const Word& w : splitWords(text)) {
    std::string word = utf8(w.text);

    // No table is consulted here, so ".xyz" becomes a filter too. A lone "." has one cluster and
    // falls through to the rules below.
    if (w.count() >= 2 && w.clusterIs(0, u'.')) {
      std::string ext = word.substr(1);
      // The display word has to be made before the next line moves `ext` away.
      q.filterWords.push_back(upper(ext));
      q.exts.insert(std::move(ext));
      continue;
    }
    if (queryExts.count(word)) {
      q.filterWords.push_back(upper(word));
      q.exts.insert(word);
      continue;
    }
    if (auto found = queryExtWords.find(word); found != queryExtWords.end()) {
      pending.emplace_back(word, &found->second);
      continue;
    }
    if (auto found = queryKinds.find(word); found != queryKinds.end()) {
      q.cats.insert(found->second.begin(), found->second.end());
      q.filterWords.push_back(capitalised(word));
      continue;
    }

    std::string t = Fold::bytes(word);
    // Tested before the plural "s" is dropped. A logo word sets the flag and still becomes a
    // token.
    if (Fold::hasLogoWord(t)) q.logoWord = true;
    const int32_t n = w.count();
    // "reports" gives "report", while "glass" (double s) and "bus" (three clusters) stay whole.
    // The clusters are those of the word before Fold::bytes, so the last byte of `t` is checked as
    // well before it is removed.
    if (n >= 4 && w.clusterIs(n - 1, u's') && !w.clusterIs(n - 2, u's') && !t.empty() &&
        t.back() == 's')
      t.pop_back();
    q.tokens.push_back(std::move(t));
  }

  // "photoshop" alone searches for that name. With "photoshop pdf", `exts` already holds "pdf", so
  // the application's extensions are added to it and the display words are "PDF", "Photoshop". Two
  // application words alone both become filters.
  if (q.tokens.empty() && q.cats.empty() && q.exts.empty() && pending.size() == 1) {
    q.tokens.push_back(Fold::bytes(pending.front().first));
  } else {
    for (const auto& [word, exts] : pending) {
      q.exts.insert(exts->begin(), exts->end());
      q.filterWords.push_back(capitalised(word));
    }
  }
  return q;
}

}  // namespace qvn
