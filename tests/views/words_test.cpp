// What a Linux user reads: every text of the text table in English and in Arabic, the keys the
// views write, and the texts the panel (its welcome, a search with a file previewed) and the
// settings window hold, in both languages and both appearances, carry no word or key glyph of
// another platform. With QVN_RENDER_DIR set, the views are written there as PNGs to be looked at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/ArabicTable.h"
#include "engine/Lang.h"
#include "engine/PlatformWords.h"
#include "history/FolderTracker.h"
#include "platform/Defaults.h"
#include "platform/HotKeyBackend.h"
#include "shell/HotKeys.h"
#include "shell/SearchModel.h"
#include "shell/SettingsState.h"
#include "shell/Signals.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "tests/support/PngBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TreeFixture.h"
#include "tests/support/WidgetApp.h"
#include "views/Appearance.h"
#include "views/Footer.h"
#include "views/ItemMenu.h"
#include "views/KeyHint.h"
#include "views/PanelContent.h"
#include "views/SettingsView.h"
#include "views/Welcome.h"

namespace qvn {
namespace {

// The words and key glyphs that mean something only on the other platform, each as found.
std::vector<std::string> otherPlatformWords(const std::string& text) {
  // Alternatives, not a bracket class, for the glyphs: std::regex works on bytes here and each
  // glyph is several UTF-8 bytes, so a class would match stray bytes of other characters. The word
  // boundaries keep "Machine" from counting as "Mac". Static, so the pattern is compiled once.
  static const std::regex words(
      R"(\bMac\b|macOS|Finder|iCloud|Quick Look|Privacy & Security|Applications folder|⌘|⌥|⌃|⇧|↩|⇥)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), words); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

// Compares the text, not the pointer, because one side is a string_view.
bool leftOut(std::string_view key) {
  for (const char* k : PlatformWords::leftOut())
    if (key == k) return true;
  return false;
}

// Tests the detector itself. The tests below pass when it finds nothing, so a broken pattern would
// make them all pass unnoticed.
TEST(OtherPlatformWords, AreFoundWhereverTheyStand) {
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  for (const Case& c : {Case{"Show in Finder", {"Finder"}}, Case{"This Mac", {"Mac"}},
                        Case{"هذا الـMac", {"Mac"}}, Case{"Machine and macOS", {"macOS"}},
                        Case{"Settings (⌘,)", {"⌘"}}, Case{"⇧⌥Space", {"⇧", "⌥"}}, Case{"↩", {"↩"}},
                        Case{"Show in File Manager", {}}, Case{"Ctrl ↵", {}}, Case{"Shift+Ctrl+Space", {}}})
    EXPECT_EQ(otherPlatformWords(c.text), c.found) << c.text;
}

// Modifiers keep the order of the glyphs and are joined with "+", so "⌥⌘F" reads "Alt+Ctrl+F" and
// not "Ctrl+Alt+F". The return key is set off by a space instead: "⌘↩" gives "Ctrl ↵". A plain
// word and an empty string come back unchanged.
TEST(PlatformWordsTable, KeysAsLinuxUsersReadThem) {
  struct Case {
    const char* glyphs;
    const char* shown;
  };
  for (const Case& c : {Case{"⇧⌘Space", "Shift+Ctrl+Space"}, Case{"⌥Space", "Alt+Space"},
                        Case{"⇧⌥Space", "Shift+Alt+Space"}, Case{"⌃⌥Space", "Super+Alt+Space"},
                        Case{"⌥⌘F", "Alt+Ctrl+F"}, Case{"⌘Y", "Ctrl+Y"}, Case{"⌘,", "Ctrl+,"},
                        Case{"⌘1", "Ctrl+1"}, Case{"↩", "↵"}, Case{"⌘↩", "Ctrl ↵"}, Case{"⇥", "Tab"},
                        Case{"Space", "Space"}, Case{"", ""}})
    EXPECT_EQ(PlatformWords::keys(c.glyphs), c.shown) << c.glyphs;
}

// Each row words a key the text table has (a row for a key no one looks up words nothing), in
// both languages, keeping the key's format directives.
TEST(PlatformWordsTable, EveryRowIsAKeyOfTheTextTable) {
  const auto& map = Lang::map();
  // Counts "%@" and steps over both of its characters. A translation with a different count than
  // its key would lose an argument or show a bare directive.
  auto directives = [](std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = s.find("%@"); i != std::string_view::npos; i = s.find("%@", i + 2)) ++n;
    return n;
  };
  for (const PlatformWords::Row& row : PlatformWords::rows()) {
    EXPECT_TRUE(map.count(row.key)) << row.key;
    // Compares addresses, so two rows with the same key fail as well: find() can return only one
    // of them.
    EXPECT_EQ(PlatformWords::find(row.key), &row) << row.key;
    EXPECT_EQ(directives(row.english), directives(row.key)) << row.key;
    EXPECT_EQ(directives(row.arabic), directives(row.key)) << row.key;
    // Bytes D8 to DB are the UTF-8 lead bytes of U+0600 to U+06FF, the Arabic block, and cannot be
    // continuation bytes, which end at BF. The unsigned type matters: as a signed char these bytes
    // are negative and the comparison would never hold.
    bool hasArabic = false;
    for (unsigned char c : std::string_view(row.arabic)) hasArabic |= (c >= 0xD8 && c <= 0xDB);
    EXPECT_TRUE(hasArabic) << row.key;
  }
  // A left-out key that is no longer in the table would leave out nothing.
  for (const char* key : PlatformWords::leftOut()) EXPECT_TRUE(map.count(key)) << key;
  EXPECT_EQ(PlatformWords::find("Open"), nullptr);
}

class Words : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("LC_ALL", "en_US.UTF-8");
    test::widgetApp();
    Defaults::reload();
    // Stored choices of an earlier test would otherwise carry over into the texts shown here.
    for (const char* key : {"sort", "scope", "hotkey"}) Defaults::remove(key);
  }
  test::ScopedEnv env;
};

// Every text of the table, as tr() and trn() give it in English and in Arabic.
TEST_F(Words, EveryTextOfTheTableInBothLanguages) {
  // Counts the texts looked at, so that an empty table or a skip that swallows too much cannot
  // pass as success.
  std::size_t walked = 0;
  for (bool arabic : {false, true}) {
    // Lives for one pass of the loop: empty for English, filled for Arabic, and undone at the end
    // of the pass.
    std::optional<test::ArabicOn> ar;
    if (arabic) ar.emplace();
    for (const ArabicTable::Row& row : ArabicTable::rows()) {
      std::string_view key = row.english;
      // Left-out texts are exempt from the word check; TheSettingsWindow below checks instead that
      // they do not appear there.
      if (leftOut(key)) continue;
      std::string shown;
      // Both signs are required, a bar and a "%@", so a text that merely contains a bar still goes
      // through tr(). The last bar is the one that splits off the suffix.
      if (std::size_t bar = key.rfind('|'); bar != std::string_view::npos && key.find("%@") != std::string_view::npos) {
        // A plural form: what trn() shows for a count of that form.
        const std::string_view suffix = key.substr(bar);
        // Picks a count that falls in the form the suffix names. A key such as "%@ files|few"
        // gives the suffix "|few" and n = 3. Other suffixes get 11, just past the Arabic few,
        // which runs from 3 to 10.
        const std::int64_t n = suffix == "|1" ? 1 : suffix == "|2" ? 2 : suffix == "|few" ? 3 : 11;
        shown = trn(n, std::string(key.substr(0, bar)), std::string(key.substr(0, bar)));
      } else {
        // The arguments are neutral letters, so a word that is found can only come from the text
        // itself.
        shown = tr(key, {"x", "y"});
      }
      ++walked;
      EXPECT_EQ(otherPlatformWords(shown), std::vector<std::string>{}) << (arabic ? "ar: " : "en: ") << key
                                                                         << "\n  shows: " << shown;
    }
    for (const HotKeys::Preset& p : HotKeys::presets())
      EXPECT_EQ(otherPlatformWords(p.title), std::vector<std::string>{}) << p.id;
  }
  // The counter runs over both languages, hence the factor of 2: more than 360 texts in all.
  EXPECT_GT(walked, 2 * 180u);
}

// A main-key backend that takes every key.
class TakingBackend final : public HotKeyBackend {
 public:
  void setPressed(Pressed) override {}
  // Gives 1, 2, 3 and so on and never nullopt, so the settings window is shown as if each main key
  // had been accepted.
  std::optional<Ref> registerKey(std::uint32_t, const KeyChord&) override { return next_++; }
  void unregisterKey(Ref) override {}

