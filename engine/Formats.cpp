/*
 * Turns file names into lower-case extensions, sorts those extensions into kinds and gives them
 * small numeric codes. The word lists are split by forEachWord() into maps and sets that the
 * accessors build on first use, so they need no lock once built. A name goes through ext(), whose
 * result is what kindOfExt() and internExt() expect: they compare text exactly and fold nothing
 * themselves. Plain ASCII takes a byte-wise path there, while other text goes through ICU, with
 * one break iterator per thread. The intern table is the only state that keeps changing, and it is
 * read and written under its mutex.
 */
#include "engine/Formats.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qvn {

namespace {

// Longest extension, in user-perceived characters ("jpeg" is 4).
constexpr std::size_t kMaxExtChars = 10;
// Shared by buildByExt() and isApplicationFile(), so that the kind table and the application test
// agree on the same words.
constexpr std::string_view kLinuxAppExts = "desktop appimage flatpakref";

// Calls `each` with every non-empty word of `list` split at single spaces.
template <typename Each>
void forEachWord(std::string_view list, Each&& each) {
  while (!list.empty()) {
    std::size_t space = list.find(' ');
    std::string_view word = list.substr(0, space);
    // Two spaces in a row give an empty word, skipped here, so the tables never gain an empty key
    // from a list.
    if (!word.empty()) each(word);
    // On the last word `space` is npos, and npos + 1 wraps to 0: without this break
    // remove_prefix() would drop nothing and the loop would never end.
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
}

// Keys must be written in lower case without a dot, as ext() returns them. Assignment overwrites,
// so a word placed in two lists takes the kind of the later one.
std::unordered_map<std::string, Category> buildByExt() {
  std::unordered_map<std::string, Category> map;
  auto add = [&map](Category kind, std::string_view list) {
    forEachWord(list, [&](std::string_view e) { map[std::string(e)] = kind; });
  };
  using C = Category;
  // First wave: the common formats of each kind.
  add(C::vector, "ai eps svg svgz cdr emf wmf dxf");
  add(C::raster,
      "png jpg jpeg jpe jfif tif tiff psd psb heic heif webp gif bmp avif jp2 ico tga exr hdr "
      "dng cr2 cr3 nef arw raf orf rw2");
  add(C::pdf, "pdf");
  add(C::indesign, "indd idml indt inx indb");
  add(C::design, "zelto tovanix afdesign afphoto afpub sketch fig xd");
  add(C::word, "doc docx docm dot dotx rtf rtfd pages odt");
  add(C::powerpoint, "ppt pptx pptm pot potx potm pps ppsx ppam key");
  add(C::excel, "xls xlsx xlsm xlsb xltx csv numbers ods");
  add(C::video, "mp4 mov m4v avi mkv wmv webm mts m2ts mxf mpg mpeg 3gp aep prproj");
  add(C::audio, "mp3 wav aac m4a aif aiff flac ogg opus wma caf");
  add(C::font, "ttf otf ttc woff woff2 dfont");
  add(C::archive, "zip rar 7z tar gz tgz bz2 xz dmg pkg iso");
  add(C::app, "app");
  // Second wave: rarer formats and the kinds the first wave leaves out.
  add(C::vector, "ait ps cgm odg epsf");
  add(C::raster,
      "jxl jpf jpx j2k pct pict pcx ppm pgm pbm pnm sgi xcf kra procreate clip pxd pxm apng "
      "icns srw pef x3f 3fr iiq erf mef mos nrw sr2 srf dcr kdc");
  add(C::indesign, "indl icml");
  add(C::design, "strovi graffle vsd vsdx drawio ase aco abr atn qxp");
  add(C::word, "dotm odm wpd wps");
  add(C::powerpoint, "odp sldx thmx ppsm");
  add(C::excel, "tsv xltm xla xlam");
  add(C::video,
      "flv f4v vob ogv m2v mod tod hevc braw r3d drp veg dv divx rm rmvb asf");
  add(C::audio,
      "amr mid midi aifc ac3 dts ape wv m4b m4r spx mka au gsm aup3 als sesx");
  add(C::font, "fon fnt pfb pfm afm eot otc suit bdf pcf");
  add(C::archive,
      "zst lz lzma cab sit sitx sea ace arj cpio rpm deb xip sparseimage img toast vhd vmdk lzh "
      "tbz tbz2 txz jar war");
  add(C::app, "exe msi apk ipa appx msix workflow");
  add(C::text,
      "txt text md markdown json xml yaml yml toml ini cfg conf log html htm xhtml css scss sass "
      "less js mjs cjs jsx tsx py rb php pl java kt kts swift m mm c cc cpp cxx h hpp cs go rs "
      "scala lua r sql sh bash zsh fish bat cmd ps1 vbs vba bas applescript scpt srt vtt ass sub "
      "tex bib plist ipynb");
  add(C::model3d,
      "obj fbx stl blend glb gltf usdz usd usda usdc 3ds c4d max ma mb skp dwg dae ply step stp "
      "iges igs 3mf abc lxo f3d");
  add(C::ebook, "epub mobi azw azw3 ibooks fb2 djvu cbz cbr");
  add(C::email, "eml emlx msg mbox olm pst");
  // The applications of this platform: desktop entries, AppImages and Flatpak references.
  add(C::app, kLinuxAppExts);
  return map;
}

std::unordered_set<std::string> setOf(std::string_view list) {
  std::unordered_set<std::string> set;
  forEachWord(list, [&](std::string_view e) { set.emplace(e); });
  return set;
}

// A word's set is replaced, not merged, by a later add(), so a word meaning several kinds must get
// them all in one call, as "image" does with vector and raster.
std::unordered_map<std::string, std::set<Category>> buildQueryKinds() {
  std::unordered_map<std::string, std::set<Category>> map;
  auto add = [&map](std::set<Category> kinds, std::string_view list) {
    forEachWord(list, [&](std::string_view w) { map[std::string(w)] = kinds; });
  };
  using C = Category;
  add({C::vector}, "vector vectors");
  add({C::raster}, "raster rasters bitmap bitmaps photo photos picture pictures");
  add({C::vector, C::raster}, "image images graphic graphics");
  // Only the plural stands here: "pdf" itself is a query word of queryExts().
  add({C::pdf}, "pdfs");
  add({C::indesign}, "indesign");
  add({C::word}, "word");
  add({C::powerpoint}, "powerpoint keynote");
  add({C::excel}, "excel spreadsheet spreadsheets");
  add({C::video}, "video videos movie movies");
  add({C::audio}, "audio sound sounds music");
  add({C::font}, "font fonts");
  add({C::archive}, "archive archives");
  add({C::folder}, "folder folders");
  add({C::app}, "apps");
  add({C::model3d}, "3d cad");
  add({C::ebook}, "ebook ebooks");
  return map;
}

// --- Extension of a name -------------------------------------------------------------------

// One character break iterator per thread: an iterator holds its position and text, so it
// cannot be shared, and creating one per name would cost more than the rest of ext().
icu::BreakIterator* characterIterator() {
  // Built on a thread's first call. A failure is remembered as null too, so that thread counts
  // code points from then on instead of trying again for each name.
  thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

// Whether `text` (UTF-8, possibly ill-formed) holds at most `limit` grapheme clusters. Counting
// stops as soon as the limit is passed, so a long text costs no more than a short one.
bool atMostCharacters(std::string_view text, std::size_t limit) {
  // ICU takes lengths as int32_t, so a longer text is reported as over the limit without being
  // counted.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto length = static_cast<int32_t>(text.size());
  std::size_t count = 0;
  if (icu::BreakIterator* it = characterIterator()) {
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), length, &status);
    // The iterator outlives this call but refers to the caller's bytes, so the text must be set
    // anew before each count.
    if (U_SUCCESS(status)) it->setText(&ut, status);
    bool counted = false;
    if (U_SUCCESS(status)) {
      // From the start, each next() moves past one cluster. "e" followed by a combining acute
      // accent is 3 bytes, yet next() succeeds once and then returns DONE, giving a count of 1.
      // With a limit of 10 the count stops at 11.
      it->first();
      while (it->next() != icu::BreakIterator::DONE)
        if (++count > limit) break;
      counted = true;
    }
    // Closed whether or not the counting took place, and only after the iterator has finished
    // moving over the text.
    utext_close(&ut);
    if (counted) return count <= limit;
    count = 0;
  }
  // Without break data, code points stand in for characters.
  int32_t i = 0;
  // U8_NEXT moves `i` past at least one byte even when the sequence is ill-formed, so the loop
  // ends. This count can be higher than the one above: "e" with a combining accent is 2 here.
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    (void)c;
    if (++count > limit) return false;
  }
  return true;
}

