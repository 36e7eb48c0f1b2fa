/*
 * Feeds typed search text to ParsedQuery::parse() and checks how it is divided into tokens, kind
 * filters, extension filters, filter labels and the logo flag. One test body serves the QueryCase
 * tables, which follow the stages of parsing: splitting, extensions, words that stand for
 * extensions, kinds, and what is left as tokens. A second body takes malformed or very large input
 * and asks only for an unchanged raw and tokens of bounded size. Single tests at the end cover
 * repeated words and parsing from several threads at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Category.h"
#include "engine/ParsedQuery.h"

namespace qvn {
namespace {

using C = Category;

// Tokens and filterWords are vectors, so their order and repeats are compared; cats and exts are
// sets, where both vanish. Extensions are written here without the leading dot and in folded form,
// while filterWords holds the labels.
struct QueryCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
  // must be unique within its group.
  const char* name;
  std::string text;
  std::vector<std::string> tokens;
  std::set<Category> cats;
  std::set<std::string> exts;
  std::vector<std::string> filterWords;
  bool logoWord;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueryCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ParseTest, YieldsTokensFiltersAndLogoFlag) {
  const QueryCase& c = GetParam();
  ParsedQuery q = ParsedQuery::parse(c.text);
  EXPECT_EQ(q.raw, c.text);
  EXPECT_EQ(q.tokens, c.tokens);
  EXPECT_EQ(q.cats, c.cats);
  EXPECT_EQ(q.exts, c.exts);
  EXPECT_EQ(q.filterWords, c.filterWords);
  EXPECT_EQ(q.logoWord, c.logoWord);
}

// Runs of separators leave no empty tokens behind, whatever their mix.
INSTANTIATE_TEST_SUITE_P(
    Empty, ParseTest,
    ::testing::Values(QueryCase{"EmptyText", "", {}, {}, {}, {}, false},
                      QueryCase{"OnlySeparators", " ,-_\t  ,,--__\t", {}, {}, {}, {}, false},
                      QueryCase{"OneSpace", " ", {}, {}, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Space, tab, comma, hyphen and underscore split; dot, slash and line feed do not. Some literals
// are broken after a hex escape because the escape takes every hex digit that follows: in "\xa0b"
// the b would become part of the number.
INSTANTIATE_TEST_SUITE_P(
    Splitting, ParseTest,
    ::testing::Values(
        QueryCase{"EachSeparatorSplits", "a b_c-d,e\tf", {"a", "b", "c", "d", "e", "f"}, {}, {}, {}, false},
        QueryCase{"HyphenSplits", "e-mail", {"e", "mail"}, {}, {}, {}, false},
        QueryCase{"UnderscoreSplits", "e_mail", {"e", "mail"}, {}, {}, {}, false},
        QueryCase{"DotDoesNotSplit", "e.mail", {"e.mail"}, {}, {}, {}, false},
        QueryCase{"SlashDoesNotSplit", "a/b", {"a/b"}, {}, {}, {}, false},
        QueryCase{"NameWithExtensionIsOneToken", "report.pdf", {"report.pdf"}, {}, {}, {}, false},
        QueryCase{"LineFeedDoesNotSplit", "a\nb", {"a\nb"}, {}, {}, {}, false},
        QueryCase{"NoBreakSpaceDoesNotSplit", "a\xc2\xa0" "b", {"a\xc2\xa0" "b"}, {}, {}, {}, false},
        QueryCase{"EmSpaceDoesNotSplit", "a\xe2\x80\x83" "b", {"a\xe2\x80\x83" "b"}, {}, {}, {}, false},
        // Splitting sees the folded text, where a full-width space is a space.
        QueryCase{"FullWidthSpaceFoldsToSeparator", "a\xe3\x80\x80" "b", {"a", "b"}, {}, {}, {}, false},
        QueryCase{"LeadingAndTrailingSeparators", "  -mail_ ", {"mail"}, {}, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A leading dot makes any following text an extension, even one that is not known, while a bare
// word has to be a known one: "pdf" filters, "ai" stays a token. Only the first dot is dropped, so
// ".tar.gz" gives "tar.gz". A repeat merges in exts but keeps its second label in filterWords.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ParseTest,
    ::testing::Values(
        QueryCase{"DotExtension", ".pdf", {}, {}, {"pdf"}, {"PDF"}, false},
        QueryCase{"KnownExtension", "pdf", {}, {}, {"pdf"}, {"PDF"}, false},
        QueryCase{"UpperCaseKnownExtension", "PDF", {}, {}, {"pdf"}, {"PDF"}, false},
        QueryCase{"SameExtensionTwice", ".pdf pdf", {}, {}, {"pdf"}, {"PDF", "PDF"}, false},
        QueryCase{"LoneDotIsToken", ".", {"."}, {}, {}, {}, false},
        QueryCase{"DoubleExtension", ".tar.gz", {}, {}, {"tar.gz"}, {"TAR.GZ"}, false},
        QueryCase{"UnknownDotExtension", ".xyz", {}, {}, {"xyz"}, {"XYZ"}, false},
        QueryCase{"AiIsNotAKnownExtension", "ai", {"ai"}, {}, {}, {}, false},
        QueryCase{"DotExtensionCountsCharacters", ".\xe6\x97\xa5", {}, {}, {"\xe6\x97\xa5"}, {"\xe6\x97\xa5"}, false},
        QueryCase{"ExtensionBesideToken", "logo svg", {"logo"}, {}, {"svg"}, {"SVG"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A word such as "photoshop" stands for several extensions (psb and psd) but filters only when
// something else is typed with it, even the same word again; alone it is a search token. The
// decision has to wait until the whole text is read, so these labels come after the others:
// "illustrator pdf photoshop" gives PDF first, then Illustrator and Photoshop in typing order.
INSTANTIATE_TEST_SUITE_P(
    ExtensionWords, ParseTest,
    ::testing::Values(
        QueryCase{"SingleWordBecomesToken", "photoshop", {"photoshop"}, {}, {}, {}, false},
        QueryCase{"SingleUpperCaseWordBecomesFoldedToken", "Photoshop", {"photoshop"}, {}, {}, {}, false},
        QueryCase{"TwoWordsAreFilters", "photoshop illustrator", {}, {}, {"ai", "psb", "psd"},
                  {"Photoshop", "Illustrator"}, false},
        QueryCase{"SameWordTwiceIsFilter", "photoshop photoshop", {}, {}, {"psb", "psd"},
                  {"Photoshop", "Photoshop"}, false},
        QueryCase{"WordBesideDotExtension", ".ai photoshop", {}, {}, {"ai", "psb", "psd"},
                  {"AI", "Photoshop"}, false},
        QueryCase{"WordBesideToken", "photoshop logo", {"logo"}, {}, {"psb", "psd"}, {"Photoshop"}, true},
        QueryCase{"WordBesideKind", "photos photoshop", {}, {C::raster}, {"psb", "psd"},
                  {"Photos", "Photoshop"}, false},
        QueryCase{"PendingComesLastBefore", "pdf photoshop", {}, {}, {"pdf", "psb", "psd"},
                  {"PDF", "Photoshop"}, false},
        QueryCase{"PendingComesLastAfter", "photoshop pdf", {}, {}, {"pdf", "psb", "psd"},
                  {"PDF", "Photoshop"}, false},
        QueryCase{"PendingKeepTypingOrder", "illustrator pdf photoshop", {}, {}, {"ai", "pdf", "psb", "psd"},
                  {"PDF", "Illustrator", "Photoshop"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Kind words are matched before the plural "s" is taken off, so "photos" is found as typed. One
// word may add two kinds yet gives one label, as "images" does. Labels of kinds and plain
// extensions share one list in typing order.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseTest,
    ::testing::Values(
        QueryCase{"PluralKindWordIsNotStripped", "photos", {}, {C::raster}, {}, {"Photos"}, false},
        QueryCase{"KindWordWithTwoKinds", "images", {}, {C::vector, C::raster}, {}, {"Images"}, false},
        QueryCase{"DigitKindWord", "3d", {}, {C::model3d}, {}, {"3D"}, false},
        QueryCase{"KindsMerge", "fonts Video", {}, {C::font, C::video}, {}, {"Fonts", "Video"}, false},
        QueryCase{"KindsAndExtensionsInTypingOrder", "photos pdf fonts", {}, {C::raster, C::font}, {"pdf"},
                  {"Photos", "PDF", "Fonts"}, false},
        QueryCase{"KindBesideToken", "acme fonts", {"acme"}, {C::font}, {}, {"Fonts"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A final "s" is dropped from a word of four or more characters unless it ends in "ss": "news"
// becomes "new", while "bus" and "class" stay. The count is in characters, not bytes: two Japanese
// letters and an "s" take 7 bytes but are three characters, so the "s" stays; with a third letter
// it goes. The logo flag also reacts to a part of a word, as in "Branding".
INSTANTIATE_TEST_SUITE_P(
    Tokens, ParseTest,
    ::testing::Values(
        QueryCase{"PluralLogos", "Logos", {"logo"}, {}, {}, {}, true},
        QueryCase{"PluralFiles", "files", {"file"}, {}, {}, {}, false},
        QueryCase{"LogoInsideWord", "Branding", {"branding"}, {}, {}, {}, true},
        QueryCase{"DoubleSStays", "class", {"class"}, {}, {}, {}, false},
        QueryCase{"GlassStays", "glass", {"glass"}, {}, {}, {}, false},
        QueryCase{"ThreeCharactersStay", "bus", {"bus"}, {}, {}, {}, false},
        QueryCase{"FourCharactersStrip", "news", {"new"}, {}, {}, {}, false},
        QueryCase{"OnlySs", "ss", {"ss"}, {}, {}, {}, false},
        QueryCase{"FourSs", "ssss", {"ssss"}, {}, {}, {}, false},
        QueryCase{"CountsCharactersNotBytes", "\xe6\x97\xa5\xe6\x9c\xac" "s", {"\xe6\x97\xa5\xe6\x9c\xac" "s"}, {}, {}, {}, false},
        QueryCase{"FourCharactersWithWideLetters", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "s",
                  {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}, {}, {}, {}, false},
        QueryCase{"AccentsAndCaseFold", "R\xc3\x89SUM\xc3\x89", {"resume"}, {}, {}, {}, false},
        QueryCase{"DecomposedAccentFolds", "Re\xcc\x81sume\xcc\x81", {"resume"}, {}, {}, {}, false},
        QueryCase{"TokensInTypingOrder", "Zeta alpha Mid", {"zeta", "alpha", "mid"}, {}, {}, {}, false},
        QueryCase{"ArabicLogoWord", "\xd8\xb4\xd8\xb9\xd8\xa7\xd8\xb1", {"\xd8\xb4\xd8\xb9\xd8\xa7\xd8\xb1"}, {}, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTest, FullWidthExtensionIsKnown) {
  // "ＰＤＦ" folds to "pdf".
  ParsedQuery q = ParsedQuery::parse("\xef\xbc\xb0\xef\xbc\xa4\xef\xbc\xa6");
  EXPECT_EQ(q.exts, std::set<std::string>{"pdf"});
  // The label is the plain ASCII form, not the full-width letters that were typed.
  EXPECT_EQ(q.filterWords, std::vector<std::string>{"PDF"});
  EXPECT_TRUE(q.tokens.empty());
}

TEST(ParseTest, RawKeepsTextAsPassed) {
  // Outer spaces, accents and capitals all have to survive, though the tokens are made from folded
  // text.
  std::string text = "  \xc3\x89t\xc3\xa9 Logos ";
  EXPECT_EQ(ParsedQuery::parse(text).raw, text);
}

TEST(ParseTest, DefaultIsEmptyQuery) {
  ParsedQuery q;
  EXPECT_TRUE(q.raw.empty());
  EXPECT_TRUE(q.tokens.empty());
  EXPECT_TRUE(q.cats.empty());
  EXPECT_TRUE(q.exts.empty());
  EXPECT_TRUE(q.filterWords.empty());
  // The containers start out empty by themselves; a bool member would not, so this check depends
  // on its initial value being set.
  EXPECT_FALSE(q.logoWord);
}

// Hostile input: every case must give a defined query and keep `raw`.
struct BadInput {
  const char* name;
  // A std::string and not a C string, so that a case can carry a NUL byte in the middle.
  std::string text;
};

class ParseBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(ParseBadInputTest, NeverFailsAndKeepsRaw) {
  const BadInput& c = GetParam();
  ParsedQuery q = ParsedQuery::parse(c.text);
  EXPECT_EQ(q.raw, c.text);
  // Folding may lengthen text, so a token can outgrow its input. The factor leaves room for that
  // and the constant covers very short input: the 2 bytes of a lone combining mark allow a token
  // of 24.
  for (const std::string& t : q.tokens) EXPECT_LE(t.size(), c.text.size() * 4 + 16);
}

// Bytes 0x01 to 0x1F and 0x7F, 32 in all. Tab is among them and splits the text; NUL is left to a
// case of its own.
std::string allControls() {
  std::string s;
  for (char c = 1; c < 0x20; ++c) s.push_back(c);
  s.push_back(0x7f);
  return s;
}

// The NUL case passes its length, 5, because the constructor would otherwise stop at the first
// zero byte. The broken UTF-8 covers a byte that can never occur, a cut-off sequence, stray
// continuation bytes, an overlong form and an encoded surrogate; the cases after them are valid
// text with marks that lack a base letter or that change direction.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBadInputTest,
    ::testing::Values(
        BadInput{"ControlCharacters", allControls()},
        BadInput{"EmbeddedNul", std::string("a\0b s", 5)},
        BadInput{"TenThousandLetters", std::string(10000, 'x')},
        BadInput{"TenThousandWords", [] {
                   // 5,000 one-letter words, each with its space, make 10,000 bytes.
                   std::string s;
                   for (int i = 0; i < 5000; ++i) s += "a ";
                   return s;
                 }()},
        BadInput{"TenThousandDots", std::string(10000, '.')},
        BadInput{"TenThousandSs", std::string(10000, 's')},
        BadInput{"InvalidLeadByte", "\xff\xfe logo"},
        BadInput{"TruncatedSequence", "abc\xc3"},
        BadInput{"LoneContinuationBytes", "a\x80\x80 b\xbf"},
        BadInput{"OverlongEncoding", "\xc0\xaf.pdf"},
        BadInput{"Surrogate", "\xed\xa0\x80s"},
        BadInput{"LoneCombiningMark", "\xcc\x81"},
        BadInput{"CombiningMarksAroundSeparators", "\xcc\x81 \xcc\x81-\xcc\x81s \xcc\x81"},
        BadInput{"SeparatorWithCombiningMark", ". \xcc\x81pdf"},
        BadInput{"RightToLeftMark", "\xe2\x80\x8f"},
        BadInput{"RightToLeftOverride", "\xe2\x80\xae" "fdp.exe logos"},
        BadInput{"MixedDirections", "\xd8\xb4\xd8\xb9\xd8\xa7\xd8\xb1 logo \xe2\x80\x8f.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTest, TenThousandWordsGiveOneTokenEach) {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "ab,";
  ParsedQuery q = ParsedQuery::parse(s);
  // The comma at the end adds no empty token, and equal words are not merged. This is an ASSERT
  // because front() and back() on an empty vector are undefined.
  ASSERT_EQ(q.tokens.size(), 5000u);
  EXPECT_EQ(q.tokens.front(), "ab");
  EXPECT_EQ(q.tokens.back(), "ab");
}

TEST(ParseTest, ParsesConcurrentlyWithTheSameResult) {
  // Mixes the paths through the parser: a plural logo word, a word that waits for the end of the
  // text, accents, a dotted extension, wide letters with a plural "s" and a kind.
  const std::string text = "Logos photoshop R\xc3\x89SUM\xc3\x89 .pdf \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "s photos";
  // Parsed once before the threads start, so anything built on first use already exists by then;
  // the threads test shared use, not a race to be first.
  ParsedQuery expected = ParsedQuery::parse(text);
  std::vector<std::thread> threads;
  // One counter per thread in a vector that is not resized, so each thread writes only its own
  // element and needs no lock.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // 200 rounds on each of 4 threads give 800 parses that may overlap.
      for (int k = 0; k < 200; ++k) {
        ParsedQuery q = ParsedQuery::parse(text);
        if (q.tokens != expected.tokens || q.exts != expected.exts || q.cats != expected.cats ||
            q.filterWords != expected.filterWords || q.logoWord != expected.logoWord)
          ++mismatches[t];
      }
    });
  // The counters may be read only after the joins, and destroying a thread that was not joined
  // would end the process.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace qvn
