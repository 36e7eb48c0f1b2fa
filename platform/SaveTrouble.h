#pragma once
// Files the program could not save. Whoever fails to write a stored file (the settings, the
// folder history, an index) reports the folder it could not write in; the first report of each
// folder in a run posts kNotification on the main loop, and the interface takes the folders and
// tells the user once, while there is still time to make the folder writable.

#include <string>
#include <vector>

namespace qvn {

struct SaveTrouble {
  static constexpr const char* kNotification = "QuarvelinCannotSave";

  // Any thread: a file in `folder` could not be written.
  static void report(const std::string& folder);
  // Any thread: report() of the folder holding `file`.
  static void reportFile(const std::string& file);
  // The folders first reported since the last call, oldest first; each folder comes once a run.
  static std::vector<std::string> take();
};

}  // namespace qvn
