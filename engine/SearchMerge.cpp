// The second half of Search::run: copies merged, hits counted per chip, the chips applied, the
// hits grouped into the recent-folders section and one section per kind, each group ordered
// and cut, and items built for what survives the cut.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "engine/SearchParts.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

// Items per section: the recent section and each kind section when not expanded, and every
// section when expanded.
constexpr std::size_t kRecentLimit = 8;
constexpr std::size_t kKindLimit = 6;
constexpr std::size_t kExpandedLimit = 400;
// Dates later than now plus two days sort as if they were at 1970.
constexpr double kFutureCutoffSeconds = 172800.0;
// Hits whose merge slots are fetched ahead of their turn.
constexpr std::size_t kPrefetchAhead = 16;
// A group this many times larger than its cut is ordered only as far as the cut.
constexpr std::size_t kPartialSortFactor = 4;

// What the item orders compare, gathered once per group member.
struct SortRow {
  std::uint8_t tier;
  double recent;
  double date;
  std::uint32_t pos;  // position in the distinct list: ties keep the order hits were found
};

class Assembler {
 public:
  Assembler(const SearchRequest& request, const search_parts::ChipDigest& chips, bool browse,
            const std::vector<const RootIndex*>& roots, const Search::PlaceNames& names,
            const Search::Connected& connected, const search_parts::HitList& list)
      : request_(request), chips_(chips), browse_(browse), roots_(roots), names_(names), list_(list) {
    rootConnected_.resize(roots.size());
    for (std::size_t k = 0; k < roots.size(); ++k)
      rootConnected_[k] = roots[k] && connected.count(roots[k]->path) != 0;
  }

  // Copies merged: one position per key, in the order keys were first met; a better copy
  // takes over its position.
  void merge() {
    const std::size_t n = list_.size();
    distinct_.reserve(n);
    hitOf_.reserve(n);
    // Open addressing over positions, at most half full. A slot holds the position + 1 in its
    // low half and the hash's high half as a tag in its high half; 0 is empty. Slots a few hits
    // ahead are fetched early: their reads are what this loop waits for.
    std::size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    const std::size_t mask = cap - 1;
    std::vector<std::uint64_t> slots(cap, 0);
    for (std::size_t k = 0; k < n; ++k) {
      if (k + kPrefetchAhead < n)
        __builtin_prefetch(&slots[static_cast<std::size_t>(list_.hash[k + kPrefetchAhead]) & mask]);
      const Search::Hit& hit = list_.hits[k];
      const std::uint64_t h = list_.hash[k];
      const std::uint64_t tag = h >> 32;
      std::size_t s = static_cast<std::size_t>(h) & mask;
      std::uint32_t found = 0;
      for (; slots[s] != 0; s = (s + 1) & mask) {
        if ((slots[s] >> 32) != tag) continue;
        const auto pos = static_cast<std::uint32_t>(slots[s] & 0xFFFFFFFFu) - 1;
        if (list_.key(hitOf_[pos], roots_) == list_.key(k, roots_)) {
          found = pos + 1;
          break;
        }
      }
      if (!found) {
        slots[s] = (tag << 32) | (static_cast<std::uint64_t>(distinct_.size()) + 1);
        distinct_.push_back(hit);
        hitOf_.push_back(static_cast<std::uint32_t>(k));
        continue;
      }
      const std::uint32_t pos = found - 1;
      std::vector<Search::Hit>& losers = copies_[pos];
      if (better(hit, distinct_[pos])) {
        losers.push_back(distinct_[pos]);
        distinct_[pos] = hit;
        hitOf_[pos] = static_cast<std::uint32_t>(k);
      } else {
        losers.push_back(hit);
      }
    }
  }

  std::map<Chip, std::int64_t> count() const {
    std::map<Chip, std::int64_t> counts;
    if (browse_) return counts;
    std::array<std::int64_t, kCategoryCount> perCat{};
    std::array<std::int64_t, kAppTagCount> perTag{};
    std::int64_t logos = 0, recent = 0;
    for (std::size_t pos = 0; pos < distinct_.size(); ++pos) {
      const std::uint32_t m = list_.meta[hitOf_[pos]];
      ++perCat[raw(categoryFromRaw(static_cast<std::uint8_t>(m)))];
      if ((m >> 8) & kEntryLogo) ++logos;
      if (distinct_[pos].recent > 0) ++recent;
      const auto tags = static_cast<std::uint8_t>(m >> 16);
      for (AppTag a : allAppTags())
        if (tags & bit(a)) ++perTag[static_cast<std::size_t>(a)];
    }
    for (Category c : allCategories())
      if (perCat[raw(c)]) counts[Chip::cat(c)] = perCat[raw(c)];
    if (logos) counts[Chip::logos()] = logos;
    if (recent) counts[Chip::recent()] = recent;
    for (AppTag a : allAppTags())
      if (perTag[static_cast<std::size_t>(a)]) counts[Chip::tag(a)] = perTag[static_cast<std::size_t>(a)];
    return counts;
  }

