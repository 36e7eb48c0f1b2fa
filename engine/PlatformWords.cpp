/*
 * Supplies the wording this platform shows in place of certain interface texts. Texts are looked
 * up by their exact key in a constant table, through an index that find builds on first use, and a
 * missing key tells the caller to keep the text it has. Shortcuts take another path: keys rewrites
 * a string of modifier glyphs into words without using the table. A row whose key holds "%@" holds
 * it in both translations too, so the value to be filled in has a place in either language.
 * Everything handed out by rows, find and leftOut points into static storage and needs no freeing.
 */
#include "engine/PlatformWords.h"

#include <iterator>
#include <unordered_map>

namespace qvn {
namespace {

// Keys inside Arabic sentences stay in Latin letters, as the keyboard shows them, between U+2066
// and U+2069 (a left-to-right island, also around "%@" where a shortcut's title goes), so that
// their parts keep their order among the right-to-left words ("Ctrl+,", not ",+Ctrl").
constexpr PlatformWords::Row kRows[] = {
    {"Settings (⌘,)", "Settings (Ctrl+,)", "الإعدادات (\u2066Ctrl+,\u2069)"},
    {"Show in Finder", "Show in File Manager", "إظهار في مدير الملفات"},
    {"Quick Look", "Preview", "معاينة"},
    {"Folders you open in Finder show up here as Recent and Frequent folders. Pin the ones you want on top (⌘P).",
     "Folders you open in the file manager show up here as Recent and Frequent folders. Pin the ones you want on "
     "top (Ctrl+P).",
     "تظهر هنا المجلدات التي تفتحها في مدير الملفات ضمن المجلدات الأخيرة والمتكررة. ثبِّت ما تريده منها في الأعلى "
     "(\u2066Ctrl+P\u2069)."},
    {"⌘F in Finder, or %@ anywhere, opens this window.",
     "Ctrl+F in the file manager, or %@ anywhere, opens this window.",
     "الاختصار \u2066Ctrl+F\u2069 في مدير الملفات، أو \u2066%@\u2069 من أي مكان، يفتح هذه النافذة."},
    {"Quarvelin can't see which folder Finder is showing",
     "Quarvelin can't see which folder the file manager is showing",
     "لا يستطيع Quarvelin معرفة المجلد الذي يعرضه مدير الملفات"},
    {"Allow it under Privacy & Security › Automation › Quarvelin › Finder, so the folders you open are remembered.",
     "Use a file manager that tells the desktop which folders its windows show (such as GNOME Files), so the "
     "folders you open are remembered.",
     "استخدم مدير ملفات يُعلِم سطح المكتب بالمجلدات التي تعرضها نوافذه (مثل GNOME Files)، ليتذكّر المجلدات التي "
     "تفتحها."},
    {"Every location: this Mac, cloud folders, drives and servers",
     "Every location: this computer, cloud folders, drives and servers",
     "كل المواقع: هذا الحاسوب ومجلدات السحابة والأقراص والخوادم"},
    {"This Mac", "This Computer", "هذا الحاسوب"},
    {"Home, iCloud Drive and the apps on this Mac", "The home folder and the applications on this computer",
     "المجلد الرئيسي والتطبيقات على هذا الحاسوب"},
    {"The copy macOS kept when the %@ account was unlinked - no longer synced",
     "The copy kept when the %@ account was unlinked - no longer synced",
     "النسخة المحفوظة عند فصل حساب %@ - لم تعد تُزامَن"},
    {"No server is connected - connect one in Finder (⌘K)",
     "No server is connected - connect one in the file manager",
     "لا يوجد خادم متصل - اتصل بخادم من مدير الملفات"},
    {"macOS Apps", "System Applications", "تطبيقات النظام"},
    {"%@ · ⌘F in Finder", "%@ · Ctrl+F in the file manager", "\u2066%@\u2069 · \u2066Ctrl+F\u2069 في مدير الملفات"},
    {"⌘F in Finder opens Quarvelin instead of Finder's search",
     "Ctrl+F in the file manager opens Quarvelin instead of its own search",
     "الاختصار \u2066Ctrl+F\u2069 في مدير الملفات يفتح Quarvelin بدلًا من بحثه"},
    {"Only while Finder is the app in front - Find keeps working in PowerPoint, Word and every other app.",
     "Only while the file manager is the window in front - Find keeps working in every other application.",
     "فقط حين يكون مدير الملفات هو النافذة الأمامية - يظل أمر البحث يعمل كالمعتاد في سائر التطبيقات."},
    {"Remember the folders I open in Finder", "Remember the folders I open in the file manager",
     "تذكُّر المجلدات التي أفتحها في مدير الملفات"},
    {"Quarvelin asks Finder every two seconds, while Finder is in front, which folder its window shows. It also "
     "notes the folders of documents you open in any app.",
     "Quarvelin asks the file manager every two seconds, while you use it, which folder its window shows. It also "
     "notes the folders of documents you open in any application.",
     "يسأل Quarvelin مديرَ الملفات كل ثانيتين، ما دمت تستخدمه، عن المجلد الذي تعرضه نافذته. ويسجّل أيضًا مجلدات "
     "المستندات التي تفتحها في أي تطبيق."},
    {"Allow Finder Access…", "Allow File Manager Access…", "السماح بالوصول إلى مدير الملفات…"},
    {"Only file and folder names and dates are indexed, on this Mac. Nothing is uploaded.",
     "Only file and folder names and dates are indexed, on this computer. Nothing is uploaded.",
     "تُفهرَس أسماء الملفات والمجلدات وتواريخها فقط، على هذا الحاسوب. لا يُرفَع أي شيء."},
};

// None of these keys has a row above, so find returns null for them.
constexpr const char* kLeftOut[] = {
    "Finder toolbar button",
    "Hold ⌘ and drag Quarvelin from the Applications folder into the toolbar of any Finder window. Clicking it "
    "opens the search.",
    "Show Quarvelin in Applications",
};

// The glyphs take several bytes each in UTF-8, so they are compared as string prefixes and removed
// by their byte length, not character by character.
struct Glyph {
  std::string_view glyph;
  const char* word;
};
// The order here does not affect the result: no glyph is a prefix of another, and the words come
// out in the order of the input.
constexpr Glyph kModifiers[] = {{"⇧", "Shift"}, {"⌘", "Ctrl"}, {"⌥", "Alt"}, {"⌃", "Super"}};
constexpr std::string_view kReturn = "↩";
constexpr std::string_view kTab = "⇥";

}  // namespace

// The length is taken from the array, so a new row needs no count to be updated.
std::span<const PlatformWords::Row> PlatformWords::rows() { return {kRows, std::size(kRows)}; }

const PlatformWords::Row* PlatformWords::find(std::string_view key) {
  // Built once, on the first call, even when several threads arrive together, and only read after
  // that. The map's keys and row pointers refer to literals and to kRows, which last as long as
  // the program, so a returned pointer stays valid.
  static const std::unordered_map<std::string_view, const Row*> byKey = [] {
    std::unordered_map<std::string_view, const Row*> m;
    // emplace keeps the entry it already has, so if a key were repeated the earlier row would win.
    for (const Row& row : kRows) m.emplace(row.key, &row);
    return m;
  }();
  // The comparison is byte for byte, including signs such as "…" and "⌘". A key whose wording
  // changes in the text table must change here as well, or its row is no longer found.
  auto it = byKey.find(key);
  return it == byKey.end() ? nullptr : it->second;
}

std::span<const char* const> PlatformWords::leftOut() { return {kLeftOut, std::size(kLeftOut)}; }

// Takes one piece off the front of `rest` in each pass. "⇧⌘Space" gives "Shift", then "+Ctrl",
// then "+Space". Empty input gives an empty string.
std::string PlatformWords::keys(std::string_view glyphs) {
  std::string out;
  std::string_view rest = glyphs;
  // Whether the last piece written was a modifier. Separators are written in front of a piece and
  // not behind it, so "⇧⌘" alone gives "Shift+Ctrl" with no "+" left hanging.
  bool afterModifier = false;
  while (!rest.empty()) {
    bool matched = false;
    for (const Glyph& g : kModifiers) {
      if (!rest.starts_with(g.glyph)) continue;
      if (afterModifier) out += '+';
      out += g.word;
      rest.remove_prefix(g.glyph.size());
      afterModifier = matched = true;
      break;
    }
    // Starts over after each modifier, so any number of them may follow one another.
    if (matched) continue;
    // By default the whole remainder is the key, joined with "+". The branches below narrow this
    // for Return and Tab.
    std::string_view key = rest;
    std::string_view sep = "+";
    if (rest.starts_with(kReturn)) {
      key = "↵";
      // Return is set off by a space: "⌘↩" gives "Ctrl ↵", whereas "⌘⇥" gives "Ctrl+Tab".
      sep = " ";
      rest.remove_prefix(kReturn.size());
    } else if (rest.starts_with(kTab)) {
      key = "Tab";
      rest.remove_prefix(kTab.size());
    } else {
      // Ends the loop. `key` is a view of its own and still refers to the remaining text, which is
      // copied out whole, so a glyph behind ordinary text is not translated.
      rest = {};
    }
    // Without a modifier in front no separator is written, which is why "F5" comes back as "F5".
    if (afterModifier) out += sep;
    out += key;
    afterModifier = false;
  }
  return out;
}

}  // namespace qvn