// Lower-cases UTF-8 text with the root locale's full mapping; ill-formed bytes become U+FFFD.
std::string lowerUnicode(std::string_view text) {
  // The cast relies on the caller: ext() gets here only after atMostCharacters() has refused
  // anything beyond INT32_MAX bytes. The root locale keeps the result independent of the user's
  // language; under Turkish rules "I" would not become "i".
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// --- Interning -----------------------------------------------------------------------------

struct TextHash {
  using is_transparent = void;
  // Together with is_transparent and std::equal_to<>, this lets find() take a string_view without
  // building a string. It works because the standard gives a string and a view of the same text
  // equal hashes.
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// `names` and `ids` are inverses: names[code] is the text that `ids` maps to that code. Both start
// with the empty extension at 0, and both must be touched only with `lock` held.
struct InternTable {
  std::mutex lock;
  std::unordered_map<std::string, std::uint16_t, TextHash, std::equal_to<>> ids{{"", 0}};
  std::vector<std::string> names{""};
};

// Never destroyed, so a scan thread still interning while the process exits finds it intact.
InternTable& internTable() {
  static InternTable* table = new InternTable;
  return *table;
}

}  // namespace

const std::unordered_map<std::string, Category>& Formats::byExt() {
  static const std::unordered_map<std::string, Category> table = buildByExt();
  return table;
}

// Entries must be lower-case ASCII and no longer than kLongestPackageExt in isPackageName(), or
// that function will never match them.
const std::unordered_set<std::string>& Formats::packageExts() {
  static const std::unordered_set<std::string> table = setOf(
      "app bundle framework plugin kext appex photoslibrary musiclibrary fcpbundle key pages "
      "numbers rtfd xcodeproj xcworkspace sparsebundle lrlibrary imovielibrary tvlibrary logicx "
      "band playground scptd lpdf lightroom aplibrary photolibrary");
  return table;
}

const std::unordered_set<std::string>& Formats::queryExts() {
  // "ai" is not among them: the query word "illustrator" names it.
  static const std::unordered_set<std::string> table = setOf(
      "eps svg cdr emf png jpg jpeg tif tiff psd psb heic webp gif bmp pdf indd idml zelto "
      "afdesign sketch doc docx rtf ppt pptx potx xls xlsx csv mp4 mov avi mkv mp3 wav m4a aif "
      "aiff ttf otf woff zip rar dmg pkg");
  return table;
}

const std::unordered_map<std::string, std::set<Category>>& Formats::queryKinds() {
  static const std::unordered_map<std::string, std::set<Category>> table = buildQueryKinds();
  return table;
}

const std::unordered_map<std::string, std::set<std::string>>& Formats::queryExtWords() {
  static const std::unordered_map<std::string, std::set<std::string>> table{
      {"illustrator", {"ai"}},
      {"photoshop", {"psd", "psb"}},
  };
  return table;
}

bool Formats::isApplicationFile(std::string_view ext) {
  if (ext == "app") return true;
  bool found = false;
  // forEachWord() cannot stop early, so `found` keeps an earlier match while the remaining words
  // go by.
  forEachWord(kLinuxAppExts, [&](std::string_view e) { found = found || e == ext; });
  return found;
}

Category Formats::kindOfExt(std::string_view ext) {
  const auto& table = byExt();
  // The empty extension is never a key, so a name without an extension ends up as `other`.
  auto it = table.find(std::string(ext));
  return it == table.end() ? Category::other : it->second;
}

std::string Formats::ext(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The last dot decides: "a.tar.gz" gives "gz", while ".profile", whose only dot is its first
  // byte, gives "".
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view tail = name.substr(dot + 1);
  if (tail.empty()) return {};

  // Plain ASCII other than CR is one character per byte (only CR LF pairs up), so 11 such
  // bytes settle it: whatever follows, the text is too long.
  std::size_t i = 0;
  const std::size_t probe = std::min(tail.size(), kMaxExtChars + 1);
  for (; i < probe; ++i) {
    const auto b = static_cast<unsigned char>(tail[i]);
    if (b >= 0x80 || b == '\r') break;
  }
  // The probe met only plain bytes. For "JPEG" it covers all 4 and the result is "jpeg"; for a
  // tail of 12 it covers 11, enough to refuse it.
  if (i == probe) {
    if (tail.size() > kMaxExtChars) return {};
    std::string out(tail);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }

  // Counted before lower-casing, which can change the number of bytes and code points; the limit
  // applies to the name as written.
  if (!atMostCharacters(tail, kMaxExtChars)) return {};
  return lowerUnicode(tail);
}

bool Formats::isPackageName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string_view tail = name.substr(dot + 1);
  // Every package extension is short plain ASCII: anything else is not one.
  constexpr std::size_t kLongestPackageExt = 16;
  // Also keeps the writes to `lower` below within its 16 bytes.
  if (tail.size() > kLongestPackageExt) return false;
  char lower[kLongestPackageExt];
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return packageExts().count(std::string(lower, tail.size())) > 0;
}

