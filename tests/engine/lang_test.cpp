// Translation table, tr/trn and the language switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/ArabicTable.h"
#include "engine/Lang.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "tests/support/ParamName.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/VisualOrder.h"

namespace qvn {
namespace {

// The search resumes two bytes past each match, so matches never overlap: "Indexing %@… %@ items"
// gives 2. Only the plain "%@" counts; a numbered directive such as "%1$@" has other characters
// between its percent sign and its "@" and adds nothing.
std::size_t countDirectives(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = s.find("%@"); at != std::string_view::npos; at = s.find("%@", at + 2)) ++n;
  return n;
}

// The size check has to come first: the subtraction is unsigned, so a tail longer than the text
// would wrap to a huge offset and substr would throw.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Puts the interface language and the user's locale in a known state and restores them.
class LangTest : public ::testing::Test {
 protected:
  // Fixes LC_ALL so that counts group the same way on every machine, 1000 as "1,000". The switch
  // to English runs with saving off so that the reset itself writes nothing, and the stored choice
  // is removed last, which also clears whatever an earlier test saved.
  void SetUp() override {
    env_.set("LC_ALL", "en_US.UTF-8");
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
    Defaults::remove("lang");
  }
  // Goes back to English without saving. A value that a test stored on purpose may still be there
  // afterwards; the next SetUp removes it.
  void TearDown() override {
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
  }
  // Switches the language for a test body without storing it. The previous no-save setting is put
  // back instead of being forced off, so a test that turned it on itself keeps it.
  static void arabic(bool on) {
    bool saved = Lang::noSave();
    Lang::setNoSave(true);
    Lang::shared().setAr(on);
    Lang::setNoSave(saved);
  }

