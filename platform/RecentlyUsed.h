#pragma once
// The desktop's list of recently used files: "$XDG_DATA_HOME/recently-used.xbel", an XML file
// of <bookmark href="file:///..." modified="2024-05-06T07:08:09Z"> elements written by the
// desktop's applications, each with the MIME type of what it names in its content
// (<mime:mime-type type="inode/directory"/> for a folder). Read only, and read tolerantly: a
// damaged or truncated file gives the entries that could be read, never an error. Only the
// five predefined entities and character references are decoded; a document type's own
// entities are never expanded, and nothing outside the file is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct RecentlyUsed {
  struct Entry {
    std::string path;                // the local file the bookmark names
    std::optional<double> modified;  // seconds since 1970, when the attribute is readable
    bool folder = false;             // the bookmark names a folder ("inode/directory")
    bool operator==(const Entry&) const = default;
  };

  // The file name, which also names this list among the recent-documents lists.
  static constexpr const char* kFileName = "recently-used.xbel";

  // dataHome()/recently-used.xbel.
  static std::string defaultFile();

  // The entries of the text in file order. Bookmarks that name no local file (another URL
  // scheme, another host, a malformed escape, a relative path) are left out. A bookmark whose
  // end tag is missing runs to the next bookmark or to the end of the text.
  static std::vector<Entry> parse(std::string_view xml);

  // The distinct local paths of `entries`, newest `modified` first; entries without a readable
  // time follow in file order. A path listed twice keeps its newest place.
  static std::vector<std::string> newestFirst(std::vector<Entry> entries);
  // The same order, keeping the entries (a path listed twice keeps its newest entry).
  static std::vector<Entry> distinctNewestFirst(std::vector<Entry> entries);

  // distinctNewestFirst(parse(the file)); nothing readable gives an empty list, and so does a
  // file of more than 64 MB or anything but a regular file (never read).
  static std::vector<Entry> entries(const std::string& file);
  // The paths of entries(file).
  static std::vector<std::string> paths(const std::string& file);

  // The local path of a "file:" URL ("file:///a%20b", "file://localhost/a"), or nothing.
  static std::optional<std::string> pathOfFileUrl(std::string_view url);
};

}  // namespace qvn
