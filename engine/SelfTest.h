#pragma once
// The command-line self-test: walks the given folders into place tables, saves and reloads each
// one in the index-file format, parses a query, runs one search and prints what came out. Runs
// the whole engine without any window; writes no file and touches no user default.
//
//   Quarvelin --selftest "<query>" <folder>... [--chip <value>] [--scope <value>]
//                                             [--visit <folder>] [--sort <key>]

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct SelfTest {
  // `args` are the arguments after "--selftest". Prints to standard output and returns.
  static void run(const std::vector<std::string>& args);
  // Same, printing to `out`.
  static void run(const std::vector<std::string>& args, std::ostream& out);

  // `text` fitted to `width` UTF-16 code units: padded with spaces on the right, or cut to its
  // first `width` units (half a surrogate pair left by the cut becomes U+FFFD).
  static std::string fit(std::string_view text, std::size_t width);
  // Text as the self-test prints it: invalid UTF-8 repaired, a backslash before every double
  // quote and backslash, and backslash escapes for line breaks, tabs and every other control
  // character (C0, DEL and C1), so that printed text never moves the cursor or starts a line.
  static std::string escaped(std::string_view text);
  // A list as the self-test prints it: ["a", "b \"c\""]; [] when empty. Each item escaped().
  static std::string quotedList(const std::vector<std::string>& items);
};

}  // namespace qvn
