/*
 * Checks how the desktop's list of recently used files becomes a list of local paths. One sample
 * text runs through most tests: parse turns it into entries in file order, newestFirst sorts them
 * and drops repeats, and paths does both for a file on disk. A separate table covers the decoding
 * of single file URLs, on which the choice of entries rests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Paths.h"
#include "platform/RecentlyUsed.h"

namespace qvn {
namespace {

using Entry = RecentlyUsed::Entry;

// Nine bookmarks stand outside the comment and six of them are usable: the web page, the file on
// another host and the bad escape drop out. The commented bookmark and the nested application
// element carry later dates than the rest, so reading either by mistake would change the order.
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
  // This is 2024-01-01 10:00 UTC, the bookmark's own date and not the 2030 of the application
  // inside it.
  EXPECT_DOUBLE_EQ(*entries[0].modified, 1704103200.0);
  ASSERT_TRUE(entries[1].modified);
  // The fraction of the second is kept. A double of this size has steps of about 2.4e-7, so the
  // tolerance leaves room for rounding.
  EXPECT_NEAR(*entries[1].modified, 1709626150.123456, 1e-5);
  EXPECT_DOUBLE_EQ(*entries[3].modified, 1685570400.0);  // +02:00 is two hours before UTC
  EXPECT_FALSE(entries[4].modified);
}

TEST(RecentlyUsed, NewestFirstWithoutRepeats) {
  // old.txt stands in the sample twice, with dates in January and February 2024, and is listed
  // once, between March 2024 and June 2023.
  EXPECT_EQ(RecentlyUsed::newestFirst(RecentlyUsed::parse(kSample)),
            (std::vector<std::string>{"/home/me/a&b.txt", "/home/me/My Files/caf\xC3\xA9 & co.pdf",
                                      "/home/me/old.txt", "/home/me/local.txt", "/home/me/no-date.txt"}));
  // Entries without a time keep their file order after the dated ones.
  std::vector<Entry> undated = {{"/b", std::nullopt}, {"/a", 5.0}, {"/c", std::nullopt}, {"/b", 1.0}};
  EXPECT_EQ(RecentlyUsed::newestFirst(undated), (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST(RecentlyUsed, DamagedTextGivesWhatCouldBeRead) {
  std::string text = kSample;
  // Cut inside the fourth bookmark's tag: the entries before it remain.
  std::size_t cut = text.find("a&amp;b.txt");
  ASSERT_NE(cut, std::string::npos);
  std::vector<Entry> entries = RecentlyUsed::parse(text.substr(0, cut));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].path, "/home/me/My Files/caf\xC3\xA9 & co.pdf");
  // Every prefix and some garbage: never more entries than the whole, never a crash.
  for (std::size_t n = 0; n <= text.size(); ++n) EXPECT_LE(RecentlyUsed::parse(text.substr(0, n)).size(), 6u);
  EXPECT_TRUE(RecentlyUsed::parse("").empty());
  EXPECT_TRUE(RecentlyUsed::parse("<bookmark").empty());
  EXPECT_TRUE(RecentlyUsed::parse("<bookmark href=\"file:///x").empty());
  // A finished start tag is enough, even without a closing one, and an unreadable date costs the
  // entry only its date.
  EXPECT_EQ(RecentlyUsed::parse("<bookmark href=\"file:///x\" modified=\"yesterday\">").size(), 1u);
  // An unquoted value yields nothing, and neither does the bookmark that begins inside the same
  // unfinished tag.
  EXPECT_EQ(RecentlyUsed::parse("\x01\xFF<bookmark href=file:///x junk <bookmark href='file:///y'/>").size(), 0u);
  // The whole element name has to match; a longer or a prefixed one is no bookmark.
  EXPECT_EQ(RecentlyUsed::parse("<bookmarks href='file:///y'/><bookmark:x href='file:///z'/>").size(), 0u);
}

struct UrlCase {
  const char* url;
  std::optional<std::string> path;
};

class FileUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FileUrls, DecodeToLocalPaths) { EXPECT_EQ(RecentlyUsed::pathOfFileUrl(GetParam().url), GetParam().path); }

// The query and the fragment are cut off before the escapes are decoded, so %3F stays in the name
// as a question mark. A trailing slash goes, except for the root. Only an empty host or exactly
// localhost counts as local, and %00 is refused because a path cannot contain a null byte.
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
                      UrlCase{"/plain/path", std::nullopt}));

TEST(RecentlyUsed, ReadsTheDesktopFile) {
  EXPECT_EQ(RecentlyUsed::defaultFile(), Paths::dataHome() + "/recently-used.xbel");
  EXPECT_TRUE(RecentlyUsed::paths(RecentlyUsed::defaultFile()).empty());  // no file yet
  {
    // The inner block closes the stream, so the text is on disk before it is read back.
    std::ofstream out(RecentlyUsed::defaultFile(), std::ios::binary);
    out << kSample;
  }
  // Six entries are parsed, but old.txt repeats, which leaves five paths.
  EXPECT_EQ(RecentlyUsed::paths(RecentlyUsed::defaultFile()).size(), 5u);
  EXPECT_TRUE(RecentlyUsed::paths(Paths::dataHome()).empty());  // a folder
  // Leaves the folder as it was found; the check for a missing file above would fail if the tests
  // ran again over the same folder.
  std::filesystem::remove(RecentlyUsed::defaultFile());
}

}  // namespace
}  // namespace qvn