  void group() {
    for (std::uint32_t pos = 0; pos < distinct_.size(); ++pos) {
      const Search::Hit& h = distinct_[pos];
      const std::uint32_t m = list_.meta[hitOf_[pos]];
      const Category c = categoryFromRaw(static_cast<std::uint8_t>(m));
      const auto flags = static_cast<std::uint8_t>(m >> 8);
      const auto tags = static_cast<std::uint8_t>(m >> 16);
      if (chips_.cats && !chips_.catOn[raw(c)]) continue;
      if (chips_.logos && !(flags & kEntryLogo)) continue;
      if (chips_.recent && !(h.recent > 0)) continue;
      if (chips_.tagMask && !(tags & chips_.tagMask)) continue;
      if (h.recent > 0) recentGroup_.push_back(pos);
      else kindGroups_[raw(c)].push_back(pos);
    }
  }

  // Expanded flag and limits; the date cutoff.
  void settle() {
    int sections = recentGroup_.empty() ? 0 : 1;
    for (const auto& g : kindGroups_)
      if (!g.empty()) ++sections;
    expanded_ = chips_.any || sections == 1;
    cutoff_ = search_parts::nowSeconds() + kFutureCutoffSeconds;
  }

  bool expanded() const { return expanded_; }
  std::size_t distinctCount() const { return distinct_.size(); }
  const std::vector<std::uint32_t>& recentGroup() const { return recentGroup_; }
  const std::vector<std::uint32_t>& kindGroup(Category c) const { return kindGroups_[raw(c)]; }

  // The section of a group: ordered, cut to its limit, items built for the cut.
  ResultSection section(std::optional<Category> cat, const std::vector<std::uint32_t>& group) const {
    const bool recentOrder = !cat.has_value();
    const std::size_t limit = expanded_ ? kExpandedLimit : recentOrder ? kRecentLimit : kKindLimit;
    ResultSection s;
    s.cat = cat;
    s.total = static_cast<std::int64_t>(group.size());
    for (std::uint32_t pos : ordered(group, recentOrder, limit)) s.items.push_back(item(pos));
    return s;
  }

 private:
  const RootIndex& table(const Search::Hit& h) const { return *roots_[static_cast<std::size_t>(h.root)]; }

  static double sane(double d) { return std::isnan(d) ? 0 : d; }

  // Whether hit a should stand for a pair of copies rather than b.
  bool better(const Search::Hit& a, const Search::Hit& b) const {
    const bool ca = rootConnected_[static_cast<std::size_t>(a.root)];
    const bool cb = rootConnected_[static_cast<std::size_t>(b.root)];
    if (ca != cb) return ca;
    if (a.recent != b.recent) return a.recent > b.recent;
    if (a.tier != b.tier) return a.tier < b.tier;
    const double ma = sane(table(a).mtime()[static_cast<std::size_t>(a.i)]);
    const double mb = sane(table(b).mtime()[static_cast<std::size_t>(b.i)]);
    if (ma != mb) return ma > mb;
    return a.root < b.root;
  }

  // The sort date of a position: later than the cutoff, or no number at all, counts as 1970.
  double sortDate(std::uint32_t pos) const {
    const double d = list_.date[hitOf_[pos]];
    return d <= cutoff_ ? d : 0;
  }

  std::string_view foldedName(std::uint32_t pos) const {
    const Search::Hit& h = distinct_[pos];
    return table(h).folds(static_cast<std::size_t>(h.i));
  }

