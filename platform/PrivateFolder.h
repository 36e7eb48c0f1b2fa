#pragma once
// A folder only this user can reach: owned by the process's real user, a folder itself (not a
// link to one) and closed to group and others (no bits of 077 in its mode). Places where this
// program talks to itself (its single-instance socket) must be such a folder, or anyone able to
// write there could answer in its name.

#include <string>

namespace qvn {

struct PrivateFolder {
  // Whether `path` is such a folder. `why`, when given, is set to the reason when it is not
  // ("missing", "not a folder", "owned by another user", "open to other users").
  static bool check(const std::string& path, std::string* why = nullptr);
  // Creates `path` with mode 0700 when it is missing (its parent must exist), then checks it
  // as check() does. An existing folder is never loosened or tightened: it passes or not.
  static bool make(const std::string& path, std::string* why = nullptr);
  // The folder this user's private runtime files go to when the session has no usable runtime
  // folder: <temporary folder>/<application id>-<user id>, the temporary folder being $TMPDIR
  // when it is an absolute path, else /tmp.
  static std::string fallbackRuntime();
};

}  // namespace qvn