 private:
  Ref next_ = 1;
};

// The name ends up both in the test's name and in the PNG's file name, so it must be unique and
// hold letters and digits only.
struct ViewCase {
  const char* name;
  bool arabic;
  bool dark;
};

class WordsInViews : public Words, public ::testing::WithParamInterface<ViewCase> {
 protected:
  void SetUp() override {
    // The base comes first because it creates the application and clears the stored choices before
    // the kit is built.
    Words::SetUp();
    places = tree.path("places");
    std::filesystem::create_directories(places);
    // The three names all contain "shot", the query typed later, and differ in kind: a picture, a
    // document and an application.
    writeFile(places + "/shot.png", test::pngBytes(64, 48, QColor(40, 140, 220)));
    writeFile(places + "/shot notes.pdf", "%PDF-1.4\n");
    writeFile(places + "/Shot Editor.desktop", "[Desktop Entry]\nName=Shot Editor\n");
    kit = std::make_unique<test::ModelKit>(std::vector<std::string>{places}, tree.root());
    kit->start();
    if (GetParam().arabic) arabic.emplace();
    QApplication::setPalette(
        Appearance::palette(GetParam().dark ? Appearance::Scheme::dark : Appearance::Scheme::light));
  }
  // Language and kit are undone in the reverse of their set-up. The palette belongs to the whole
  // application, so it is set back to light for the tests that follow in this process.
  void TearDown() override {
    arabic.reset();
    kit.reset();
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
  }

