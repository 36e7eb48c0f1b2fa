#pragma once
// "folders.json": the folder history's file in the support folder. One JSON object, UTF-8:
//
//   "visits"   array of {"path": string, "t": number}  the visits in recording order; "t" is
//                                                     seconds since 1970, fractional
//   "pinned"   array of string                        the pins in the user's order
//   "hidden"   array of string                        the hidden folders, in no defined order
//   "seenDocs" object of arrays of string             per recent-documents list file, the
//                                                     document paths read from it last time
//   "seeded"   boolean                                the file manager's recent folders were
//                                                     imported
//
// All five members are required, and both members of each visit; a member that is missing or
// of another type makes the whole file unusable. Members with other names are ignored, in the
// object and in each visit. Written compact, with every "/" inside a string escaped as "\/",
// and every time written so that it reads back to the same double. A reader accepts any valid
// JSON of this shape.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "history/FolderTracker.h"

namespace qvn {

struct FoldersFile {
  // Larger files are not read (a file of 5000 visits and long document lists is a few MB).
  static constexpr std::size_t maxBytes = std::size_t(64) << 20;

  // The support folder's "folders.json".
  static std::string path();

  // The file's bytes. Never fails: a string that is not valid UTF-8 cannot be written as JSON,
  // so the entry holding it (a visit, a pin, a hidden folder, a document path or a list) is
  // left out, and so is a visit whose time is not a finite number.
  static std::string encode(const FolderTracker::Saved& saved);
  // The content, or nullopt when the bytes are not JSON of the shape above. Memory use is
  // bounded by a small multiple of the input's size; nesting depth costs one bit per level.
  static std::optional<FolderTracker::Saved> decode(std::string_view bytes);

  // Reads and decodes the file at `file`, after removing the temporary files an interrupted
  // store() left beside it. nullopt when it is missing or unusable; a file that is there but
  // unusable (damaged, cut, foreign, too large, no regular file, or unreadable) is first moved
  // aside to the first free name of `file` + ".damaged", ".damaged-2", ".damaged-3", ..., so
  // neither the next save nor a later damaged file destroys it.
  static std::optional<FolderTracker::Saved> load(const std::string& file);
  // Writes `saved` to `file` atomically: a crash leaves the old file or the new one, whole.
  // False (old file untouched) on failure.
  static bool store(const std::string& file, const FolderTracker::Saved& saved);
};

}  // namespace qvn