  // The first `limit` positions of the group in the group's order.
  std::vector<std::uint32_t> ordered(const std::vector<std::uint32_t>& group, bool recentOrder,
                                     std::size_t limit) const {
    std::vector<SortRow> rows;
    rows.reserve(group.size());
    for (std::uint32_t pos : group) {
      const Search::Hit& h = distinct_[pos];
      rows.push_back(SortRow{h.tier, h.recent, sortDate(pos), pos});
    }
    // Every order ends on the position, so this total order sorts as a stable sort of the
    // order's own steps would. Names are read only when everything before them ties.
    auto before = [this, recentOrder](const SortRow& a, const SortRow& b) {
      if (a.tier != b.tier) return a.tier < b.tier;
      if (recentOrder && a.recent != b.recent) return a.recent > b.recent;
      if (a.date != b.date) return a.date > b.date;
      if (a.pos == b.pos) return false;
      const std::string_view na = foldedName(a.pos), nb = foldedName(b.pos);
      if (na != nb) return na < nb;
      return a.pos < b.pos;
    };
    const std::size_t keep = std::min(limit, rows.size());
    if (rows.size() > kPartialSortFactor * keep)
      std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(keep), rows.end(), before);
    else
      std::sort(rows.begin(), rows.end(), before);
    std::vector<std::uint32_t> out;
    out.reserve(keep);
    for (std::size_t k = 0; k < keep; ++k) out.push_back(rows[k].pos);
    return out;
  }

  std::string location(const RootIndex& t) const {
    auto it = names_.find(t.path);
    return it != names_.end() ? it->second : search_parts::lastPathComponent(t.path);
  }

  ResultItem item(std::uint32_t pos) const {
    const Search::Hit& h = distinct_[pos];
    const RootIndex& t = table(h);
    const auto i = static_cast<std::size_t>(h.i);
    const std::int32_t folder = t.parent()[i];
    ResultItem r;
    r.id = t.absolute(t.relPath(i));
    r.name = t.displayName(i);
    r.isDir = t.isFolder(i);
    r.cat = categoryFromRaw(t.cat()[i]);
    r.ext = r.isDir ? std::string() : Formats::extName(t.ext()[i]);
    r.size = t.size()[i];
    r.modified = t.mtime()[i];
    r.created = t.btime()[i];
    r.added = t.added()[i];
    r.isLogo = (t.flags()[i] & kEntryLogo) != 0;
    r.location = location(t);
    r.crumbs = r.location;
    // The paths (id, folder, copies) are the exact bytes that find the entry on disk; the name
    // and the crumbs are text to show, with invalid UTF-8 repaired.
    std::string dirText;
    std::string_view dir = Utf8::view(t.dirs(folder), dirText);
    while (!dir.empty()) {
      std::size_t slash = dir.find('/');
      std::string_view piece = dir.substr(0, slash);
      if (!piece.empty()) r.crumbs.append(" \u203A ").append(piece);
      dir = slash == std::string_view::npos ? std::string_view() : dir.substr(slash + 1);
    }
    r.folder = t.absolute(t.dirs(folder));
    r.connected = rootConnected_[static_cast<std::size_t>(h.root)];
    auto losers = copies_.find(pos);
    if (losers != copies_.end()) {
      for (const Search::Hit& c : losers->second) {
        const RootIndex& ct = table(c);
        r.copies.push_back(ct.absolute(ct.relPath(static_cast<std::size_t>(c.i))));
      }
    }
    if (r.isDir) {
      auto it = request_.folderScores.find(r.id);
      if (it != request_.folderScores.end()) r.visits = it->second.first;
    }
    r.inRecent = h.recent > 0;
    return r;
  }

  const SearchRequest& request_;
  const search_parts::ChipDigest& chips_;
  const bool browse_;
  const std::vector<const RootIndex*>& roots_;
  const Search::PlaceNames& names_;
  std::vector<std::uint8_t> rootConnected_;

  const search_parts::HitList& list_;
  std::vector<Search::Hit> distinct_;
  std::vector<std::uint32_t> hitOf_;  // by position: the index in list_ of the hit standing there
  std::unordered_map<std::uint32_t, std::vector<Search::Hit>> copies_;
  std::vector<std::uint32_t> recentGroup_;
  std::array<std::vector<std::uint32_t>, kCategoryCount> kindGroups_;
  bool expanded_ = false;
  double cutoff_ = 0;
};

// The kind order of the sections, with the application chips' own kinds first.
std::vector<Category> sectionKinds(const ParsedQuery& query, const search_parts::ChipDigest& chips,
                                   bool browse) {
  const Search::KindOrder& base = Search::sectionOrder(query.logoWord || chips.logos, browse);
  std::vector<Category> first;
  if (chips.tagMask) {
    for (AppTag a : allAppTags()) {
      if (!(chips.tagMask & bit(a))) continue;
      for (Category c : ownCategories(a))
        if (std::find(first.begin(), first.end(), c) == first.end()) first.push_back(c);
    }
  }
  std::vector<Category> order = first;
  for (Category c : base)
    if (std::find(first.begin(), first.end(), c) == first.end()) order.push_back(c);
  return order;
}

}  // namespace

namespace search_parts {

std::string lastPathComponent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::string_view p = path.substr(0, end);
  if (p == "/") return "/";
  std::size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::optional<SearchResult> assemble(const SearchRequest& request, const ChipDigest& chips,
                                     bool browse, const std::vector<const RootIndex*>& roots,
                                     const Search::PlaceNames& names,
                                     const Search::Connected& connected,
                                     const Search::IsCurrent& isCurrent, const HitList& hits,
                                     std::chrono::steady_clock::time_point start) {
  Assembler a(request, chips, browse, roots, names, connected, hits);
  a.merge();
  SearchResult result;
  result.counts = a.count();
  a.group();
  a.settle();

  if (!a.recentGroup().empty()) result.sections.push_back(a.section(std::nullopt, a.recentGroup()));
  for (Category c : sectionKinds(request.query, chips, browse)) {
    const std::vector<std::uint32_t>& g = a.kindGroup(c);
    if (g.empty()) continue;
    if (!isCurrent()) return std::nullopt;
    result.sections.push_back(a.section(c, g));
  }

  result.total = static_cast<std::int64_t>(a.distinctCount());
  result.query = request.query;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  result.millis = static_cast<std::int64_t>(std::chrono::duration<double>(elapsed).count() * 1000.0);
  result.expanded = a.expanded();
  result.browse = browse;
  return result;
}

}  // namespace search_parts

}  // namespace qvn