 private:
  // As a member, this is built before SetUp and destroyed after TearDown, so it spans every change
  // that SetUp and the test body make to these variables. Tests may therefore call setenv on
  // LC_ALL directly.
  test::ScopedEnv env_{"LC_ALL", "LC_NUMERIC", "LANG"};
};

// ---- The table ----

TEST(ArabicTableTest, HasEveryKeyOnce) {
  // The row list keeps duplicates while the map holds one entry per key, so the two equal sizes
  // together prove that the keys are unique: with one key repeated, 196 rows would give a map of
  // 195. Adding or removing a row means changing both numbers, and a new first or last row changes
  // the texts checked below.
  EXPECT_EQ(ArabicTable::rows().size(), 196u);
  EXPECT_EQ(Lang::map().size(), 196u) << "a key is listed twice";
  EXPECT_EQ(std::string(ArabicTable::rows().front().english), "Search files and folders");
  EXPECT_EQ(std::string(ArabicTable::rows().back().english), "scanned %@");
}

// A translation with fewer directives than its key would drop an argument, and one with more would
// show an empty place, since tr gives nothing for a missing argument.
TEST(ArabicTableTest, ArabicTextsKeepTheirFormatDirectives) {
  for (const ArabicTable::Row& row : ArabicTable::rows()) {
    std::string_view key = row.english, value = row.arabic;
    // The "|1" and "|2" forms may name the number in words.
    if (endsWith(key, "|1") || endsWith(key, "|2")) {
      // "%@ visits|2" has one directive and its Arabic text, a single word for two visits, has
      // none: 0 <= 1 passes. The "|few" and "|many" forms cover many numbers, so they take the
      // exact comparison below.
      EXPECT_LE(countDirectives(value), countDirectives(key)) << key;
    } else {
      EXPECT_EQ(countDirectives(value), countDirectives(key)) << key;
    }
    EXPECT_FALSE(value.empty()) << key;
  }
}

// One Arabic letter is enough to pass, because names and key glyphs rightly stay as they are
// inside a translated sentence.
TEST(ArabicTableTest, EveryTextIsArabicAndKeepsProperNames) {
  const std::vector<std::string> names = {"Quarvelin", "Finder",       "OneDrive", "PowerPoint",
                                          "ZELTO",     "iCloud Drive", "macOS",    "PDF",
                                          "⌘F",        "⌘K",           "⌘P"};
  for (const ArabicTable::Row& row : ArabicTable::rows()) {
    std::string_view key = row.english, value = row.arabic;
    // Arabic letters are U+0600..U+06FF: UTF-8 lead byte 0xD8..0xDB.
    bool hasArabic = false;
    // The loop variable must be unsigned: where plain char is signed, bytes from 0x80 up are
    // negative and would never fall in the range. Continuation bytes are 0x80 to 0xBF, so a match
    // cannot come from the middle of another character.
    for (unsigned char c : value) hasArabic |= (c >= 0xD8 && c <= 0xDB);
    EXPECT_TRUE(hasArabic) << key;
    for (const std::string& name : names) {
      // A name is required in the translation only when the English key has it.
      if (key.find(name) == std::string_view::npos) continue;
      EXPECT_NE(value.find(name), std::string_view::npos) << key << " loses " << name;
    }
  }
}

TEST(ArabicTableTest, PluralFormsHaveTheirBaseKey) {
  const auto& map = Lang::map();
  for (const auto& [key, value] : map) {
    // Splits at the last bar: "%@ visits|few" gives the suffix "|few" and the base "%@ visits".
    // The bar is thereby reserved for form marks, and a key using it for anything else fails here.
    std::size_t bar = key.rfind('|');
    if (bar == std::string::npos) continue;
    std::string suffix = key.substr(bar);
    EXPECT_TRUE(suffix == "|1" || suffix == "|2" || suffix == "|few" || suffix == "|many") << key;
    EXPECT_TRUE(map.count(key.substr(0, bar))) << key;
  }
}

TEST(ArabicTableTest, GivenRows) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"%@ copies", "%@ نسخ"},
      {"%@ copies|2", "نسختان"},
      {"%@ copies|few", "%@ نسخ"},
      {"%@ copies|many", "%@ نسخة"},
      {"1 visit", "زيارة واحدة"},
      {"%@ visits", "%@ زيارات"},
      {"%@ visits|1", "زيارة واحدة"},
      {"%@ visits|2", "زيارتان"},
      {"%@ visits|few", "%@ زيارات"},
      {"%@ visits|many", "%@ زيارة"},
      {"Vector ", "متجهة"},
      {"Raster ", "نقطية"},
      {"Today", "اليوم"},
      {"Yesterday", "أمس"},
      {"just now", "الآن"},
      {"%@ items", "العناصر: %@"},
      {"Indexing %@… %@ items", "جارٍ فهرسة %@… (%@)"},
  };
  const auto& map = Lang::map();
  for (const auto& [key, arabic] : rows) {
    auto it = map.find(key);
    // This has to be an ASSERT, since the next line dereferences the iterator and the end iterator
    // must not be dereferenced.
    ASSERT_NE(it, map.end()) << key;
    EXPECT_EQ(it->second, arabic) << key;
  }
  // The absence of this form is relied on: TrnFallsBackWhenAnArabicFormIsMissing uses "%@ copies"
  // as its example of a plural with a gap.
  EXPECT_FALSE(map.count("%@ copies|1"));
}

// ---- tr ----

struct TrCase {
  bool arabic;
  std::string key;
  // Fill the directives in order. An empty list also means that the text is not read as a format
  // at all, so its percent signs stay untouched.
  std::vector<std::string> args;
  std::string expected;
};

// The LangTest base gives each case a fresh start in English; the parameter interface supplies the
// case.
class TrTest : public LangTest, public ::testing::WithParamInterface<TrCase> {};

TEST_P(TrTest, Translates) {
  const TrCase& c = GetParam();
  arabic(c.arabic);
  EXPECT_EQ(tr(c.key, c.args), c.expected);
}

