// Kinds, the extension tables, the extension of a name and the interning of extensions.
#include "engine/Formats.h"
#include "tests/support/ParamName.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <latch>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qvn {
namespace {

// Builds names around the length limit from units that may be several bytes long. A count of zero
// or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// --- Kinds -----------------------------------------------------------------------------------

TEST(Category, AllInRawValueOrder) {
  const auto& all = allCategories();
  // Ties each raw value to its position in the array, so a kind inserted in the middle without
  // matching order fails here.
  for (int i = 0; i < kCategoryCount; ++i) EXPECT_EQ(raw(all[i]), i);
  EXPECT_EQ(all.front(), Category::folder);
  EXPECT_EQ(all.back(), Category::email);
}

// 13 is the value of other itself, and 18 is the last kind, so 19 is the first value past the end.
// The literal numbers pin the mapping: reordering the enum would change how stored values read.
TEST(Category, StoredRawValueOutsideTheKindsReadsAsOther) {
  struct Case { std::uint8_t raw; Category kind; };
  for (const Case& c : {Case{0, Category::folder}, Case{13, Category::other},
                        Case{15, Category::text}, Case{18, Category::email},
                        Case{19, Category::other}, Case{200, Category::other},
                        Case{255, Category::other}})
    EXPECT_EQ(categoryFromRaw(c.raw), c.kind) << int(c.raw);
}

TEST(Category, NamesSymbolsAndColours) {
  EXPECT_EQ(en(Category::folder), "Folders");
  EXPECT_EQ(symbol(Category::folder), "folder.fill");
  EXPECT_EQ(en(Category::design), "Design files");
  EXPECT_EQ(en(Category::text), "Text & Code");
  EXPECT_EQ(symbol(Category::text), "chevron.left.forwardslash.chevron.right");
  EXPECT_EQ(en(Category::model3d), "3D & CAD");
  EXPECT_EQ(en(Category::ebook), "eBooks");
  EXPECT_EQ(symbol(Category::email), "envelope");
  const Rgb c = color(Category::model3d);
  EXPECT_DOUBLE_EQ(c.red, 0.93);
  EXPECT_DOUBLE_EQ(c.green, 0.53);
  EXPECT_DOUBLE_EQ(c.blue, 0.13);
  // Every kind has its own name and symbol.
  std::set<std::string_view> names, symbols;
  // A set drops duplicates, so a size equal to the number of kinds means that no two share a name
  // or a symbol.
  for (Category k : allCategories()) {
    names.insert(en(k));
    symbols.insert(symbol(k));
  }
  EXPECT_EQ(names.size(), std::size_t(kCategoryCount));
  EXPECT_EQ(symbols.size(), std::size_t(kCategoryCount));
}

// --- Tables ----------------------------------------------------------------------------------

TEST(FormatsTables, ExtensionCountsPerKind) {
  // Folder and other are missing on purpose: comparing whole maps also fails if an extension is
  // ever assigned to either of them. Adding or moving an extension means updating its kind's count
  // here and, when the table grows, the total below.
  const std::map<Category, int> expected{
      {Category::vector, 13}, {Category::raster, 61},     {Category::pdf, 1},
      {Category::indesign, 7}, {Category::design, 18},    {Category::word, 13},
      {Category::powerpoint, 14}, {Category::excel, 12},  {Category::video, 32},
      {Category::audio, 28},  {Category::font, 16},       {Category::archive, 35},
      {Category::app, 11},    {Category::text, 68},       {Category::model3d, 27},
      {Category::ebook, 9},   {Category::email, 6},
  };
  std::map<Category, int> counted;
  for (const auto& [e, kind] : Formats::byExt()) {
    ++counted[kind];
    EXPECT_FALSE(e.empty());
    // Keys must have the shape that Formats::ext returns. It lower-cases and cuts after the last
    // dot, so a key with a capital or a dot could not be reached from a file name.
    EXPECT_EQ(e.find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ."), std::string::npos) << e;
  }
  EXPECT_EQ(counted, expected);
  // The design's 368 and this platform's three application files.
  EXPECT_EQ(Formats::byExt().size(), 371u);
}

// Lookup is exact and does no case folding of its own: "JPG" reads as other, so callers pass the
// result of Formats::ext. An extension that is not in the table is not an error; it gives other.
TEST(FormatsTables, KindOfExtension) {
  struct Case { const char* ext; Category kind; };
  for (const Case& c : {
           Case{"ai", Category::vector},      Case{"epsf", Category::vector},
           Case{"jpg", Category::raster},     Case{"kdc", Category::raster},
           Case{"pdf", Category::pdf},        Case{"icml", Category::indesign},
           Case{"zelto", Category::design},   Case{"strovi", Category::design},
           Case{"xd", Category::design},      Case{"wps", Category::word},
           Case{"ppsm", Category::powerpoint}, Case{"csv", Category::excel},
           Case{"asf", Category::video},      Case{"sesx", Category::audio},
           Case{"pcf", Category::font},       Case{"war", Category::archive},
           Case{"app", Category::app},        Case{"workflow", Category::app},
           Case{"desktop", Category::app},    Case{"appimage", Category::app},
           Case{"flatpakref", Category::app},
           Case{"m", Category::text},         Case{"ipynb", Category::text},
           Case{"f3d", Category::model3d},    Case{"cbr", Category::ebook},
           Case{"pst", Category::email},      Case{"mbox", Category::email},
           // Not keys: other.
           Case{"oft", Category::other},      Case{"", Category::other},
           Case{"JPG", Category::other},      Case{"folder", Category::other},
       })
    EXPECT_EQ(Formats::kindOfExt(c.ext), c.kind) << c.ext;
}

// An exact match again: a trailing space or a capital is enough to fail. "exe" shows that being a
// program elsewhere does not count.
TEST(FormatsTables, ApplicationFilesListedInApplicationPlaces) {
  struct Case { const char* ext; bool listed; };
  for (const Case& c : {Case{"app", true}, Case{"desktop", true}, Case{"appimage", true},
                        Case{"flatpakref", true}, Case{"exe", false}, Case{"txt", false},
                        Case{"", false}, Case{"desktop ", false}, Case{"Desktop", false}})
    EXPECT_EQ(Formats::isApplicationFile(c.ext), c.listed) << c.ext;
}

// An extension can be in two tables at once: packageExts says that it names a bundle, while
// kindOfExt says what the bundle holds. "key" is a package and still a presentation, whereas "zip"
// is an archive but not a package.
TEST(FormatsTables, BundlesThatAreDocuments) {
  struct Case { const char* ext; Category kind; };
  for (const Case& c : {Case{"key", Category::powerpoint}, Case{"pages", Category::word},
                        Case{"numbers", Category::excel}, Case{"rtfd", Category::word},
                        Case{"app", Category::app}}) {
    EXPECT_EQ(Formats::kindOfExt(c.ext), c.kind) << c.ext;
    EXPECT_TRUE(Formats::packageExts().count(c.ext)) << c.ext;
  }
  EXPECT_EQ(Formats::packageExts().size(), 27u);
  for (const char* e : {"bundle", "xcodeproj", "photolibrary", "lpdf", "band"})
    EXPECT_TRUE(Formats::packageExts().count(e)) << e;
  EXPECT_FALSE(Formats::packageExts().count("zip"));
}

TEST(FormatsTables, QueryWords) {
  const auto& exts = Formats::queryExts();
  EXPECT_EQ(exts.size(), 46u);
  // "ai" is left out of the plain query extensions, yet stays reachable through the word
  // "illustrator" further down.
  EXPECT_FALSE(exts.count("ai"));
  // Every query extension must have a kind in the main table, so an entry added to one table alone
  // fails here.
  for (const std::string& e : exts)
    EXPECT_NE(Formats::kindOfExt(e), Category::other) << e;

  // A word maps to a set because it can cover several kinds: "image" means both vector and raster,
  // while "photos" means raster alone. The plurals "pdfs" and "apps" are keys here, but the
  // singular "pdf" and "app" are not.
  const auto& kinds = Formats::queryKinds();
  EXPECT_EQ(kinds.size(), 41u);
  using S = std::set<Category>;
  EXPECT_EQ(kinds.at("image"), (S{Category::vector, Category::raster}));
  EXPECT_EQ(kinds.at("graphics"), (S{Category::vector, Category::raster}));
  EXPECT_EQ(kinds.at("photos"), S{Category::raster});
  EXPECT_EQ(kinds.at("pdfs"), S{Category::pdf});
  EXPECT_EQ(kinds.at("keynote"), S{Category::powerpoint});
  EXPECT_EQ(kinds.at("folders"), S{Category::folder});
  EXPECT_EQ(kinds.at("apps"), S{Category::app});
  EXPECT_EQ(kinds.at("3d"), S{Category::model3d});
  EXPECT_EQ(kinds.at("ebooks"), S{Category::ebook});
  EXPECT_FALSE(kinds.count("pdf"));
  EXPECT_FALSE(kinds.count("app"));

  // These words stand for particular extensions rather than a whole kind, so "photoshop" gives
  // just psd and psb.
  const auto& words = Formats::queryExtWords();
  EXPECT_EQ(words.size(), 2u);
  EXPECT_EQ(words.at("illustrator"), std::set<std::string>{"ai"});
  EXPECT_EQ(words.at("photoshop"), (std::set<std::string>{"psd", "psb"}));
}

// --- Extension of a name ---------------------------------------------------------------------

struct ExtCase {
  std::string name;
  std::string ext;
};

// GoogleTest calls this overload when it reports a case. PrintToString quotes the text and escapes
// control characters, which keeps names with NUL or CR LF readable.
void PrintTo(const ExtCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.name) << " -> " << ::testing::PrintToString(c.ext);
}

class FormatsExt : public ::testing::TestWithParam<ExtCase> {};

TEST_P(FormatsExt, OfName) {
  EXPECT_EQ(Formats::ext(GetParam().name), GetParam().ext);
}

const std::string kE = "e\xCC\x81";                  // e + combining acute: one character
// Lower-cases to kE, so the pair tests case mapping and character counting together.
const std::string kEUpper = "E\xCC\x81";
// Five code points and 18 bytes that count as one character, so ten of them fit the limit although
// they take 180 bytes.
const std::string kFamily =                          // man ZWJ woman ZWJ girl: one character
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFffd = "\xEF\xBF\xBD";

// The extension starts after the last dot, but a dot at the very start does not count: ".bashrc"
// has none, while "..a" gives "a" because its last dot is the second character. Text over 10
// characters gives an empty result rather than a shortened one. Length is counted in user-visible
// characters, so nine letters plus CR LF make 10 and pass, and ten letters plus CR LF make 11 and
// do not. The row with a NUL passes its length, 6, to keep the bytes after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatsExt,
    ::testing::Values(
        ExtCase{"photo.JPG", "jpg"}, ExtCase{"Logo.SVG", "svg"},
        ExtCase{"archive.tar.gz", "gz"}, ExtCase{"a.b.C", "c"},
        ExtCase{"README", ""}, ExtCase{"", ""}, ExtCase{".bashrc", ""},
        ExtCase{".", ""}, ExtCase{"..", ""}, ExtCase{"..a", "a"},
        ExtCase{".config.Json", "json"}, ExtCase{"name.", ""}, ExtCase{"a.b.", ""},
        // 10 characters after the dot are kept, 11 are not.
        ExtCase{"x.abcdefghij", "abcdefghij"}, ExtCase{"x.ABCDEFGHIJK", ""},
        ExtCase{"x.sparseimage", ""}, ExtCase{"x." + repeat("a", 300), ""},
        ExtCase{"a b.Tar Gz", "tar gz"}, ExtCase{std::string("a\0.TXT", 6), "txt"},
        // Characters, not bytes: marks and joined emoji count as one each.
        ExtCase{"x." + repeat(kEUpper, 10), repeat(kE, 10)},
        ExtCase{"x." + repeat(kE, 11), ""},
        ExtCase{"x.abcdefghij\xCC\x81", "abcdefghij\xCC\x81"},
        ExtCase{"x.abcdefghijk\xCC\x81", ""},
        ExtCase{"x." + repeat(kFamily, 10), repeat(kFamily, 10)},
        ExtCase{"x." + repeat(kFamily, 11), ""},
        // CR LF is one character.
        ExtCase{"x.abcdefghi\r\n", "abcdefghi\r\n"}, ExtCase{"x.abcdefghij\r\n", ""},
        // Non-ASCII lower-cased; text before the dot does not matter.
        ExtCase{"r\xC3\xA9sum\xC3\xA9.PDF", "pdf"},
        ExtCase{"x.\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},   // ÉTÉ -> été
        ExtCase{"x.\xE6\x96\x87\xE6\x9B\xB8", "\xE6\x96\x87\xE6\x9B\xB8"},
        // Ill-formed bytes become U+FFFD, each counting as a character.
        ExtCase{"x.\xFF", kFffd}, ExtCase{"x.AB\xC3", "ab" + kFffd},
        ExtCase{"x." + repeat("\xFF", 10), repeat(kFffd, 10)},
        ExtCase{"x." + repeat("\xFF", 11), ""}),
    [](const auto& info) { return test::paramName(info.index, {info.param.name}); });

TEST(FormatsExtLocale, LowerCasingIgnoresTheUsersLocale) {
  // The ICU default locale is shared by the whole process, so it is saved here and put back for
  // the tests that run later.
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Turkish would give a dotless i; the root mapping gives "i".
  const std::string got = Formats::ext("x.I\xC3\x89");
  // A second input without accents, so that both pure ASCII and non-ASCII extensions are checked
  // under the Turkish locale.
  const std::string gotAscii = Formats::ext("x.PDFI");
  // Restored before the results are compared, so the expectations already run under the original
  // locale.
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(got, "i\xC3\xA9");
  EXPECT_EQ(gotAscii, "pdfi");
}

// Chains the two calls as a caller would. A name without an extension yields an empty string,
// which is not a key and so ends up as other.
TEST(FormatsExtKind, KindOfAName) {
  EXPECT_EQ(Formats::kindOfExt(Formats::ext("photo.JPG")), Category::raster);
  EXPECT_EQ(Formats::kindOfExt(Formats::ext("Makefile")), Category::other);
  EXPECT_EQ(Formats::kindOfExt(Formats::ext(".profile")), Category::other);
  EXPECT_EQ(Formats::kindOfExt(Formats::ext("Slides.KEY")), Category::powerpoint);
}

// --- Interning -------------------------------------------------------------------------------
// The table is process-wide, so these tests use extensions no other test interns and check
// codes relative to the table's size; the fresh-table and full-table cases live in their own
// program.

TEST(FormatsIntern, NoExtensionIsZero) {
  // Covers the different ways to have no extension: no dot, a leading dot, nothing after the dot,
  // 11 characters and so one too many, and an empty name. They share code 0.
  for (const char* name : {"README", ".bashrc", "name.", "x.abcdefghijk", ""})
    EXPECT_EQ(Formats::extID(name), 0) << name;
  EXPECT_EQ(Formats::internExt(""), 0);
  EXPECT_EQ(Formats::extName(0), "");
  // Starts at 99 to show that the lookup really writes the 0. The empty extension counts as known,
  // so the call returns true.
  std::uint16_t code = 99;
  EXPECT_TRUE(Formats::lookupExt("", code));
  EXPECT_EQ(code, 0);
}

TEST(FormatsIntern, NewExtensionsGetTheNextCodeAndKeepIt) {
  // extCount includes code 0, so its value is also the next code to be handed out. With a count of
  // 5, the two new extensions would get 5 and 6 and leave the count at 7.
  const std::size_t before = Formats::extCount();
  const std::uint16_t a = Formats::extID("one.QvnA");
  const std::uint16_t b = Formats::extID("two.qvnb");
  EXPECT_EQ(a, before);
  EXPECT_EQ(b, before + 1);
  EXPECT_EQ(Formats::extCount(), before + 2);
  // Any name with the same extension, in any case, gets the same code.
  EXPECT_EQ(Formats::extID("other.QVNA"), a);
  // Known extensions come back with their old codes through either entry point, and the unchanged
  // count below proves that nothing was stored twice.
  EXPECT_EQ(Formats::extID("a.b.qvna"), a);
  EXPECT_EQ(Formats::internExt("qvnb"), b);
  EXPECT_EQ(Formats::extCount(), before + 2);
  EXPECT_EQ(Formats::extName(a), "qvna");
  EXPECT_EQ(Formats::extName(b), "qvnb");
}

TEST(FormatsIntern, LookupDoesNotAdd) {
  // An arbitrary value that must survive: a failed lookup leaves the output argument untouched.
  std::uint16_t code = 7;
  const std::size_t before = Formats::extCount();
  EXPECT_FALSE(Formats::lookupExt("qvnlookup", code));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(Formats::extCount(), before);
  const std::uint16_t added = Formats::internExt("qvnlookup");
  EXPECT_TRUE(Formats::lookupExt("qvnlookup", code));
  EXPECT_EQ(code, added);
}

TEST(FormatsIntern, NameOfCodeOutOfRangeIsEmpty) {
  // The count is one past the last code in use. It fits 16 bits because the table stops growing at
  // 65,535 entries.
  EXPECT_EQ(Formats::extName(static_cast<std::uint16_t>(Formats::extCount())), "");
  EXPECT_EQ(Formats::extName(65535), "");
}

// Eight threads intern 300 extensions in common and 50 of their own each, so the table must grow
// by 300 + 8 * 50 = 700 entries, however the calls interleave.
TEST(FormatsIntern, ManyThreadsAgreeOnCodes) {
  constexpr int kThreads = 8;
  constexpr int kShared = 300;
  constexpr int kOwn = 50;
  const std::size_t before = Formats::extCount();
  // Releases the threads together, so that several try to add the same new extension at once.
  std::latch start(kThreads);
  // One map per thread, created before the threads start, so recording codes needs no lock.
  std::vector<std::map<std::string, std::uint16_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // The first round adds the extensions or finds those another thread has just added; the
      // later rounds must get the same codes again.
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kShared; ++i) {
          // Each thread walks the shared extensions in its own order.
          const int k = (i * 7 + t * 37) % kShared;
          const std::string e = "s" + std::to_string(k);
          const std::uint16_t code = Formats::extID("file." + e);
          // emplace leaves an existing entry alone, so a later round compares against the code
          // seen first. The 0xFFFF mark is not a valid code and fails the checks after the join,
          // which keeps assertions out of the threads.
          auto [it, fresh] = seen[t].emplace(e, code);
          if (!fresh && it->second != code) seen[t][e] = 0xFFFF;  // changed: recorded as bad
        }
        for (int i = 0; i < kOwn; ++i) {
          // The thread number in the name keeps these apart between threads, and the leading t
          // keeps them apart from the shared ones, which start with s.
          const std::string e = "t" + std::to_string(t) + "x" + std::to_string(i);
          seen[t].emplace(e, Formats::internExt(e));
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  // A larger count would mean that two threads each stored the same extension.
  EXPECT_EQ(Formats::extCount(), before + kShared + kThreads * kOwn);
  std::set<std::uint16_t> codes;
  for (int t = 0; t < kThreads; ++t) {
    for (const auto& [e, code] : seen[t]) {
      // Thread 0 is the reference for the shared extensions. An extension it has not seen belongs
      // to one other thread, so that code is compared with itself and the check passes.
      EXPECT_EQ(code, seen[0].count(e) ? seen[0].at(e) : code) << e;
      EXPECT_GE(code, before) << e;
      EXPECT_LT(code, before + kShared + kThreads * kOwn) << e;
      EXPECT_EQ(Formats::extName(code), e);
      codes.insert(code);
    }
  }
  // Dense: every new code was given to exactly one extension.
  EXPECT_EQ(codes.size(), std::size_t(kShared + kThreads * kOwn));
}

}  // namespace
}  // namespace qvn

namespace qvn {
namespace {

// Formats::ext returns nothing beyond 10 characters, so a package test built on it would miss
// "photoslibrary" with 13 letters, "sparsebundle" with 12 and "xcworkspace" with 11. The other
// rules match those of ext: case is ignored and a leading dot does not start an extension. The
// whole extension must match, so one extra letter after "photoslibrary" is enough to fail.
TEST(FormatsPackages, PackageNamesWhateverTheExtensionLength) {
  struct Case {
    const char* name;
    bool package;
  } cases[] = {
      {"Photos Library.photoslibrary", true},  // 13 letters: longer than a kind extension
      {"Backup.sparsebundle", true},
      {"My.xcworkspace", true},
      {"Safari.APP", true},
      {"Deck.key", true},
      {"notes.txt", false},
      {".app", false},
      {"app", false},
      {"Trailing.", false},
      {"Weird.photoslibraryx", false},
      {"Résumé.pagés", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Formats::isPackageName(c.name), c.package) << c.name;
}

}  // namespace
}  // namespace qvn
