// Application tags of names and folder paths. Names and paths here are already folded: lower
// case, with "-" and "_" turned into spaces.
#include "engine/AppTag.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/Fold.h"
#include "engine/Formats.h"
#include "tests/support/ParamName.h"

namespace qvn {
namespace {

// Checks the tags as bit masks: a fixed table of titles, bits and bundle paths, then the functions
// that turn words in names, extensions and folder paths into a mask. The constants below spell the
// bits out by hand instead of calling bit(), so a renumbered tag fails here. Three table-driven
// suites feed already folded text straight to AppTags, one input per row. The last tests run the
// real chain, with Fold::bytes giving the name and Formats::ext the extension, and OR a folder's
// mask with a name's.
constexpr std::uint8_t kZelto = 1, kTovanix = 2, kWhatsApp = 4, kOrlith = 8, kOutlook = 16,
                       kTeams = 32;

TEST(AppTag, Cases) {
  struct Case {
    AppTag tag;
    const char* title;
    std::uint8_t bit;
    const char* bundle;
  };
  const Case cases[] = {
      {AppTag::zelto, "ZELTO", 1, "/Applications/ZELTO.app"},
      {AppTag::tovanix, "Tovanix", 2, "/Applications/Tovanix.app"},
      {AppTag::whatsapp, "WhatsApp", 4, "/Applications/WhatsApp.app"},
      {AppTag::orlith, "Orlith", 8, "/Applications/Orlith.app"},
      {AppTag::outlook, "Outlook", 16, "/Applications/Microsoft Outlook.app"},
      {AppTag::teams, "Teams", 32, "/Applications/Microsoft Teams.app"},
  };
  // Stops the test on a length mismatch, because the loop indexes both lists with the same i. The
  // order of allAppTags() is checked too, row by row.
  ASSERT_EQ(allAppTags().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(allAppTags()[i], cases[i].tag);
    EXPECT_EQ(title(cases[i].tag), cases[i].title);
    EXPECT_EQ(bit(cases[i].tag), cases[i].bit);
    EXPECT_EQ(bundlePath(cases[i].tag), cases[i].bundle);
  }
  // Values past the last tag must give harmless results: a bit of 0 adds nothing to a mask, and
  // the title is empty.
  EXPECT_EQ(bit(static_cast<AppTag>(8)), 0);
  EXPECT_EQ(title(static_cast<AppTag>(9)), "");
}

// Comparing vectors checks order and repeats too: the email extensions of Outlook give one email
// entry, with other after it.
TEST(AppTag, OwnCategories) {
  using V = std::vector<Category>;
  EXPECT_EQ(ownCategories(AppTag::zelto), V{Category::design});
  EXPECT_EQ(ownCategories(AppTag::tovanix), V{Category::design});
  // "oft" is no known extension, and sorts after the email ones.
  EXPECT_EQ(ownCategories(AppTag::outlook), (V{Category::email, Category::other}));
  // Without categories of its own, an application gives an empty list, not one holding
  // Category::other.
  EXPECT_EQ(ownCategories(AppTag::whatsapp), V{});
  EXPECT_EQ(ownCategories(AppTag::orlith), V{});
  EXPECT_EQ(ownCategories(AppTag::teams), V{});
}

struct WordCase {
  const char* text;
  const char* word;
  bool found;
};

// GoogleTest finds PrintTo through the namespace of the type, so it must stay beside WordCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const WordCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" / \"" << c.word << '"';
}

class WordAtStart : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordAtStart, Finds) {
  EXPECT_EQ(AppTags::hasWordAtStart(GetParam().text, GetParam().word), GetParam().found)
      << '"' << GetParam().text << "\" / \"" << GetParam().word << '"';
}

// Only the byte before a match decides: an ASCII letter or digit there rejects it, while what
// follows the word is free. So "teamsnotes" matches and "2teams" does not. The search goes on
// after a rejected match, also where matches overlap: in "baaa" the "aa" at 1 follows b and the
// one at 2 follows a, so neither counts, but in "baa aa" the one at 4 follows a space. An empty
// word is never found, and case must already be folded.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordAtStart,
    ::testing::Values(
        WordCase{"teams", "teams", true}, WordCase{"teams notes", "teams", true},
        WordCase{"my teams", "teams", true}, WordCase{"teamsnotes", "teams", true},
        WordCase{"myteams", "teams", false}, WordCase{"2teams", "teams", false},
        WordCase{"myteams teams", "teams", true},       // a later occurrence still counts
        WordCase{"myteams2teams", "teams", false},
        WordCase{"x.teams", "teams", true}, WordCase{"(teams)", "teams", true},
        WordCase{"\xC3\xA9teams", "teams", true},         // after a byte of a multi-byte letter
        WordCase{"baaa", "aa", false}, WordCase{"baa aa", "aa", true},
        WordCase{"", "teams", false}, WordCase{"team", "teams", false},
        WordCase{"teams", "", false}, WordCase{"", "", false},
        WordCase{"Teams", "teams", false}),
    [](const auto& info) { return test::paramName(info.index, {info.param.text, info.param.word}); });

struct NameCase {
  const char* name;
  const char* ext;
  // The rows OR constants, which gives an int. Braces accept it for this narrower field only
  // because the constants are constexpr and the value fits, as in 1 | 2 = 3.
  std::uint8_t tags;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.name << "\" ext \"" << c.ext << '"';
}

class NameTags : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTags, OfEntry) {
  EXPECT_EQ(AppTags::nameTags(GetParam().name, GetParam().ext), GetParam().tags)
      << '"' << GetParam().name << "\" ext \"" << GetParam().ext << '"';
}