// With {"12"}, "Show all %@ %@…" becomes "Show all 12 …": the second directive vanishes but the
// blank before it stays. With Arabic on, a key that is not in the table serves as its own format,
// so "Unknown %@" with "x" gives "Unknown x". Lookup takes the key exactly, including the trailing
// blank of "Vector ". Some keys occur more than once, so the index is passed along for the test
// name, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrTest,
    ::testing::Values(
        TrCase{false, "Today", {}, "Today"},
        TrCase{false, "%@ items", {"1,234"}, "1,234 items"},
        TrCase{false, "100% of %@", {}, "100% of %@"},  // no arguments: not a format
        TrCase{false, "Show all %@ %@…", {"12", "PDF"}, "Show all 12 PDF…"},
        TrCase{false, "%@ items", {"3", "extra"}, "3 items"},  // extra arguments are ignored
        TrCase{false, "Show all %@ %@…", {"12"}, "Show all 12 …"},  // missing ones give nothing
        TrCase{false, "100%% of %@", {"x"}, "100% of x"},
        TrCase{false, "%2$@ before %1$@", {"a", "b"}, "b before a"},
        TrCase{false, "50%d %@", {"x"}, "50%d x"},  // other directives stay as written
        TrCase{false, "ends in %", {"x"}, "ends in %"},
        TrCase{true, "Today", {}, "اليوم"},
        TrCase{true, "Not a key in the table", {}, "Not a key in the table"},
        TrCase{true, "Unknown %@", {"x"}, "Unknown x"},
        TrCase{true, "%@ items", {"1,234"}, "العناصر: 1,234"},
        TrCase{true, "Indexing %@… %@ items", {"Home", "5"}, "جارٍ فهرسة Home… (5)"},
        TrCase{true, "Vector ", {}, "متجهة"},
        TrCase{true, "Quit Quarvelin", {}, "إنهاء Quarvelin"}),
    [](const auto& info) { return test::paramName(info.index, {info.param.arabic ? "Arabic" : "English", info.param.key}); });

// ---- trn ----

struct TrnCase {
  bool arabic;
  // Signed, because negative counts are covered too: they take the plural in English and the
  // "many" form in Arabic.
  std::int64_t n;
  std::string expected;
};

class TrnVisitsTest : public LangTest, public ::testing::WithParamInterface<TrnCase> {};

TEST_P(TrnVisitsTest, PicksForm) {
  const TrnCase& c = GetParam();
  arabic(c.arabic);
  EXPECT_EQ(trn(c.n, "1 visit", "%@ visits"), c.expected) << c.n;
}

// The Arabic expectations follow the last two digits for positive counts: 3, 10, 103 and 110 end
// in 3 to 10 and take "few", while 11, 101, 102 and 1000 take "many". The "|1" and "|2" forms need
// the whole number to be 1 or 2, so 102 is not a dual. In English only exactly 1 is singular.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrnVisitsTest,
    ::testing::Values(TrnCase{false, 0, "0 visits"}, TrnCase{false, 1, "1 visit"},
                      TrnCase{false, 2, "2 visits"}, TrnCase{false, 3, "3 visits"},
                      TrnCase{false, 10, "10 visits"}, TrnCase{false, 11, "11 visits"},
                      TrnCase{false, 102, "102 visits"}, TrnCase{false, 103, "103 visits"},
                      TrnCase{false, -3, "-3 visits"}, TrnCase{false, 1000, "1,000 visits"},
                      TrnCase{true, 0, "0 زيارة"},      // many
                      TrnCase{true, 1, "زيارة واحدة"},  // |1
                      TrnCase{true, 2, "زيارتان"},      // |2
                      TrnCase{true, 3, "3 زيارات"},     // few
                      TrnCase{true, 5, "5 زيارات"},     // few
                      TrnCase{true, 10, "10 زيارات"},   // few
                      TrnCase{true, 11, "11 زيارة"},    // many
                      TrnCase{true, 101, "101 زيارة"},  // many (only exactly 1 takes |1)
                      TrnCase{true, 102, "102 زيارة"},  // many
                      TrnCase{true, 103, "103 زيارات"}, // few
                      TrnCase{true, 110, "110 زيارات"}, // few
                      TrnCase{true, -3, "-3 زيارة"},    // many: negative
                      TrnCase{true, -1, "-1 زيارة"},
                      TrnCase{true, 1000, "1,000 زيارة"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so -3 is written "minus3".
      std::string n = std::to_string(info.param.n);
      if (n[0] == '-') n = "minus" + n.substr(1);
      return test::paramName(info.index, {info.param.arabic ? "Arabic" : "English", n});
    });

