/*
 * Checks how Fold turns names into a form for matching: case, accents, width and Arabic letter
 * variants are removed, and the bytes form also turns hyphens and low lines into spaces. Most
 * cases are tables of input and expected output that run through one parameterised test body per
 * table type, with a description in each row supplying the test name. The remaining tests cover
 * what a table cannot show: buffer reuse, input that views the output, very long text, a sweep
 * over Unicode width forms, and concurrent calls. The logo tests feed folded names to hasLogoWord,
 * which expects its input already folded.
 */
#include "engine/Fold.h"
#include "tests/support/ParamName.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace qvn {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The macro writes without a bounds check, so c must be a valid code point; U8_MAX_LENGTH leaves
// room for the longest one. The buffer has no terminating NUL, so the length comes from n.
std::string utf8(UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  return std::string(buf, static_cast<size_t>(n));
}

// Input and output are std::string rather than char pointers so that rows can hold embedded NUL
// bytes. Descriptions within one instantiation must stay distinct after testName strips them,
// because GoogleTest rejects duplicate names.
struct Case {
  const char* what;
  std::string in;
  std::string out;  // expected Fold::bytes
};

// GoogleTest finds this through the argument's namespace and prints the description on failure.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.what; }

// "full-width capitals" -> "FullWidthCapitals", for readable test names.
std::string testName(const char* what) {
  std::string name;
  bool upper = true;
  for (const char* p = what; *p; ++p) {
    char c = *p;
    // Plain ASCII ranges do not depend on the C locale and are well defined for negative char
    // values, unlike isalnum.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    // A digit also ends the pending capital: "lone 0xFF" becomes "Lone0xFF", where the x stays
    // small because the 0 before it cleared the flag.
    name += (upper && c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

// Works for any parameter type with a what member, here Case and SamePair.
template <class T>
std::string paramName(const ::testing::TestParamInfo<T>& info) {
  return testName(info.param.what);
}

class FoldBytes : public ::testing::TestWithParam<Case> {};

TEST_P(FoldBytes, GivesExpectedBytes) {
  const Case& c = GetParam();
  EXPECT_EQ(Fold::bytes(c.in), c.out);
  // Starting from non-empty text shows that bytesInto replaces the old contents instead of
  // appending, even when the folded result is empty.
  std::string reused = "leftover text that must be replaced entirely";
  Fold::bytesInto(c.in, reused);
  EXPECT_EQ(reused, c.out);
}

// In this range just A-Z, the hyphen and the low line change. The characters @ [ ` { sit directly
// beside the letter ranges and catch an off-by-one in the range test. The control row passes its
// length, 7, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Ascii, FoldBytes,
    ::testing::Values(
        Case{"separators and case", "Annual_Report-2024.PDF", "annual report 2024.pdf"},
        Case{"other punctuation kept", "A.B~C!@#$%^&*()[]{}+=;',<>?/\\|`\"", "a.b~c!@#$%^&*()[]{}+=;',<>?/\\|`\""},
        Case{"letters next to A-Z range kept", "@[`{", "@[`{"},
        Case{"controls kept", std::string("A\tB\nC\0D", 7), std::string("a\tb\nc\0d", 7)},
        Case{"empty", "", ""}),
    paramName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Latin, FoldBytes,
    ::testing::Values(
        Case{"acute and diaeresis", "Caf\u00E9 M\u00FCller_Notes.txt", "cafe muller notes.txt"},
        Case{"upper-case accented", "\u00C9T\u00C9 \u00C0 \u00D1", "ete a n"},
        Case{"decomposed accent", "Cafe\u0301", "cafe"},
        Case{"stacked marks", "a\u0323\u0302", "a"},
        Case{"stroke letters have no mark to drop", "\u00D8resund \u0141\u00F3d\u017A", "\u00F8resund \u0142odz"},
        Case{"sharp s folds to ss", "Stra\u00DFe", "strasse"},
        Case{"capital sharp s folds to ss", "STRA\u1E9EE", "strasse"},
        Case{"dotted capital I folds to i", "\u0130stanbul", "istanbul"},
        Case{"dotless i stays", "\u0131s", "\u0131s"},
        Case{"ligature unfolded by case folding", "\uFB01le", "file"},
        Case{"superscript is not a width form", "x\u00B2 \u2460", "x\u00B2 \u2460"},
        Case{"greek with tonos and final sigma", "\u0386\u03A3\u03A4\u03A1\u039F\u03A3 \u03C2", "\u03B1\u03C3\u03C4\u03C1\u03BF\u03C3 \u03C3"},
        Case{"cyrillic", "\u041E\u0442\u0447\u0451\u0442", "\u043E\u0442\u0447\u0435\u0442"}),
    paramName<Case>);

// Width mapping has to take effect before separators are replaced: U+FF0D maps to a hyphen, which
// then becomes a space. Half-width U+FF9E maps to the combining voiced mark U+3099, so it goes the
// same way as an accent. Hangul syllables also decompose, but their parts are not marks and must
// come back composed.
INSTANTIATE_TEST_SUITE_P(
    Width, FoldBytes,
    ::testing::Values(
        Case{"full-width capitals", "\uFF32\uFF25\uFF30\uFF2F\uFF32\uFF34", "report"},
        Case{"full-width digits and hyphen", "\uFF12\uFF10\uFF12\uFF14\uFF0D\uFF10\uFF11", "2024 01"},
        Case{"full-width low line", "a\uFF3Fb", "a b"},
        Case{"ideographic space", "a\u3000b", "a b"},
        Case{"half-width katakana", "\uFF76\uFF80\uFF76\uFF85", "\u30AB\u30BF\u30AB\u30CA"},
        Case{"half-width voiced mark dropped", "\uFF76\uFF9E", "\u30AB"},
        Case{"katakana voiced mark dropped", "\u30AC", "\u30AB"},
        Case{"hangul syllables survive", "\uD55C\uAD6D", "\uD55C\uAD6D"},
        Case{"cjk unchanged", "\u62A5\u544A.doc", "\u62A5\u544A.doc"}),
    paramName<Case>);

// Alef, waw and yeh with hamza or madda decompose into a letter and a mark, so dropping marks is
// enough for them. Teh marbuta, alef wasla and alef maksura have no decomposition and need
// mappings of their own, and tatweel is a letter rather than a mark, so it needs its own removal.
INSTANTIATE_TEST_SUITE_P(
    Arabic, FoldBytes,
    ::testing::Values(
        Case{"teh marbuta", "\u0645\u062F\u0631\u0633\u0629", "\u0645\u062F\u0631\u0633\u0647"},
        Case{"alef with hamza above", "\u0623\u062D\u0645\u062F", "\u0627\u062D\u0645\u062F"},
        Case{"alef with hamza below", "\u0625\u0633\u0644\u0627\u0645", "\u0627\u0633\u0644\u0627\u0645"},
        Case{"alef with madda", "\u0622\u0645\u0627\u0644", "\u0627\u0645\u0627\u0644"},
        Case{"alef wasla", "\u0671\u0644\u0644\u0647", "\u0627\u0644\u0644\u0647"},
        Case{"alef maksura", "\u0645\u0633\u062A\u0634\u0641\u0649", "\u0645\u0633\u062A\u0634\u0641\u064A"},
        Case{"waw with hamza", "\u0645\u0624\u062A\u0645\u0631", "\u0645\u0648\u062A\u0645\u0631"},
        Case{"yeh with hamza", "\u0631\u0626\u064A\u0633", "\u0631\u064A\u064A\u0633"},
        Case{"tatweel removed", "\u0643\u0640\u062A\u0640\u0640\u0627\u0628", "\u0643\u062A\u0627\u0628"},
        Case{"harakat dropped", "\u0645\u064E\u062F\u0652\u0631\u064E\u0633\u064E\u0629\u064C", "\u0645\u062F\u0631\u0633\u0647"},
        Case{"decomposed hamza", "\u0627\u0654\u062D\u0645\u062F", "\u0627\u062D\u0645\u062F"},
        Case{"mixed latin and arabic", "Report_\u0623\u062D\u0645\u062F-\u0645\u062F\u0631\u0633\u0629.PDF",
             "report \u0627\u062D\u0645\u062F \u0645\u062F\u0631\u0633\u0647.pdf"},
        Case{"arabic digit alone triggers nothing visible", "\u0661\u0662 File", "\u0661\u0662 file"}),
    paramName<Case>);

// The number of U+FFFD follows how far a sequence was still valid. E2 82 is a correct start that
// breaks off, so it gives one; ED A0 80 fails at its second byte, since ED allows only 80 to 9F
// there, so each of the three bytes gives one. The literal "A\x80" "B" is split because the hex
// escape would otherwise swallow the B.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, FoldBytes,
    ::testing::Values(
        Case{"lone 0xFF", "\xFF", kReplacement},
        Case{"lone continuation byte", "A\x80" "B", "a" + kReplacement + "b"},
        Case{"truncated sequence at end", "Caf\xC3", "caf" + kReplacement},
        Case{"truncated three-byte sequence", "ab\xE2\x82", "ab" + kReplacement},
        Case{"truncated sequence before ASCII", "\xE2\x82Z", kReplacement + "z"},
        Case{"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        Case{"overlong three-byte", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        Case{"encoded surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        Case{"separators still spaced", "A-\xFF_B", "a " + kReplacement + " b"},
        Case{"NUL inside non-ASCII text", std::string("\xC3\x89\0X", 4), std::string("e\0x", 3)}),
    paramName<Case>);

// Texts that a search must treat as the same name.
struct SamePair {
  const char* what;
  std::string a;
  std::string b;
};

std::ostream& operator<<(std::ostream& os, const SamePair& p) { return os << p.what; }

class FoldSame : public ::testing::TestWithParam<SamePair> {};

// Compares the two sides with each other, so it proves agreement, not a particular result; the
// FoldBytes tables pin exact output.
TEST_P(FoldSame, FoldsToSameBytes) {
  const SamePair& p = GetParam();
  EXPECT_EQ(Fold::bytes(p.a), Fold::bytes(p.b));
  EXPECT_EQ(Fold::string(p.a), Fold::string(p.b));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FoldSame,
    ::testing::Values(
        SamePair{"accents", "R\u00E9sum\u00E9 f\u00FCr Z\u00FCrich", "Resume fur Zurich"},
        SamePair{"precomposed and decomposed", "\u00E9t\u00E9", "e\u0301te\u0301"},
        SamePair{"full-width and plain", "\uFF21\uFF22\uFF23", "abc"},
        SamePair{"case", "PHOTOS", "photos"},
        SamePair{"sharp s and ss", "Stra\u00DFe", "STRASSE"},
        SamePair{"teh marbuta and heh", "\u0634\u0631\u0643\u0629", "\u0634\u0631\u0643\u0647"},
        SamePair{"alef with hamza and plain alef", "\u0623\u0645\u0644", "\u0627\u0645\u0644"},
        SamePair{"alef with hamza below and plain alef", "\u0625\u0645\u0644", "\u0627\u0645\u0644"}),
    paramName<SamePair>);

// Unlike Fold::bytes, Fold::string leaves hyphens and low lines in place. In the Arabic row the
// tatweel after the low line vanishes, and the low line remains as the last character.
TEST(FoldString, KeepsSeparatorsButFoldsTheRest) {
  EXPECT_EQ(Fold::string("Annual_Report-2024.PDF"), "annual_report-2024.pdf");
  EXPECT_EQ(Fold::string("\u00C9t\u00E9_2024-Final"), "ete_2024-final");
  EXPECT_EQ(Fold::string("\u0645\u062F\u0631\u0633\u0629_\u0640"), "\u0645\u062F\u0631\u0633\u0647_");
  EXPECT_EQ(Fold::string(""), "");
  EXPECT_EQ(Fold::string("\xFF"), kReplacement);
}

TEST(FoldString, ResultIsNfc) {
  // A mark that is not nonspacing survives and recomposes with its base.
  const std::string tamil = "\u0B95\u0BC6\u0BBE";  // KA, vowel sign E, vowel sign AA
  // U+0BC6 and U+0BBE are spacing marks, so neither is dropped, and NFC joins them into U+0BCA:
  // three code points in, two out.
  EXPECT_EQ(Fold::string(tamil), "\u0B95\u0BCA");
}

// Every character tagged as a wide or narrow form folds like the character it stands for.
TEST(FoldWidth, EveryWideAndNarrowFormFoldsLikeItsNormalForm) {
  UErrorCode err = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be closed.
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
  ASSERT_TRUE(U_SUCCESS(err));
  int checked = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    if (type != U_DT_WIDE && type != U_DT_NARROW) continue;
    UChar buf[8];
    // ICU functions return at once when handed a failure code, so the status is reset before each
    // call.
    err = U_ZERO_ERROR;
    int32_t n = unorm2_getRawDecomposition(nfkd, c, buf, 8, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    // One UTF-16 unit means buf[0] is the whole target character, which lets it go straight to
    // utf8() below.
    ASSERT_EQ(n, 1) << std::hex << c;
    EXPECT_EQ(Fold::string(utf8(c)), Fold::string(utf8(buf[0]))) << std::hex << c;
    ++checked;
  }
  // Guards against passing without testing anything, should the property filter match no
  // characters.
  EXPECT_GT(checked, 200);
}

TEST(FoldBytesInto, AsciiPathReusesTheBuffer) {
  std::string out;
  // 64 bytes exceed every name in the loop, so no call has a reason to grow the buffer. An
  // unchanged pointer and capacity rule out both a reallocation and a swap with another string.
  out.reserve(64);
  const char* before = out.data();
  const size_t capacity = out.capacity();
  for (const char* name : {"README.md", "Makefile", "A-Long_Name-With_Separators.tar.gz", ""}) {
    Fold::bytesInto(name, out);
    EXPECT_EQ(out.data(), before);
    EXPECT_EQ(out.capacity(), capacity);
  }
}

// Covers an ASCII input, a non-ASCII input and a view that starts inside the output string. In the
// last one the view begins at byte 4, past "XYZ ", so bytesInto must not overwrite or free bytes
// it has yet to read.
TEST(FoldBytesInto, InputMayViewTheOutput) {
  std::string ascii = "My_File-Name.TXT";
  Fold::bytesInto(ascii, ascii);
  EXPECT_EQ(ascii, "my file name.txt");

  std::string wide = "Caf\u00E9_\uFF21\u0629";
  Fold::bytesInto(wide, wide);
  EXPECT_EQ(wide, "cafe a\u0647");

  std::string tail = "XYZ Caf\u00E9";
  Fold::bytesInto(std::string_view(tail).substr(4), tail);
  EXPECT_EQ(tail, "cafe");
}

TEST(FoldBytes, LongTextKeepsCharactersAcrossPieces) {
  // Far longer than any name, so the text is folded in pieces; no character may be split.
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string in = "A";
  std::string expected = "a";
  // Each round adds 6 bytes to the input and 5 to the expected text. The leading "A" shifts the
  // pattern off even offsets: a cut at exactly 1,048,576 bytes would fall three bytes into a
  // four-byte emoji.
  while (in.size() < (size_t{3} << 20)) {
    in += emoji + "\u00C9";
    expected += emoji + "e";
  }
  std::string out = Fold::bytes(in);
  EXPECT_EQ(out.size(), expected.size());
  // A plain comparison keeps a failure from printing megabytes of text.
  EXPECT_TRUE(out == expected);
}

TEST(FoldLogo, WordsAreTheFoldedWordsInOrder) {
  const std::vector<std::string> expected = {"logo", "brand", "identity",
                                             "\u0634\u0639\u0627\u0631"};
  EXPECT_EQ(Fold::logoWords(), expected);
}

struct LogoCase {
  const char* name;
  bool logo;
};

std::ostream& operator<<(std::ostream& os, const LogoCase& c) { return os << c.name; }

class FoldLogoName : public ::testing::TestWithParam<LogoCase> {};

// The match is a substring search without word boundaries, which is why "LOGOTYPE" and "logoless"
// count while "lo go" does not. The name is folded first because hasLogoWord compares bytes as
// given.
TEST_P(FoldLogoName, FindsWordInFoldedName) {
  EXPECT_EQ(Fold::hasLogoWord(Fold::bytes(GetParam().name)), GetParam().logo);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FoldLogoName,
    ::testing::Values(LogoCase{"Company Brandbook.indd", true}, LogoCase{"Annual report", false},
                      LogoCase{"", false}, LogoCase{"LOGOTYPE.svg", true},
                      LogoCase{"Corporate_Identity-2020", true},
                      LogoCase{"Br\u00C4nd.ai", true},  // accents do not hide the word
                      LogoCase{"\u0634\u0639\u0627\u0631 \u0627\u0644\u0634\u0631\u0643\u0629.png", true},
                      LogoCase{"lo go", false}, LogoCase{"bran", false}, LogoCase{"logoless", true}),
    [](const auto& info) { return test::paramName(info.index, {info.param.name}); });

// "log" is shorter than the shortest word, "logo", so this covers input too short to hold any word
// as well as an exact fit.
TEST(FoldLogo, ShortOrEmptyBytesHaveNoWord) {
  EXPECT_FALSE(Fold::hasLogoWord(""));
  EXPECT_FALSE(Fold::hasLogoWord("log"));
  EXPECT_TRUE(Fold::hasLogoWord("logo"));
  // Bytes are taken as they are: unfolded capitals do not match.
  EXPECT_FALSE(Fold::hasLogoWord("LOGO"));
}

TEST(FoldThreads, ConcurrentFoldingGivesIdenticalResults) {
  const std::vector<std::string> inputs = {
      "Annual_Report-2024.PDF",
      "Caf\u00E9 M\u00FCller.txt",
      "\uFF32\uFF25\uFF30\uFF2F\uFF32\uFF34",
      "Report_\u0623\u062D\u0645\u062F-\u0645\u062F\u0631\u0633\u0629.PDF",
      "Stra\u00DFe \u0130stanbul",
      "\xFF\xC0\xAF broken",
      "\uFF76\uFF9E\u3000\u62A5\u544A",
      std::string(300, 'x') + "\u00E9" + std::string(300, 'Y'),
  };
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  // Sized before any thread starts. Each thread writes to its own element, so no lock is needed
  // and the outer vectors never reallocate under a running thread.
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  // Holds the threads until all eight have arrived, so that their first calls overlap.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      std::string buf;
      for (const std::string& in : inputs) results[t].push_back(Fold::bytes(in));
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < inputs.size(); ++i) {
          Fold::bytesInto(inputs[i], buf);
          // The reused buffer holds the previous input's result, which varies from short names to
          // about 600 bytes, so leftovers would show up here.
          if (buf != results[t][i]) ++mismatches[t];
          if (Fold::hasLogoWord(buf) != Fold::hasLogoWord(results[t][i])) ++mismatches[t];
        }
      }
    });
  }
  // Joining must come before the checks below, which read what the threads wrote without further
  // synchronisation.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // A fatal check, because the next loop indexes results by the size of inputs.
    ASSERT_EQ(results[t].size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(results[t][i], Fold::bytes(inputs[i]));
  }
}

}  // namespace
}  // namespace qvn
