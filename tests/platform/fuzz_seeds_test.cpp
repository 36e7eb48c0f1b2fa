// The fuzz targets' seed files are made here, from the same builders the tests use. The files
// in tests/fuzz/corpus must match what this makes; QVN_WRITE_SEEDS=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/Bookmark.h"
#include "platform/PropertyList.h"
#include "platform/RecentlyUsed.h"
#include "tests/support/PlistBytes.h"

namespace qvn {
namespace {

using test::BookmarkWriter;
using test::BplistWriter;
using Seeds = std::map<std::string, std::string>;

// Builds one seed for each shape the property list parser has to cope with: binary and XML, plain
// values and keyed archives, and bookmark data nested inside a list.
Seeds plistSeeds() {
  Seeds s;
  {
    BplistWriter w;
    auto k1 = w.ascii("name"), k2 = w.ascii("list"), k3 = w.ascii("when"), k4 = w.ascii("wide");
    auto list = w.array({w.integer(-1), w.real(0.5), w.boolean(true), w.data("bytes"), w.uid(3)});
    // The last string needs UTF-16: é takes one unit, while U+1F600 lies outside the basic plane
    // and takes a surrogate pair.
    s["types.bplist"] = w.finish(w.dict({{k1, w.ascii("value")}, {k2, list}, {k3, w.date(1e6)},
                                         {k4, w.utf16(u"\u00e9\U0001F600")}}));
  }
  {
    BplistWriter w;
    auto a = w.array({w.ascii("leaf")});
    // Each round makes an array that refers twice to the previous one. After six rounds 2^6 = 64
    // paths lead to the same leaf, so a small file unfolds into a much larger tree.
    for (int i = 0; i < 6; ++i) a = w.array({a, a});
    s["shared.bplist"] = w.finish(a, 2, 2);
  }
  s["archive.bplist"] = test::recentDocumentsArchive();
  {
    BplistWriter w;
    auto entry = w.dict({{w.ascii("file-bookmark"), w.data(BookmarkWriter::forPath({"Users", "me"}))},
                         {w.ascii("name"), w.ascii("me")}});
    s["prefs.bplist"] = w.finish(w.dict({{w.ascii("FXRecentFolders"), w.array({entry})}}));
  }
  // Mixes the ways text can be written in XML (a named entity, a numeric reference and a CDATA
  // section) with one value of each scalar type and empty containers in both short forms.
  s["types.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>s</key><string>a &amp; &#233; <![CDATA[<x>]]></string>\n\t<key>i</key><integer>-42</integer>\n"
      "\t<key>r</key><real>1.5</real>\n\t<key>t</key><true/>\n\t<key>d</key><data>Ym9vaw==</data>\n"
      "\t<key>w</key><date>2024-01-02T03:04:05Z</date>\n\t<key>a</key><array><dict/><array/><string/></array>\n"
      "</dict>\n</plist>\n";
  // The XML form of a keyed archive has no UID type and writes it as a dictionary with the key
  // CF$UID. Here it is 1, the data element after "$null". The declaration and doctype are left out
  // on purpose of variety in the input.
  s["archive.xml"] =
      "<plist><dict><key>$objects</key><array><string>$null</string><data>Ym9vaw==</data>"
      "<dict><key>NS.data</key><data>Ym9vaw==</data></dict></array>"
      "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict></dict></plist>";
  return s;
}

Seeds bookmarkSeeds() {
  Seeds s;
  s["path.book"] = BookmarkWriter::forPath({"Users", "me", "Documents", "report final.pdf"});
  // No components at all stands for the root directory, which must still give a path and not count
  // as a failure.
  s["root.book"] = BookmarkWriter::forPath({});
  s["unicode.book"] = BookmarkWriter::forPath({"home", "caf\xC3\xA9", "\xE6\x97\xA5"});
  BookmarkWriter w;
  std::uint32_t path = w.pathItem({"x", "y"});
  // The second table is made first, because its position is passed to the first table as the link
  // to the next one. Both tables refer to the same path item.
  std::uint32_t second = w.toc({{0x1004, path}});
  s["two-tables.book"] = w.finish(w.toc({{0x2002, path}}, second));
  return s;
}

// Each document here has to yield exactly two entries, which the test below checks.
Seeds recentSeeds() {
  Seeds s;
  // Of the three bookmarks two have file URLs and one has a web address. The second differs in
  // form from the first: single quotes, a localhost part, an escaped ampersand and a time with a
  // zone offset.
  s["recent.xbel"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
      "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
      "  <bookmark href=\"file:///home/me/a%20b.txt\" added=\"2024-01-01T10:00:00Z\" "
      "modified=\"2024-01-01T10:00:00.5Z\" visited=\"2024-01-01T10:00:00Z\">\n"
      "    <info><metadata owner=\"http://freedesktop.org\"><bookmark:applications>"
      "<bookmark:application name=\"x\" exec=\"&apos;x %u&apos;\" count=\"1\"/></bookmark:applications>"
      "</metadata></info>\n  </bookmark>\n"
      "  <!-- note -->\n  <bookmark href='file://localhost/srv/c&amp;d' modified='2023-01-01T00:00:00+01:00'/>\n"
      "  <bookmark href=\"https://example.com/\"/>\n</xbel>\n";
  // Three bookmarks begin here but two entries are expected. The doctype declares an entity that
  // the second one uses, the third hides a slash in a character reference, and the text stops
  // before the open elements are closed.
  s["folders.xbel"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel [ <!ENTITY e \"&#x41;\"> ]>\n"
      "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
      "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <bookmark href=\"file:///home/me/My%20Docs/\" added=\"2024-01-01T10:00:00Z\" "
      "modified=\"2024-01-01T10:00:00Z\" visited=\"2024-01-01T10:00:00Z\">\n"
      "    <info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"inode/directory\"/>"
      "<bookmark:applications><bookmark:application name=\"Files\" exec=\"&apos;nautilus %u&apos;\" "
      "modified=\"2024-01-01T10:00:00Z\" count=\"1\"/></bookmark:applications></metadata></info>\n"
      "  </bookmark>\n"
      "  <bookmark href=\"file:///home/me/&e;.txt\"/>\n"
      "  <bookmark href=\"file:///home/me/b&#x2F;c.txt\"><info><metadata><mime:mime-type type=\"text/plain\"/>\n";
  return s;
}

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, so a missing seed shows up as a mismatch in the comparison.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares each seed with its file, after writing it first when asked to. The loop goes over the
// seeds and not over the directory, so a leftover file that no seed names goes unnoticed.
void checkOrWrite(const std::string& name, const Seeds& seeds) {
  std::filesystem::path dir = std::filesystem::path(QVN_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  const char* write = std::getenv("QVN_WRITE_SEEDS");
  for (const auto& [file, bytes] : seeds) {
    if (write && std::string(write) == "1") {
      std::filesystem::create_directories(dir);
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the comparison below reads the file back.
      std::ofstream(dir / file, std::ios::binary) << bytes;
    }
    EXPECT_EQ(readAll(dir / file), bytes) << (dir / file);
  }
}

TEST(FuzzSeeds, PlistSeedsParse) {
  Seeds s = plistSeeds();
  // EXPECT does not end the test, so every seed is tried and the files are still compared or
  // written after one fails.
  for (const auto& [file, bytes] : s) EXPECT_TRUE(PropertyList::parse(bytes)) << file;
  checkOrWrite("plist", s);
}

TEST(FuzzSeeds, BookmarkSeedsHoldPaths) {
  Seeds s = bookmarkSeeds();
  for (const auto& [file, bytes] : s) EXPECT_TRUE(Bookmark::path(bytes)) << file;
  checkOrWrite("bookmark", s);
}

TEST(FuzzSeeds, RecentSeedsHoldEntries) {
  Seeds s = recentSeeds();
  // The exact count matters more than success: an entry wrongly kept or wrongly dropped changes
  // it.
  for (const auto& [file, bytes] : s) EXPECT_EQ(RecentlyUsed::parse(bytes).size(), 2u) << file;
  checkOrWrite("recently_used", s);
}

}  // namespace
}  // namespace qvn
