/*
 * Checks the reader of the desktop's recently-used bookmark file: which bookmarks become entries,
 * how file URLs turn into local paths, how folders are recognized, and how entries are put newest
 * first without repeats. Text goes through parse(), which keeps file order and repeats;
 * newestFirst() and distinctNewestFirst() then sort and reduce it, and paths() does the whole for
 * a file on disk. Damaged or malicious text must cost only the entries it touches, so many tests
 * compare the exact list that is left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Paths.h"
#include "platform/RecentlyUsed.h"
#include "tests/support/ParamName.h"

namespace qvn {
namespace {

using Entry = RecentlyUsed::Entry;

// Nine bookmarks outside the comment, six of which are kept: the web page, the other host and the
// bad percent escape drop out. The application's own date of 2030 must not be taken for the
// bookmark's.
const char* kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/me/old.txt" added="2024-01-01T10:00:00Z" modified="2024-01-01T10:00:00Z" visited="2024-01-01T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications><bookmark:application name="Editor" exec="&apos;editor %u&apos;" modified="2030-01-01T00:00:00Z" count="1"/></bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///home/me/My%20Files/caf%C3%A9%20%26%20co.pdf" modified="2024-03-05T08:09:10.123456Z"/>
  <!-- <bookmark href="file:///commented/out" modified="2099-01-01T00:00:00Z"/> -->
  <bookmark href='https://example.com/page' modified="2025-01-01T00:00:00Z"/>
  <bookmark modified="2025-01-01T00:00:00Z" href="file:///home/me/a&amp;b.txt"/>
  <bookmark href="file://otherhost/srv/file" modified="2026-01-01T00:00:00Z"/>
  <bookmark href="file://localhost/home/me/local.txt" modified="2023-06-01T00:00:00+02:00"/>
  <bookmark href="file:///home/me/no-date.txt"/>
  <bookmark href="file:///home/me/bad%zzescape" modified="2027-01-01T00:00:00Z"/>
  <bookmark href="file:///home/me/old.txt" modified="2024-02-01T00:00:00Z"/>
</xbel>
)";

TEST(RecentlyUsed, ParsesLocalBookmarksInFileOrder) {
  std::vector<Entry> entries = RecentlyUsed::parse(kSample);
  std::vector<std::string> paths;
  for (const Entry& e : entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/me/old.txt", "/home/me/My Files/caf\xC3\xA9 & co.pdf",
                                             "/home/me/a&b.txt", "/home/me/local.txt", "/home/me/no-date.txt",
                                             "/home/me/old.txt"}));
  ASSERT_TRUE(entries[0].modified);
  // 10:00 UTC on 1 January 2024, from the bookmark tag itself.
  EXPECT_DOUBLE_EQ(*entries[0].modified, 1704103200.0);
  ASSERT_TRUE(entries[1].modified);
  // The microseconds have no exact form as a double, so a small tolerance is allowed.
  EXPECT_NEAR(*entries[1].modified, 1709626150.123456, 1e-5);
  EXPECT_DOUBLE_EQ(*entries[3].modified, 1685570400.0);  // +02:00 is two hours before UTC
  EXPECT_FALSE(entries[4].modified);
}

TEST(RecentlyUsed, NewestFirstWithoutRepeats) {
  // old.txt appears twice and is ranked by its later date, 1 February 2024, which still puts it
  // behind the file from March.
  EXPECT_EQ(RecentlyUsed::newestFirst(RecentlyUsed::parse(kSample)),
            (std::vector<std::string>{"/home/me/a&b.txt", "/home/me/My Files/caf\xC3\xA9 & co.pdf",
                                      "/home/me/old.txt", "/home/me/local.txt", "/home/me/no-date.txt"}));
  // Entries without a time keep their file order after the dated ones.
  std::vector<Entry> undated = {{"/b", std::nullopt}, {"/a", 5.0}, {"/c", std::nullopt}, {"/b", 1.0}};
  // /b occurs undated and with the time 1.0. The dated entry counts, so /b comes once, after /a
  // with 5.0 and before the undated /c.
  EXPECT_EQ(RecentlyUsed::newestFirst(undated), (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST(RecentlyUsed, DamagedTextGivesWhatCouldBeRead) {
  std::string text = kSample;
  // Cut inside the fourth bookmark's tag: the entries before it remain.
  std::size_t cut = text.find("a&amp;b.txt");
  ASSERT_NE(cut, std::string::npos);
  std::vector<Entry> entries = RecentlyUsed::parse(text.substr(0, cut));
  // Three tags before the cut are complete, but the third is a web page, so two entries remain.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].path, "/home/me/My Files/caf\xC3\xA9 & co.pdf");
  // Every prefix and some garbage: never more entries than the whole, never a crash.
  for (std::size_t n = 0; n <= text.size(); ++n) EXPECT_LE(RecentlyUsed::parse(text.substr(0, n)).size(), 6u);
  EXPECT_TRUE(RecentlyUsed::parse("").empty());
  EXPECT_TRUE(RecentlyUsed::parse("<bookmark").empty());
  EXPECT_TRUE(RecentlyUsed::parse("<bookmark href=\"file:///x").empty());
  // A date that cannot be read costs the date, not the entry.
  EXPECT_EQ(RecentlyUsed::parse("<bookmark href=\"file:///x\" modified=\"yesterday\">").size(), 1u);
  // Without quotes the first href is no value, and the second bookmark stands inside the
  // unfinished tag of the first, so neither is read.
  EXPECT_EQ(RecentlyUsed::parse("\x01\xFF<bookmark href=file:///x junk <bookmark href='file:///y'/>").size(), 0u);
  // The element name must match as a whole: a longer name or one with a suffix after a colon is
  // something else.
  EXPECT_EQ(RecentlyUsed::parse("<bookmarks href='file:///y'/><bookmark:x href='file:///z'/>").size(), 0u);
}

// ---- The file as GLib writes it ----

// Two documents and a folder, with percent-encoded names, in the form GLib's bookmark file
// writer gives them (each bookmark's MIME type in its metadata).
const char* kGlibFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///home/u/My%20Docs/a.pdf" added="2024-05-01T09:00:00.123456Z" modified="2024-05-01T09:00:00.123456Z" visited="2024-05-01T09:00:00.123456Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/pdf"/>
        <bookmark:applications>
          <bookmark:application name="Firefox" exec="&apos;firefox %u&apos;" modified="2024-05-01T09:00:00.123456Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///home/u/Projects/Caf%C3%A9%20%2331" added="2024-05-02T09:00:00Z" modified="2024-05-02T09:00:00Z" visited="2024-05-02T09:00:00Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="inode/directory"/>
        <bookmark:applications>
          <bookmark:application name="org.gnome.Nautilus" exec="&apos;nautilus %u&apos;" modified="2024-05-02T09:00:00Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///home/u/inode%2Fdirectory.txt" added="2024-05-03T09:00:00Z" modified="2024-05-03T09:00:00Z" visited="2024-05-03T09:00:00Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:groups>
          <bookmark:group>inode/directory</bookmark:group>
        </bookmark:groups>
        <bookmark:applications>
          <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2024-05-03T09:00:00Z" count="2"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

TEST(RecentlyUsed, ReadsGlibsFormatWithFolders) {
  std::vector<Entry> entries = RecentlyUsed::parse(kGlibFile);
  ASSERT_EQ(entries.size(), 3u);
  // The fraction of the date survives, and the PDF type makes this a plain document.
  EXPECT_EQ(entries[0], (Entry{"/home/u/My Docs/a.pdf", 1714554000.123456, false}));
  EXPECT_EQ(entries[1], (Entry{"/home/u/Projects/Caf\xC3\xA9 #31", 1714640400.0, true}));
  // A decoy: the text inode/directory appears in both the path and a group, but the MIME type is
  // text/plain, so this is no folder.
  EXPECT_EQ(entries[2], (Entry{"/home/u/inode/directory.txt", 1714726800.0, false}));
  std::vector<Entry> newest = RecentlyUsed::distinctNewestFirst(entries);
  ASSERT_EQ(newest.size(), 3u);
  // The dates rise through the file, so the order is reversed and the middle entry stays in the
  // middle, with its folder mark intact.
  EXPECT_EQ(newest[1].path, "/home/u/Projects/Caf\xC3\xA9 #31");
  EXPECT_TRUE(newest[1].folder);
}

struct MimeCase {
  const char* name;
  const char* content;  // what stands between <bookmark ...> and </bookmark>
  bool folder;
};

class FolderBookmarks : public ::testing::TestWithParam<MimeCase> {};

TEST_P(FolderBookmarks, AreToldByTheirMimeType) {
  // A second bookmark without any content follows the one under test, to show whether its type
  // leaks onward.
  std::string xml = std::string("<xbel><bookmark href=\"file:///srv/x\" modified=\"2024-01-01T00:00:00Z\">") +
                    GetParam().content + "</bookmark><bookmark href=\"file:///srv/y\"/></xbel>";
  std::vector<Entry> entries = RecentlyUsed::parse(xml);
  ASSERT_EQ(entries.size(), 2u) << xml;
  EXPECT_EQ(entries[0].path, "/srv/x");
  EXPECT_EQ(entries[0].folder, GetParam().folder);
  EXPECT_FALSE(entries[1].folder) << "a bookmark's type never carries over to the next";
}

// Any namespace prefix is accepted, but the rest of the element name and the value must match
// exactly, including case. The first type found decides, even when a later one says folder.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderBookmarks,
    ::testing::Values(
        MimeCase{"MimePrefix", "<info><metadata><mime:mime-type type=\"inode/directory\"/></metadata></info>", true},
        MimeCase{"OtherPrefix", "<m:mime-type type='inode/directory'/>", true},
        MimeCase{"NoPrefix", "<mime-type type=\"inode/directory\"></mime-type>", true},
        MimeCase{"SpacesAroundTheValue", "<mime:mime-type\n  type = \"inode/directory\" />", true},
        MimeCase{"File", "<mime:mime-type type=\"application/pdf\"/>", false},
        MimeCase{"NoType", "<info><metadata></metadata></info>", false},
        MimeCase{"FirstTypeCounts", "<mime:mime-type type=\"text/plain\"/><mime:mime-type type=\"inode/directory\"/>", false},
        MimeCase{"TypeIsCaseSensitive", "<mime:mime-type type=\"Inode/Directory\"/>", false},
        MimeCase{"OtherElementEndingInMimeType", "<x:not-mime-type type=\"inode/directory\"/>", false},
        MimeCase{"OtherElementBeginningWithMimeType", "<mime:mime-types type=\"inode/directory\"/>", false},
        MimeCase{"TextNotAnElement", "mime-type type=\"inode/directory\"", false},
        MimeCase{"UndefinedEntityInTheType", "<mime:mime-type type=\"&dir;\"/>", false}),
    [](const ::testing::TestParamInfo<MimeCase>& info) { return std::string(info.param.name); });

TEST(RecentlyUsed, TypeOfABookmarkWithoutEndTagStopsAtTheNextBookmark) {
  // The first bookmark is never closed; the folder type below belongs to the second.
  std::vector<Entry> entries = RecentlyUsed::parse(
      "<bookmark href=\"file:///srv/a\"><info>"
      "<bookmark href=\"file:///srv/b\"><mime:mime-type type=\"inode/directory\"/></bookmark>");
  // The search for a type ends at the next bookmark tag, so a missing end tag neither loses the
  // second entry nor gives its type to the first.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].folder);
  EXPECT_TRUE(entries[1].folder);
  // Application elements are no bookmarks and no end of one.
  entries = RecentlyUsed::parse(
      "<bookmark href=\"file:///srv/c\"><bookmark:applications></bookmark:applications>"
      "<mime:mime-type type=\"inode/directory\"/></bookmark>");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].folder);
}

// ---- Hostile files ----

struct HostileCase {
  const char* name;
  // A std::string and not a pointer, because one case is built at run time with a megabyte of
  // ampersands.
  std::string xml;
  std::vector<std::string> paths;  // what is read, in file order
};

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, ExpandNothingAndReadNothingOutside) {
  std::vector<std::string> paths;
  for (const Entry& e : RecentlyUsed::parse(GetParam().xml)) paths.push_back(e.path);
  EXPECT_EQ(paths, GetParam().paths);
}

// Expanded, lol9 would be 10 x 10 x 10 copies of lol, 3000 characters. Entities declared in the
// file are not resolved: an href that uses one drops its bookmark, while a date or type that uses
// one is ignored and the path stays.
const std::string kLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE xbel [
  <!ENTITY lol "lol">
  <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
  <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
  <!ENTITY lol9 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
  <!ENTITY dir "inode/directory">
]>
<xbel version="1.0">
  <bookmark href="file:///srv/&lol9;/a.txt" modified="2024-01-01T00:00:00Z"/>
  <bookmark href="file:///srv/ok/b.txt" modified="&lol9;"/>
  <bookmark href="file:///srv/typed"><mime:mime-type type="&dir;"/></bookmark>
</xbel>
)";

// Neither external entity may be opened, so both bookmarks that use &home; drop out. In the third,
// %26 is URL encoding and no XML reference, so it becomes a plain ampersand.
const std::string kExternal = R"(<?xml version="1.0"?>
<!DOCTYPE xbel [
  <!ENTITY home SYSTEM "file:///etc/passwd">
  <!ENTITY % remote SYSTEM "http://example.com/evil.dtd">
  %remote;
]>
<xbel version="1.0">
  <bookmark href="&home;" modified="2024-01-01T00:00:00Z"/>
  <bookmark href="file:///&home;" modified="2024-01-01T00:00:00Z"/>
  <bookmark href="file:///srv/plain%26text.txt"/>
</xbel>
)";

// The 2^20 ampersands have no semicolon after them. Searching to the end of the text from each one
// would take about 2^39 steps, so the search has to be bounded or given up at the first failure.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(
        HostileCase{"BillionLaughs", kLaughs, {"/srv/ok/b.txt", "/srv/typed"}},
        HostileCase{"ExternalEntities", kExternal, {"/srv/plain&text.txt"}},
        HostileCase{"StrayAmpersand", "<bookmark href=\"file:///srv/a&b\"/><bookmark href=\"file:///srv/c\"/>", {"/srv/c"}},
        HostileCase{"ReferenceToNul", "<bookmark href=\"file:///srv/a&#0;b\"/>", {}},
        HostileCase{"ReferenceToASurrogate", "<bookmark href=\"file:///srv/a&#xD800;\"/>", {}},
        HostileCase{"ManyAmpersandsWithoutEnd", "<bookmark href=\"file:///" + std::string(1 << 20, '&') + "\"/>", {}},
        HostileCase{"CharacterReferences", "<bookmark href=\"file:///srv/&#x43;af&#233;\"/>", {"/srv/Caf\xC3\xA9"}}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(RecentlyUsed, HostileHundredMegabytesParseInOnePassAndTheFileIsRefused) {
  // 100 MB: one document, then bookmarks that are never closed, each holding a fragment of
  // an application element that looks almost like a bookmark tag.
  std::string text =
      "<xbel version=\"1.0\">\n<bookmark href=\"file:///srv/first/a.txt\" modified=\"2024-01-01T00:00:00Z\"/>\n";
  // The start tag is complete, so each of these counts as an entry although its end tag never
  // comes. They share one path and melt into a single result.
  std::string chunk = "<bookmark href=\"file:///srv/f/x.txt\">";
  for (int i = 0; i < 10; ++i) chunk += "<bookmark:applications><bookmarks </bookmark:application>\n";
  std::string block;
  while (block.size() < (std::size_t(1) << 20)) block += chunk;
  // Each block is at least 1 MiB, so a hundred of them pass the size asserted below.
  for (int i = 0; i < 100; ++i) text += block;
  // The dated first bookmark comes before the undated one. Searching ahead to the end of the text
  // from each unclosed bookmark would make this step grow with the square of the size.
  EXPECT_EQ(RecentlyUsed::newestFirst(RecentlyUsed::parse(text)),
            (std::vector<std::string>{"/srv/first/a.txt", "/srv/f/x.txt"}));

  // As a file it is over the reading limit: refused whole, nothing from it is used.
  const std::string file = Paths::dataHome() + "/huge.xbel";
  {
    // The inner scope closes the stream, so the size is checked and the file is read after the
    // last bytes are written.
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  ASSERT_GE(std::filesystem::file_size(file), std::uintmax_t(100) << 20);
  EXPECT_TRUE(RecentlyUsed::paths(file).empty());
  std::filesystem::remove(file);
}

struct UrlCase {
  const char* url;
  // Empty when the URL names no local path.
  std::optional<std::string> path;
};

class FileUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FileUrls, DecodeToLocalPaths) { EXPECT_EQ(RecentlyUsed::pathOfFileUrl(GetParam().url), GetParam().path); }

// Query and fragment are cut off before percent escapes are decoded, so %3F stays in the path as a
// question mark. A trailing slash goes, except when it is the whole path. The host must be empty
// or exactly localhost, and an encoded NUL is refused because it would cut the path short in
// system calls.
INSTANTIATE_TEST_SUITE_P(
    Table, FileUrls,
    ::testing::Values(UrlCase{"file:///home/me/a.txt", "/home/me/a.txt"},
                      UrlCase{"FILE:///x", "/x"},
                      UrlCase{"file:/x/y", "/x/y"},
                      UrlCase{"file:///", "/"},
                      UrlCase{"file:///dir/", "/dir"},
                      UrlCase{"file://localhost/x", "/x"},
                      UrlCase{"file:///a%2Fb", "/a/b"},
                      UrlCase{"file:///%E2%82%AC%20x", "/\xE2\x82\xAC x"},
                      UrlCase{"file:///q%3Fx?query#frag", "/q?x"},
                      UrlCase{"file:///bad%2", std::nullopt},
                      UrlCase{"file:///bad%", std::nullopt},
                      UrlCase{"file:///nul%00x", std::nullopt},
                      UrlCase{"file://host/x", std::nullopt},
                      UrlCase{"file://localhostx/x", std::nullopt},
                      UrlCase{"file://", std::nullopt},
                      UrlCase{"file:relative", std::nullopt},
                      UrlCase{"http:///x", std::nullopt},
                      UrlCase{"/plain/path", std::nullopt}),
    [](const auto& info) { return test::paramName(info.index, {info.param.url}); });

TEST(RecentlyUsed, ReadsTheDesktopFile) {
  EXPECT_EQ(RecentlyUsed::defaultFile(), Paths::dataHome() + "/recently-used.xbel");
  // Depends on no earlier test leaving the file behind; the removal at the end keeps this true for
  // the next run.
  EXPECT_TRUE(RecentlyUsed::paths(RecentlyUsed::defaultFile()).empty());  // no file yet
  {
    std::ofstream out(RecentlyUsed::defaultFile(), std::ios::binary);
    out << kSample;
  }
  // Six entries are parsed, and old.txt is among them twice.
  EXPECT_EQ(RecentlyUsed::paths(RecentlyUsed::defaultFile()).size(), 5u);
  EXPECT_TRUE(RecentlyUsed::paths(Paths::dataHome()).empty());  // a folder
  std::filesystem::remove(RecentlyUsed::defaultFile());
}

}  // namespace
}  // namespace qvn