TEST_F(LangTest, TrnFallsBackWhenAnArabicFormIsMissing) {
  arabic(true);
  // "%@ copies" has no "|1" form: one copy is the singular text through tr.
  EXPECT_EQ(trn(1, "1 copy", "%@ copies"), "1 copy");
  // The forms that do exist are still used despite the gap: 2 takes "|2", 4 takes "|few" and 40
  // takes "|many".
  EXPECT_EQ(trn(2, "1 copy", "%@ copies"), "نسختان");
  EXPECT_EQ(trn(4, "1 copy", "%@ copies"), "4 نسخ");
  EXPECT_EQ(trn(40, "1 copy", "%@ copies"), "40 نسخة");
  // A plural text with no Arabic forms at all.
  EXPECT_EQ(trn(5, "1 file", "%@ files"), "5 files");
  // With neither text in the table, the English wording comes back even while Arabic is on.
  EXPECT_EQ(trn(1, "1 file", "%@ files"), "1 file");
}

// The locale changes twice within one test, so the grouping has to be looked up anew after a
// change: a separator remembered from the German calls would turn -12,345 into -12.345.
TEST_F(LangTest, CountsFollowTheUsersNumberLocale) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(trn(1234567, "1 visit", "%@ visits"), "1.234.567 visits");
  EXPECT_EQ(countText(1000), "1.000");
  setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(countText(-12345), "-12,345");
  EXPECT_EQ(countText(999), "999");
}

// Every count the interface shows with a noun goes through the plural forms: never "1 items".
struct CountCase {
  // Used unchanged as the test name, so it must be unique within the suite and free of blanks and
  // punctuation.
  const char* name;
  bool arabic;
  // A function instead of a pair of keys, so that itemCount and direct trn calls fit the same
  // table.
  std::function<std::string(std::int64_t)> text;
  std::vector<std::pair<std::int64_t, std::string>> expected;
};

class CountTexts : public LangTest, public ::testing::WithParamInterface<CountCase> {};