// Words and extension are judged apart and their bits combined: "teams whatsapp outlook.eml" gives
// 32 | 4 | 16 = 52 from its words alone. The extension argument is not derived from the name, so
// "notes.txt" may be passed with "zel", which shows that the beginning of an own extension is not
// enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameTags,
    ::testing::Values(
        // Own extensions, whatever the name.
        NameCase{"mail backup.pst", "pst", kOutlook}, NameCase{"reply.oft", "oft", kOutlook},
        NameCase{"inbox.mbox", "mbox", kOutlook}, NameCase{"logo.zelto", "zelto", kZelto},
        NameCase{"scene.tovanix", "tovanix", kTovanix},
        // Name words at a word start.
        NameCase{"outlook export.csv", "csv", kOutlook},   // outlook-export.csv
        NameCase{"export outlook.csv", "csv", kOutlook},   // Export_outlook.csv
        NameCase{"outlooking.txt", "txt", kOutlook},
        NameCase{"myoutlook.csv", "csv", 0}, NameCase{"2outlook.csv", "csv", 0},
        NameCase{"myteams and teams.txt", "txt", kTeams},
        NameCase{"whatsapp image 2024.jpeg", "jpeg", kWhatsApp},
        NameCase{"orlith notes.md", "md", kOrlith},
        NameCase{"zelto and tovanix.png", "png", kZelto | kTovanix},
        NameCase{"teams whatsapp outlook.eml", "eml", kWhatsApp | kOutlook | kTeams},
        // A folder passes the empty extension; its name words still count.
        NameCase{"outlook", "", kOutlook}, NameCase{"archive", "", 0},
        NameCase{"", "", 0}, NameCase{"report.pdf", "pdf", 0},
        // Only own extensions count, compared exactly.
        NameCase{"a.msgx", "msgx", 0}, NameCase{"notes.txt", "zel", 0}),
    [](const auto& info) { return test::paramName(info.index, {info.param.name}); });

struct FolderCase {
  const char* path;
  std::uint8_t tags;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FolderTags : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTags, OfPath) {
  EXPECT_EQ(AppTags::folderTags(GetParam().path), GetParam().tags) << GetParam().path;
}

// The whole path is searched, not just its last part, and a slash counts as a word boundary:
// "outlook/teams" gives 16 | 32 = 48, while "mywhatsapp" stays 0 because a letter precedes the
// word.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTags,
    ::testing::Values(
        FolderCase{"whatsapp", kWhatsApp}, FolderCase{"media/whatsapp images", kWhatsApp},
        FolderCase{"media/whatsapp images/sent", kWhatsApp},  // subfolders carry the same text
        FolderCase{"backup/mywhatsapp", 0}, FolderCase{"ms teams/recordings", kTeams},
        FolderCase{"outlook/teams", kOutlook | kTeams},
        FolderCase{"outlook files/whatsapp/teams", kWhatsApp | kOutlook | kTeams},
        // These applications tag by name or extension only.
        FolderCase{"zelto", 0}, FolderCase{"tovanix projects", 0}, FolderCase{"orlith", 0},
        FolderCase{"", 0}),
    [](const auto& info) { return test::paramName(info.index, {info.param.path}); });

TEST(NameTagsOfRealNames, FoldedNamesAndExtensions) {
  // Names as a walk meets them: folded first, extension from the raw name.
  struct Case { const char* name; std::uint8_t tags; };
  // "MyTeams-Teams.txt" folds to "myteams teams.txt", where the first match follows a letter and
  // the second a space, so it is tagged. "Archive.PST" has no name word, so its tag depends on
  // Formats::ext giving the extension in lower case.
  for (const Case& c : {Case{"outlook-export.csv", kOutlook}, Case{"Export_outlook.csv", kOutlook},
                        Case{"MyOutlook.csv", 0}, Case{"2Outlook.csv", 0},
                        Case{"Archive.PST", kOutlook}, Case{"Template.oft", kOutlook},
                        Case{"WhatsApp Image 2024-01-02.jpeg", kWhatsApp},
                        Case{"MyTeams-Teams.txt", kTeams}, Case{"Brand.ZELTO", kZelto}})
    EXPECT_EQ(AppTags::nameTags(Fold::bytes(c.name), Formats::ext(c.name)), c.tags) << c.name;
  // An extension can belong to an application and still have no kind of its own, which is why
  // Outlook lists Category::other above.
  EXPECT_EQ(Formats::kindOfExt(Formats::ext("Template.oft")), Category::other);
}

// The empty extension leaves only the words to tag by. Equality with a single bit also proves that
// no title contains another application's word at a word start.
TEST(NameTagsOfRealNames, EachApplicationsFoldedTitleIsItsWord) {
  for (AppTag t : allAppTags())
    EXPECT_EQ(AppTags::nameTags(Fold::bytes(title(t)), ""), bit(t)) << title(t);
}

TEST(FolderAndNameTags, EntryTagsCombineFolderAndName) {
  // A file directly inside a WhatsApp folder with an Outlook name.
  const std::uint8_t tags =
      AppTags::folderTags("chats/whatsapp") | AppTags::nameTags("outlook.pst", "pst");
  EXPECT_EQ(tags, kWhatsApp | kOutlook);
  // The extension of a name as the walks compute it tags too.
  EXPECT_EQ(AppTags::nameTags("template.oft", Formats::ext("Template.OFT")), kOutlook);
}

}  // namespace
}  // namespace qvn