// The extension is worked out before internExt() takes the lock, so other threads do not wait on
// the text handling.
std::uint16_t Formats::extID(std::string_view name) { return internExt(ext(name)); }

std::uint16_t Formats::internExt(std::string_view ext) {
  InternTable& t = internTable();
  // Held across both the search and the insertion, so two threads meeting a new extension together
  // cannot give it two codes.
  std::lock_guard<std::mutex> guard(t.lock);
  if (auto it = t.ids.find(ext); it != t.ids.end()) return it->second;
  // Tested after the search, so a full table still returns the codes of extensions it knows.
  if (t.names.size() >= kMaxExtCodes) return 0;
  // The size before appending is the index the new text will have: with only the empty extension
  // present, the first new one gets 1. The limit above keeps the highest code at 65,534, within 16
  // bits.
  const auto code = static_cast<std::uint16_t>(t.names.size());
  t.names.emplace_back(ext);
  t.ids.emplace(t.names.back(), code);
  return code;
}

// The empty extension is found with code 0, so the return value is what tells it apart from an
// extension that was never interned.
bool Formats::lookupExt(std::string_view ext, std::uint16_t& code) {
  InternTable& t = internTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.ids.find(ext);
  if (it == t.ids.end()) return false;
  code = it->second;
  return true;
}

std::string Formats::extName(std::uint16_t code) {
  InternTable& t = internTable();
  std::lock_guard<std::mutex> guard(t.lock);
  // Returned as a copy, since another thread may grow `names` and move its strings once the lock
  // is released.
  return code < t.names.size() ? t.names[code] : std::string();
}

std::size_t Formats::extCount() {
  InternTable& t = internTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.names.size();
}

}  // namespace qvn