// One case checks several counts; the streamed number tells which of them failed.
TEST_P(CountTexts, TakeThePluralForms) {
  arabic(GetParam().arabic);
  for (const auto& [n, expected] : GetParam().expected) EXPECT_EQ(GetParam().text(n), expected) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountTexts,
    ::testing::Values(
        CountCase{"ItemsEnglish", false, itemCount,
                  {{0, "0 items"}, {1, "1 item"}, {2, "2 items"}, {11, "11 items"}, {1000, "1,000 items"}}},
        CountCase{"ItemsArabic", true, itemCount,
                  {{0, "0 عنصر"}, {1, "عنصر واحد"}, {2, "عنصران"}, {5, "5 عناصر"}, {11, "11 عنصر"},
                   {1000, "1,000 عنصر"}}},
        CountCase{"IndexedEnglish", false, [](std::int64_t n) { return trn(n, "1 item indexed", "%@ items indexed"); },
                  {{1, "1 item indexed"}, {2, "2 items indexed"}}},
        CountCase{"IndexedArabic", true, [](std::int64_t n) { return trn(n, "1 item indexed", "%@ items indexed"); },
                  {{1, "عنصر واحد مفهرس"}, {2, "العناصر المفهرسة: 2"}}},
        CountCase{"WelcomeEnglish", false,
                  [](std::int64_t n) {
                    return trn(n, "Type to search 1 file or folder", "Type to search %@ files and folders");
                  },
                  {{1, "Type to search 1 file or folder"}, {3, "Type to search 3 files and folders"}}},
        CountCase{"WelcomeArabic", true,
                  [](std::int64_t n) {
                    return trn(n, "Type to search 1 file or folder", "Type to search %@ files and folders");
                  },
                  {{1, "اكتب للبحث في ملف أو مجلد واحد"}, {3, "اكتب للبحث في 3 من الملفات والمجلدات"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Mixed directions inside Arabic sentences ----

// The shortcuts an English text names ("⌘P", "⌘,", "⇧⌘Space"): from a key glyph up to a blank
// or a closing bracket; a glyph standing alone ("Hold ⌘ and drag") is none.
std::vector<std::string> shortcutsIn(std::string_view text) {
  // Each glyph takes several bytes in UTF-8, so glyphs are searched for as strings and not as
  // single characters.
  static const std::vector<std::string> glyphs = {"⌘", "⇧", "⌥", "⌃"};
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // npos is the largest size_t, so taking the minimum keeps the earliest glyph found and leaves
    // npos when no glyph remains, which ends the loop.
    std::size_t start = std::string_view::npos;
    for (const std::string& g : glyphs) start = std::min(start, text.find(g, at));
    if (start == std::string_view::npos) break;
    std::size_t end = start;
    while (end < text.size() && text[end] != ' ' && text[end] != ')') ++end;
    std::string token(text.substr(start, end - start));
    bool alone = false;
    // A token equal to one glyph is a key named by itself. In "Hold ⌘ and drag" the token ends at
    // the blank, is just "⌘" and is dropped.
    for (const std::string& g : glyphs) alone |= token == g;
    if (!alone) out.push_back(token);
    // Continuing after the whole token keeps a combination in one piece: "⇧⌘Space" is collected
    // once, not again from its second glyph. The token holds at least a glyph, so the position
    // always advances.
    at = end;
  }
  return out;
}

// The keys as a table of Linux key words would write them ("Ctrl+P").
std::string inWords(std::string text) {
  // Glyphs are replaced where they stand, so the order of the keys is kept: "⇧⌘Space" becomes
  // "Shift+Ctrl+Space". No key word contains a glyph, so the inner loop ends. The length replaced
  // is the glyph's size in bytes, not one character.
  for (auto [glyph, word] : {std::pair{"⇧", "Shift+"}, {"⌥", "Alt+"}, {"⌃", "Super+"}, {"⌘", "Ctrl+"}})
    for (std::size_t at = text.find(glyph); at != std::string::npos; at = text.find(glyph, at))
      text.replace(at, std::string_view(glyph).size(), word);
  return text;
}

// A shortcut inside an Arabic sentence shows in its own order ("(Ctrl+,)", not "(,+Ctrl)"): those
// the texts name and those filled in (the main hot key's title), written with the design's glyphs
// or in key words.
TEST_F(LangTest, ShortcutsInArabicSentencesKeepTheirKeyOrder) {
  arabic(true);
  struct Shown {
    std::string key;
    std::vector<std::string> args;
    // The piece that must appear unbroken, in this order, once the sentence is laid out.
    std::string shortcut;
  };
  std::vector<Shown> shown;
  // As the texts show them: with the glyphs, or in this platform's key words.
  for (const ArabicTable::Row& row : ArabicTable::rows())
    for (const std::string& glyphs : shortcutsIn(row.english)) {
      const std::string text = tr(row.english);
      // Both spellings are tried because the translated text may hold either one; only a spelling
      // found in it is collected.
      for (const std::string& shortcut : {glyphs, inWords(glyphs)})
        if (text.find(shortcut) != std::string::npos) shown.push_back({row.english, {}, shortcut});
    }
  // Keeps the test from passing on an almost empty list. The entries with a filled-in hot key are
  // added afterwards, so they don't count towards the four.
  ASSERT_GE(shown.size(), 4u);
  for (const char* key : {"⌘F in Finder, or %@ anywhere, opens this window.", "%@ · ⌘F in Finder",
                          "Another app already uses %@. Pick a different one."})
    shown.push_back({key, {"⇧⌘Space"}, "⇧⌘Space"});
  for (const Shown& s : shown) {
    const std::string text = tr(s.key, s.args);
    EXPECT_NE(test::visualOrder(text).find(s.shortcut), std::string::npos) << s.key << " shows as "
                                                                          << test::visualOrder(text);
    // The words are swapped in after tr has built the sentence, so whatever keeps the glyphs in
    // order must hold for the longer key words as well. A shortcut already in words passes through
    // inWords unchanged.
    const std::string words = inWords(text);
    EXPECT_NE(test::visualOrder(words).find(inWords(s.shortcut)), std::string::npos)
        << s.key << " shows as " << test::visualOrder(words);
  }
}

struct IslandCase {
  const char* name;
  std::string text;  // between Arabic words
};

class LeftToRightIslands : public LangTest, public ::testing::WithParamInterface<IslandCase> {};

// Keys and pixel sizes put into an Arabic sentence keep their order; English texts are left as
// they are.
TEST_P(LeftToRightIslands, KeepTheirOrderAmongArabicWords) {
  const std::string& text = GetParam().text;
  // Must run before Arabic is switched on: SetUp leaves English active, where the text has to come
  // back byte for byte.
  EXPECT_EQ(leftToRight(text), text);
  arabic(true);
  // Arabic words and brackets on both sides are the hard case, because signs and blanks without a
  // direction of their own take it from what surrounds them.
  const std::string sentence = "اضغط (" + leftToRight(text) + ") للبحث";
  EXPECT_NE(test::visualOrder(sentence).find(text), std::string::npos) << test::visualOrder(sentence);
}

// Left to the direction of the sentence, "800 × 600" would show as "600 × 800", since the blanks
// and the sign between the numbers would run from right to left.
INSTANTIATE_TEST_SUITE_P(Cases, LeftToRightIslands,
                         ::testing::Values(IslandCase{"GlyphAndDigit", "⌘1"}, IslandCase{"KeyWords", "Ctrl+,"},
                                           IslandCase{"PixelSize", "800 × 600"},
                                           IslandCase{"HotKey", "Shift+Ctrl+Space"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Latin place name inside an Arabic sentence keeps the words and numbers around it in the
// sentence's order: "Indexing Work… 3 items" reads with the count after the name.
TEST_F(LangTest, ANameInAnArabicSentenceKeepsTheSentencesOrder) {
  EXPECT_EQ(isolatedName("Work"), "Work");
  arabic(true);
  const std::string shown = test::visualOrder(tr("Indexing %@… %@", {isolatedName("Work"), itemCount(3)}));
  // Read from the right: the name first, then the count.
  ASSERT_NE(shown.find("Work"), std::string::npos);
  // Both positions must be real before they are compared: npos is larger than any position and
  // could let the comparison below pass with the name missing.
  ASSERT_NE(shown.find('3'), std::string::npos);
  // The visual string runs from left to right on screen, so in a sentence read from the right the
  // later item has the smaller position.
  EXPECT_LT(shown.find('3'), shown.find("Work")) << shown;
}

// ---- The language switch ----

TEST_F(LangTest, SwitchSavesAndPostsOncePerChange) {
  int posts = 0;
  // The callback captures the local counter by reference, so it has to be removed before the test
  // returns; a later language change would otherwise write to a dead variable.
  std::uint64_t token = Notify::observe(kLanguageChangedNotification, [&] { ++posts; });
  Lang& lang = Lang::shared();

  lang.setAr(false);  // already English: nothing happens
  EXPECT_EQ(posts, 0);
  // SetUp removed the value and setting the current language again must not write one, so it is
  // still absent.
  EXPECT_FALSE(Defaults::string("lang"));

  lang.setAr(true);
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(lang.ar());
  EXPECT_TRUE(Lang::isAr());
  Defaults::reload();  // the value is on disk, not only in memory
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));

  // Setting the same language again is no change, so the count stays at 1.
  lang.setAr(true);
  EXPECT_EQ(posts, 1);

  lang.setAr(false);
  EXPECT_EQ(posts, 2);
  EXPECT_FALSE(Lang::isAr());
  Defaults::reload();
  // Switching back stores "en" instead of removing the value. The difference matters at the next
  // start, where a stored "en" wins over an Arabic system language.
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("en"));
  Notify::remove(token);
}

TEST_F(LangTest, NoSaveStillPostsButLeavesTheDefault) {
  int posts = 0;
  std::uint64_t token = Notify::observe(kLanguageChangedNotification, [&] { ++posts; });
  // Set here because SetUp leaves saving on. Unlike the fixture's own resets, these switches run
  // with an observer registered, which shows that the flag holds back the saving and not the
  // notification.
  Lang::setNoSave(true);
  Lang::shared().setAr(true);
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(Lang::isAr());
  EXPECT_EQ(tr("Today"), "اليوم");
  Lang::shared().setAr(false);
  EXPECT_EQ(posts, 2);
  // Reloading first makes the check below read what was stored and not just the values in memory.
  Defaults::reload();
  EXPECT_FALSE(Defaults::string("lang"));
  // The flag is static and outlives the test object, so it is cleared again.
  Lang::setNoSave(false);
  Notify::remove(token);
}

TEST_F(LangTest, ObserverSeesTheNewLanguage) {
  // Records the language as seen from inside the callback. If the notification were posted before
  // the new value was set, the list would be {false, true} instead of {true, false}.
  std::vector<bool> seen;
  std::uint64_t token =
      Notify::observe(kLanguageChangedNotification, [&] { seen.push_back(Lang::isAr()); });
  Lang::shared().setAr(true);
  Lang::shared().setAr(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  Notify::remove(token);
}

// ---- The starting language ----

struct StartCase {
  const char* name;
  std::optional<std::string> stored;  // the "lang" default, absent when empty
  // For this and the other variables, nullptr leaves the variable unset and "" sets it to the
  // empty text; the cases cover both.
  const char* language;               // LANGUAGE
  const char* lang;                   // LANG
  const char* lcAll;                  // LC_ALL
  bool arabic;
  // Last and with a default, so that cases without it can leave it out.
  const char* lcMessages = nullptr;   // LC_MESSAGES
};

// Clears the language variables on top of the LangTest setup, so that each case sees only what it
// sets itself.
class StartTest : public LangTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  void SetUp() override {
    // The base must run first because it sets LC_ALL. Run after the loop, it would leave LC_ALL at
    // en_US and override the LANG of the cases. The value saved below for LC_ALL is therefore the
    // fixture's; the one from outside is left to env_.
    LangTest::SetUp();
    for (const char* var : kVars) {
      const char* v = std::getenv(var);
      // Copied into a string at once, since the pointer from getenv may become invalid when the
      // environment changes. An unset variable is kept as nullopt, apart from an empty one.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(var);
    }
  }
  void TearDown() override {
    // saved_ was filled in the order of kVars, so the same index pairs a variable with its old
    // value. Those that were absent are unset again, not set to empty.
    for (std::size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i])
        setenv(kVars[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kVars[i]);
    }
    // The base TearDown leaves stored values alone, so the case's own choice is removed here.
    Defaults::remove("lang");
    LangTest::TearDown();
  }
  static void put(const char* var, const char* value) {
    if (value) setenv(var, value, 1);
  }
  static constexpr const char* kVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_P(StartTest, ChoosesLanguage) {
  const StartCase& c = GetParam();
  // Stored only when the case gives a value, so the others really start without a choice.
  if (c.stored) Defaults::set("lang", *c.stored);
  put("LANGUAGE", c.language);
  put("LANG", c.lang);
  put("LC_ALL", c.lcAll);
  put("LC_MESSAGES", c.lcMessages);
  // Asks for the starting choice directly: the shared instance already exists by now, created in
  // SetUp, and would not show what the environment set here leads to.
  EXPECT_EQ(Lang::initialAr(), c.arabic);
  // Choosing reads only: nothing is stored.
  EXPECT_EQ(Defaults::string("lang"), c.stored);
}

// The cases give this order: a stored value decides alone, and anything but exactly "ar" means
// English. Next comes the first non-empty item of LANGUAGE, so "en_US:ar" is English even with an
// Arabic LANG, and "::ar_SA:" is Arabic. Without one, a non-empty LC_ALL or LC_MESSAGES goes
// before LANG, and with nothing set the answer is English.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTest,
    ::testing::Values(
        StartCase{"StoredArabic", "ar", nullptr, "en_US.UTF-8", nullptr, true},
        StartCase{"StoredEnglishWinsOverSystem", "en", "ar_SA", "ar_EG.UTF-8", nullptr, false},
        StartCase{"StoredOtherValueMeansEnglish", "fr", "ar", "ar_EG.UTF-8", nullptr, false},
        StartCase{"StoredIsCaseSensitive", "AR", nullptr, nullptr, nullptr, false},
        StartCase{"LanguageListFirstArabic", std::nullopt, "ar_SA:en_US", "en_US.UTF-8", nullptr,
                  true},
        StartCase{"LanguageListArabicSecond", std::nullopt, "en_US:ar", "ar_EG.UTF-8", nullptr,
                  false},
        StartCase{"LangArabic", std::nullopt, nullptr, "ar_EG.UTF-8", nullptr, true},
        StartCase{"LcAllBeforeLang", std::nullopt, nullptr, "ar_EG.UTF-8", "en_GB.UTF-8", false},
        StartCase{"LcAllArabic", std::nullopt, nullptr, "C", "ar", true},
        StartCase{"NoPreferredLanguage", std::nullopt, nullptr, nullptr, nullptr, false},
        StartCase{"CLocale", std::nullopt, nullptr, "C.UTF-8", nullptr, false},
        // A variable set to the empty text counts as unset.
        StartCase{"EmptyLcAllFallsToLang", std::nullopt, nullptr, "ar_EG.UTF-8", "", true},
        StartCase{"EmptyLanguageListFallsToLang", std::nullopt, "", "ar_EG.UTF-8", nullptr, true},
        StartCase{"EmptyItemsOfTheLanguageListAreSkipped", std::nullopt, "::ar_SA:", "en_US.UTF-8",
                  nullptr, true},
        StartCase{"LcMessagesBeforeLang", std::nullopt, nullptr, "en_US.UTF-8", nullptr, true,
                  "ar_EG.UTF-8"},
        StartCase{"EmptyLcMessagesFallsToLang", std::nullopt, nullptr, "ar_EG.UTF-8", "", true, ""},
        StartCase{"EveryVariableEmpty", std::nullopt, "", "", "", false, ""}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A boolean under "lang" does not read as a string, so LANG decides and the result is Arabic. A
// string of another value, such as "fr", would instead count as a choice and give English.
TEST_F(StartTest, StoredValueOfTheWrongTypeCountsAsAbsent) {
  Defaults::set("lang", true);
  setenv("LANG", "ar_EG.UTF-8", 1);
  EXPECT_TRUE(Lang::initialAr());
}

}  // namespace
}  // namespace qvn