  static void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  // What the widgets under `root` say: texts, tooltips, placeholders, picker rows, key hints and
  // welcome tips.
  static std::vector<std::string> texts(QWidget& root) {
    std::vector<std::string> out;
    auto add = [&](const QString& s) {
      if (!s.isEmpty()) out.push_back(s.toStdString());
    };
    // findChildren() does not return the widget it is called on, so the root is added by hand.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
      // Skips what a user would not see, such as hidden pages; the root itself is kept in any
      // case.
      if (!w->isVisibleTo(&root) && w != &root) continue;
      add(w->toolTip());
      add(w->accessibleName());
      // Separate tests rather than a chain: each cast gives null for another class, and a widget
      // adds a text for each one that fits.
      if (auto* l = qobject_cast<QLabel*>(w)) add(l->text());
      if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
      if (auto* e = qobject_cast<QLineEdit*>(w)) add(e->placeholderText());
      if (auto* c = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i) add(c->itemText(i));
      if (auto* h = qobject_cast<KeyHint*>(w)) {
        add(h->keys());
        add(h->text());
      }
      if (auto* welcome = qobject_cast<Welcome*>(w)) {
        add(welcome->headline());
        for (const QString& tip : welcome->tips()) add(tip);
      }
      for (QAction* a : w->actions()) add(a->text());
    }
    return out;
  }

  void check(const std::vector<std::string>& shown, const std::string& where) {
    // More than five texts must turn up, or a walk that found nothing would pass. The ASSERT
    // returns from check() alone; the calling test runs on.
    ASSERT_GT(shown.size(), 5u) << where;
    for (const std::string& s : shown)
      EXPECT_EQ(otherPlatformWords(s), std::vector<std::string>{}) << where << ": " << s;
  }

  // Does nothing unless the variable is set. A file is called, for instance,
  // words-search-ArabicDark.png.
  void save(QWidget& w, const std::string& what) {
    if (const char* dir = std::getenv("QVN_RENDER_DIR"))
      w.grab().save(QString::fromUtf8(dir) + "/words-" + QString::fromStdString(what) + "-" +
                    QString::fromUtf8(GetParam().name) + ".png");
  }

  test::TreeFixture tree;
  std::string places;
  std::unique_ptr<test::ModelKit> kit;
  std::optional<test::ArabicOn> arabic;
};

TEST_P(WordsInViews, ThePanelsWelcomeAndASearchWithAFilePreviewed) {
  // The panel is built on parts of the kit. As a local it is destroyed at the end of the body,
  // before TearDown() resets the kit.
  std::unique_ptr<QWidget> panel(
      PanelContent::make(*kit->actions, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
  panel->resize(880, 640);
  panel->show();
  QApplication::processEvents();
  ASSERT_NE(panel->findChild<Welcome*>(), nullptr);
  ASSERT_TRUE(panel->findChild<Welcome*>()->isVisibleTo(panel.get())) << "the welcome shows";
  check(texts(*panel), "welcome");
  save(*panel, "welcome");

  kit->type("shot");
  // An ASSERT, because front() on an empty list is undefined.
  ASSERT_FALSE(kit->model->result().sections.empty());
  // A copy, so the item stays valid for the menu below even if the model's result changes
  // meanwhile.
  const ResultItem item = kit->model->result().sections.front().items.front();
  kit->model->setSelectedID(item.id);
  // Lets the queued updates run, so the texts are read after the panel has followed the selection.
  QApplication::processEvents();
  check(texts(*panel), "search");
  save(*panel, "search");

  ItemMenu menu(*kit->actions, item);
  std::vector<std::string> entries;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) entries.push_back(a->text().toStdString());
  check(entries, "item menu");
}

TEST_P(WordsInViews, TheSettingsWindow) {
  TakingBackend backend;
  // Declared after the backend and before the view: destruction runs in reverse, so each is gone
  // before what it refers to.
  HotKeys keys(backend, [] { return false; });
  SettingsState::Services s;
  s.store = kit->store.get();
  s.hotKeys = &keys;
  s.observed = kit->hub.get();
  s.home = tree.root();
  SettingsView view(s, Lang::shared(), [](QWidget*) { return std::optional<std::string>(); });
  view.resize(620, 760);
  view.show();
  QApplication::processEvents();
  const std::vector<std::string> shown = texts(view);
  check(shown, "settings");
  // tr() gives the text in the language of the case, so the absence is checked in Arabic as well
  // as in English.
  for (const char* key : PlatformWords::leftOut())
    EXPECT_EQ(std::find(shown.begin(), shown.end(), tr(key)), shown.end()) << key;
  save(view, "settings");
}

INSTANTIATE_TEST_SUITE_P(Cases, WordsInViews,
                         ::testing::Values(ViewCase{"EnglishLight", false, false}, ViewCase{"EnglishDark", false, true},
                                           ViewCase{"ArabicLight", true, false}, ViewCase{"ArabicDark", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn
