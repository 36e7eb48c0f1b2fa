// Search text and saved scope texts come from the user: any bytes must parse to a defined value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/OneDrive.h"
#include "engine/ParsedQuery.h"
#include "engine/SearchScope.h"

using namespace qvn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  ParsedQuery q = ParsedQuery::parse(text);
  if (q.raw != text) std::abort();
  // Parsing is a pure function.
  ParsedQuery again = ParsedQuery::parse(text);
  if (again.tokens != q.tokens || again.exts != q.exts || again.cats != q.cats ||
      again.filterWords != q.filterWords || again.logoWord != q.logoWord)
    std::abort();

  // A parsed scope saves to a text that parses back to the same scope.
  SearchScope scope{std::optional<std::string_view>(text)};
  if (SearchScope(scope.saved()) != scope) std::abort();

  (void)OneDrive::tenant(text);
  (void)OneDrive::isOldCopy(text);
  return 0;
}
