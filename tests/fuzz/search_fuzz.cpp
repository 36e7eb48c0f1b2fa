// Any query text, chips, sort, scope and place filter give a defined result over a small table:
// no crash, sections within their limits, totals that add up, each item once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Chip.h"
#include "engine/ParsedQuery.h"
#include "engine/RootIndex.h"
#include "engine/Search.h"
#include "engine/SelfTest.h"
#include "tests/support/TableFixture.h"

using namespace qvn;

namespace {

constexpr double kT = 1500000000;

// Both tables hold client-logo.png and a projects/2024 folder, so one query can match in two
// roots. The first also has a time past the signed 32-bit range, a negative time, a name that is a
// lone combining accent and one with a right-to-left mark.
std::vector<std::unique_ptr<RootIndex>> build() {
  std::vector<std::unique_ptr<RootIndex>> out;
  test::TableFixture a("/home/a");
  a.folder("Clients", kT).folder("Clients/Acme", kT).file("Clients/Acme/Logo.svg", 10, kT);
  a.file("client-logo.png", 20, kT + 1).file("Team - Docs/report.pdf", 30, kT - 9);
  a.file("R\u00C9SUM\u00C9.docx", 40, 4e9).file("teams/chat.eml", 5, kT).file("\u0301", 1, -5);
  a.file("a\u200Fb.txt", 2, kT).folder("Projects", kT).folder("Projects/2024", kT);
  out.push_back(a.table());
  test::TableFixture b("/media/u/Drive");
  b.file("client-logo.png", 20, kT).folder("projects", kT).folder("projects/2024", kT);
  b.file("x/report.pdf", 31, kT).file("photo 1.jpg", 7, kT);
  out.push_back(b.table());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused by later ones; the search gets them only through const
  // pointers.
  static const std::vector<std::unique_ptr<RootIndex>> tables = build();
  if (size < 2) return 0;
  // The bits of f choose which parts of the request are set, g supplies values for them, and the
  // bytes after these two are the text.
  const std::uint8_t f = data[0], g = data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  SearchRequest r;
  r.query = ParsedQuery::parse(text);
  if (f & 1) r.chips.insert(Chip::logos());
  if (f & 2) r.chips.insert(Chip::recent());
  if (f & 4) r.chips.insert(Chip::cat(categoryFromRaw(g % 32)));
  if (f & 8) r.chips.insert(Chip::tag(allAppTags()[g % kAppTagCount]));
  // Bits 4 and 5 form an index from 0 to 3; f = 0x30 gives 3.
  r.sort = kAllSortKeys[(f >> 4) & 3];
  // Scope and place filter are never set together: with both bits on, 0x40 wins.
  if (f & 0x40) {
    r.scope = text;
  } else if (f & 0x80) {
    r.roots.emplace();
    r.roots->emplace("/home/a", g & 1 ? RootFilter::only({text}) : RootFilter::except({text}));
  }
  r.folderScores["/home/a/" + text] = {1, 0.5};
  r.folderScores["/home/a/Clients"] = {2, (g & 2) ? 0.9 : 0.01};

  std::vector<const RootIndex*> roots;
  for (const auto& t : tables) roots.push_back(t.get());
  std::optional<SearchResult> res = Search::run(r, roots, {{"/home/a", "Home"}}, {"/home/a"}, {});
  if (!res) std::abort();
  std::set<std::string> ids;
  std::int64_t shown = 0;
  for (const ResultSection& s : res->sections) {
    if (s.items.empty() || static_cast<std::int64_t>(s.items.size()) > s.total) std::abort();
    // An expanded result allows 400 items in a section; otherwise a category section may show 6
    // and another one 8.
    if (s.items.size() > (res->expanded ? 400u : s.cat ? 6u : 8u)) std::abort();
    shown += s.total;
    // The set spans all sections, so an item listed in two of them fails as well.
    for (const ResultItem& i : s.items)
      if (!ids.insert(i.id).second) std::abort();
  }
  if (shown > res->total) std::abort();
  // Chips, scope and place filter play no part here: only the parsed query decides whether the
  // result is for browsing.
  if (res->browse != (r.query.tokens.empty() && r.query.cats.empty() && r.query.exts.empty())) std::abort();

  (void)SelfTest::fit(text, g % 16);
  (void)SelfTest::quotedList({text});
  return 0;
}
