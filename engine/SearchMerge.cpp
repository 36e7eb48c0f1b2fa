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
#include "engine/SearchWorkers.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

// Items per section: the recent section and each kind section when not expanded, and every
// section when expanded.
constexpr std::size_t kRecentLimit = 8;
constexpr std::size_t kKindLimit = 6;
constexpr std::size_t kExpandedLimit = search_parts::Tally::kKeep;
static_assert(search_parts::Tally::kKeepShort >= kRecentLimit && search_parts::Tally::kKeepShort >= kKindLimit);
// Dates later than now plus two days sort as if they were at 1970.
constexpr double kFutureCutoffSeconds = 172800.0;
// What merging a hit costs, in entries matched.
constexpr std::size_t kMergeWeight = 32;
// Hits whose merge slots are fetched ahead of their turn.
constexpr std::size_t kPrefetchAhead = 16;
// Hits whose keys are fetched together before they are merged.
constexpr std::size_t kKeyChunk = 16;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

using search_parts::kGroupCount;
using search_parts::kRecentGroup;
using search_parts::Member;
using search_parts::SortRow;
using search_parts::Tally;

// A bit per hit of a shard.
class HitBits {
 public:
  void reset(std::size_t hits) { words_.assign((hits + 63) / 64, 0); }
  bool empty() const { return words_.empty(); }
  bool test(std::uint32_t at) const { return (words_[at >> 6] >> (at & 63)) & 1; }
  void set(std::uint32_t at) { words_[at >> 6] |= std::uint64_t{1} << (at & 63); }
  void clear(std::uint32_t at) { words_[at >> 6] &= ~(std::uint64_t{1} << (at & 63)); }

 private:
  std::vector<std::uint64_t> words_;
};

// The hits whose merge key hashes into one shard: every copy of a key lies in the same shard,
// so each shard merges its copies, counts and keeps the best members of each group on its own.
// A hit is named by its position in the shard's sequence: the parts' lists of the shard one
// after another.
struct Shard {
  // Where each part's list starts in the sequence; one more entry holds the sequence's length.
  std::vector<std::uint32_t> base;
  // The hits that stand for their keys (one per distinct key), and those of them whose keys
  // have copies.
  HitBits stands, chained;
  // The keys that have copies, by the hit standing for them: the order of their first hit, and
  // their copies as a chain (in the order they lost) through loserHit / loserNext.
  struct Chain {
    std::uint64_t first;
    std::uint32_t head, tail;
  };
  std::unordered_map<std::uint32_t, Chain> chains;
  std::vector<std::uint32_t> loserHit;
  std::vector<std::uint32_t> loserNext;  // next link or kNone
  // The shard's distinct hits.
  Tally tally;
};

class Assembler {
  using Before = search_parts::ItemOrder;

 public:
  Assembler(const SearchRequest& request, const search_parts::ChipDigest& chips, bool browse,
            const std::vector<const RootIndex*>& roots, const Search::PlaceNames& names,
            const Search::Connected& connected, const std::vector<search_parts::HitPart>& parts,
            const search_parts::TallyRules& rules, double cutoff)
      : request_(request), chips_(chips), browse_(browse), roots_(roots), names_(names), parts_(parts),
        rules_(rules), cutoff_(cutoff) {
    rootConnected_.resize(roots.size());
    dates_.resize(roots.size());
    placeBase_ = search_parts::placeBases(roots);
    for (std::size_t k = 0; k < roots.size(); ++k) {
      rootConnected_[k] = roots[k] && connected.count(roots[k]->path) != 0;
      if (roots[k]) dates_[k] = search_parts::sortDates(*roots[k], request.sort);
    }
    for (const search_parts::HitPart& p : parts) hitCount_ += p.size();
  }

  // Copies merged, hits counted, groups formed and their best members kept, shard by shard
  // (on several threads when there are many hits); then the expanded flag and the limits.
  void run() {
    const std::size_t count = parts_.empty() ? 1 : parts_[0].shards.size();
    shards_.resize(count);
    // Few hits are not worth waking the workers for. A hit to merge costs about as much as
    // kMergeWeight entries to match.
    if (count == 1 || search_parts::splitWorkers(hitCount_ * kMergeWeight) <= 1) {
      for (unsigned s = 0; s < count; ++s) fill(s);
    } else {
      SearchWorkers::shared().run(static_cast<unsigned>(count), [this](unsigned s) { fill(s); });
    }
    // Every tally: the shards' and the matching parts' own.
    for (const Shard& sh : shards_)
      if (sh.tally.distinct) tallies_.push_back(&sh.tally);
    for (const search_parts::HitPart& p : parts_)
      if (p.singles.distinct) tallies_.push_back(&p.singles);
    int sections = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g)
      if (groupSize(g)) ++sections;
    expanded_ = chips_.any || sections == 1;
  }

  std::map<Chip, std::int64_t> counts() const {
    std::map<Chip, std::int64_t> counts;
    if (browse_) return counts;
    std::array<std::int64_t, kCategoryCount> perCat{};
    std::array<std::int64_t, kAppTagCount> perTag{};
    std::int64_t logos = 0, recent = 0;
    for (const Tally* t : tallies_) {
      t->countInto(perCat, perTag);
      logos += t->logos;
      recent += t->recent;
    }
    for (Category c : allCategories())
      if (perCat[raw(c)]) counts[Chip::cat(c)] = perCat[raw(c)];
    if (logos) counts[Chip::logos()] = logos;
    if (recent) counts[Chip::recent()] = recent;
    for (AppTag a : allAppTags())
      if (perTag[static_cast<std::size_t>(a)]) counts[Chip::tag(a)] = perTag[static_cast<std::size_t>(a)];
    return counts;
  }

  bool expanded() const { return expanded_; }
  std::int64_t distinctCount() const {
    std::int64_t total = 0;
    for (const Tally* t : tallies_) total += static_cast<std::int64_t>(t->distinct);
    return total;
  }
  std::int64_t groupSize(std::size_t g) const {
    std::int64_t total = 0;
    for (const Tally* t : tallies_) total += t->groupSize[g];
    return total;
  }

  // The section of a group (a kind, or none for the recent group): its best members in the
  // group's order, cut to its limit, with items built for them. Every tally kept its best
  // members up to the largest limit, so the first ones of all tallies are the group's first.
  ResultSection section(std::optional<Category> cat) const {
    const bool recentOrder = !cat.has_value();
    const std::size_t g = recentOrder ? kRecentGroup : raw(*cat);
    const std::size_t limit = expanded_ ? kExpandedLimit : recentOrder ? kRecentLimit : kKindLimit;
    const Before& before = recentOrder ? rules_.recentOrder : rules_.kindOrder;
    ResultSection s;
    s.cat = cat;
    s.total = groupSize(g);
    // Each tally's best members are in order: take the first of their heads, limit times.
    std::vector<std::size_t> next(tallies_.size(), 0);
    while (s.items.size() < limit) {
      const SortRow* first = nullptr;
      std::size_t from = 0;
      for (std::size_t k = 0; k < tallies_.size(); ++k) {
        const std::vector<SortRow>& rows = tallies_[k]->best[g];
        if (next[k] < rows.size() && (!first || before(rows[next[k]], *first))) {
          first = &rows[next[k]];
          from = k;
        }
      }
      if (!first) break;
      ++next[from];
      s.items.push_back(item(*first));
    }
    return s;
  }

 private:
  const RootIndex& table(const Search::Hit& h) const { return *roots_[static_cast<std::size_t>(h.root)]; }

  static double sane(double d) { return std::isnan(d) ? 0 : d; }

  std::uint64_t orderOf(const Search::Hit& h) const {
    return placeBase_[static_cast<std::size_t>(h.root)] + static_cast<std::uint64_t>(h.i);
  }

  // The hit at position `at` of shard s.
  Search::Hit hitAt(const Shard& sh, unsigned s, std::uint32_t at) const {
    const auto p = static_cast<std::size_t>(std::upper_bound(sh.base.begin(), sh.base.end(), at) - sh.base.begin()) - 1;
    const search_parts::HitPart& part = parts_[p];
    const Member& m = part.shards[s][at - sh.base[p]];
    return Search::Hit{static_cast<int>(part.root), m.i(), m.tier(), part.recentOf(m)};
  }

  // Where a key hash starts its probe in a merge table of `cap` slots.
  static std::size_t home(std::uint32_t hash, std::size_t cap) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * cap) >> 31);
  }

  // One shard: merged, counted, grouped, the best members of each group kept.
  void fill(unsigned s) {
    Shard& sh = shards_[s];
    merge(sh, s);
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const search_parts::HitPart& part = parts_[p];
      const std::vector<Member>& list = part.shards[s];
      if (list.empty()) continue;
      const RootIndex& t = *roots_[part.root];
      const std::uint8_t* catCol = t.cat().data();
      const std::uint8_t* flagCol = t.flags().data();
      const std::uint8_t* tagCol = t.tags().data();
      const NarrowColumn<double>* dateCol = dates_[part.root];
      const std::uint64_t placeBase = placeBase_[part.root];
      const std::uint32_t base = sh.base[p];
      const auto count = static_cast<std::uint32_t>(list.size());
      for (std::uint32_t j = 0; j < count; ++j) {
        // The shard's hits lie far apart in the table: fetch the columns of a hit a few ahead.
        if (j + kPrefetchAhead < count) {
          const auto ahead = static_cast<std::size_t>(list[j + kPrefetchAhead].i());
          if (dateCol) dateCol->prefetch(ahead);
          __builtin_prefetch(catCol + ahead);
          __builtin_prefetch(flagCol + ahead);
          __builtin_prefetch(tagCol + ahead);
        }
        const std::uint32_t at = base + j;
        if (!sh.stands.test(at)) continue;
        const Member& w = list[j];
        const auto i = static_cast<std::size_t>(w.i());
        const double recent = part.recentOf(w);
        double date = dateCol ? (*dateCol)[i] : 0.0;
        if (!(date <= cutoff_)) date = 0;
        sh.tally.add(rules_, catCol[i], flagCol[i], tagCol[i], w.tier(), recent, date, [&] {
          const std::uint64_t first =
              !sh.chained.empty() && sh.chained.test(at) ? sh.chains.find(at)->second.first : placeBase + i;
          return SortRow{w.tier(), static_cast<std::uint16_t>(s), part.root, w.i(), at, first, recent, date};
        });
      }
    }
    sh.tally.finish(rules_);
  }

  // The shard's copies merged: one standing hit per key, the first one met until a better copy
  // takes over.
  void merge(Shard& sh, unsigned s) {
    const std::size_t partCount = parts_.size();
    sh.base.resize(partCount + 1);
    std::size_t n = 0;
    for (std::size_t p = 0; p < partCount; ++p) {
      sh.base[p] = static_cast<std::uint32_t>(n);
      n += parts_[p].shards[s].size();
    }
    sh.base[partCount] = static_cast<std::uint32_t>(n);
    sh.stands.reset(n);
    // Open addressing, at most two thirds full. A slot holds the standing hit's position + 1 in
    // its low half and the key's hash in its high half; 0 is empty. Slots a few hits ahead are
    // fetched early: their reads are what this loop waits for.
    const std::size_t cap = std::max<std::size_t>(16, n + n / 2 + 1);
    std::vector<std::uint64_t> slots(cap, 0);
    // The chains of keys with copies by their slot, which stays while the standing hit changes.
    std::unordered_map<std::size_t, Shard::Chain> bySlot;
    std::string scratchA, scratchB;
    for (std::size_t p = 0; p < partCount; ++p) {
      const search_parts::HitPart& part = parts_[p];
      const std::vector<Member>& list = part.shards[s];
      const std::size_t count = list.size();
      const std::uint32_t base = sh.base[p];
      for (std::size_t j = 0; j < count; ++j) {
        if (j + kPrefetchAhead < count) __builtin_prefetch(&slots[home(list[j + kPrefetchAhead].hash(), cap)]);
        if (j % kKeyChunk == 0) prefetchKeys(sh, s, slots, part, j, std::min(count, j + kKeyChunk));
        const Member& m = list[j];
        const std::uint64_t tag = m.hash();
        const auto at = static_cast<std::uint32_t>(base + j);
        std::size_t slot = home(m.hash(), cap);
        std::uint32_t found = 0;
        for (; slots[slot] != 0; slot = slot + 1 == cap ? 0 : slot + 1) {
          if ((slots[slot] >> 32) != tag) continue;
          const auto d = static_cast<std::uint32_t>(slots[slot] & 0xFFFFFFFFu) - 1;
          const Search::Hit other = hitAt(sh, s, d);
          if (sameMergeKey(table(other), other.i, *roots_[part.root], m.i(), scratchA, scratchB)) {
            found = d + 1;
            break;
          }
        }
        if (!found) {
          slots[slot] = (tag << 32) | (static_cast<std::uint64_t>(at) + 1);
          sh.stands.set(at);
          continue;
        }
        const std::uint32_t d = found - 1;
        const Search::Hit old = hitAt(sh, s, d);
        const Search::Hit hit{static_cast<int>(part.root), m.i(), m.tier(), part.recentOf(m)};
        const auto added = static_cast<std::uint32_t>(sh.loserHit.size());
        auto [chain, made] = bySlot.try_emplace(slot, Shard::Chain{orderOf(old), added, added});
        std::uint32_t loser = at;
        if (better(hit, old)) {
          loser = d;
          slots[slot] = (tag << 32) | (static_cast<std::uint64_t>(at) + 1);
          sh.stands.clear(d);
          sh.stands.set(at);
        }
        sh.loserHit.push_back(loser);
        sh.loserNext.push_back(kNone);
        if (!made) {
          sh.loserNext[chain->second.tail] = added;
          chain->second.tail = added;
        }
      }
    }
    if (bySlot.empty()) return;
    sh.chained.reset(n);
    for (const auto& [slot, chain] : bySlot) {
      const auto standing = static_cast<std::uint32_t>(slots[slot] & 0xFFFFFFFFu) - 1;
      sh.chains.emplace(standing, chain);
      sh.chained.set(standing);
    }
  }

  // Before the hits [from, to) of a part's list in shard s are merged: the keys of those that
  // will likely be compared with a standing hit (their hash is in the table already), and of
  // those standing hits, fetched together. Only a guess: the merge decides on its own.
  void prefetchKeys(const Shard& sh, unsigned s, const std::vector<std::uint64_t>& slots,
                    const search_parts::HitPart& part, std::size_t from, std::size_t to) const {
    std::array<std::pair<const RootIndex*, std::size_t>, 2 * kKeyChunk> pairs;
    std::size_t k = 0;
    const std::size_t cap = slots.size();
    const std::vector<Member>& list = part.shards[s];
    for (std::size_t j = from; j < to; ++j) {
      const std::uint64_t tag = list[j].hash();
      for (std::size_t slot = home(list[j].hash(), cap); slots[slot] != 0; slot = slot + 1 == cap ? 0 : slot + 1) {
        if ((slots[slot] >> 32) != tag) continue;
        const Search::Hit other = hitAt(sh, s, static_cast<std::uint32_t>(slots[slot] & 0xFFFFFFFFu) - 1);
        pairs[k++] = {&table(other), static_cast<std::size_t>(other.i)};
        pairs[k++] = {roots_[part.root], static_cast<std::size_t>(list[j].i())};
        break;
      }
    }
    for (int step = 0; step < 3; ++step)
      for (std::size_t q = 0; q < k; ++q) prefetchMergeKey(*pairs[q].first, pairs[q].second, step);
  }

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

  std::string location(const RootIndex& t) const {
    auto it = names_.find(t.path);
    return it != names_.end() ? it->second : search_parts::lastPathComponent(t.path);
  }

  ResultItem item(const SortRow& row) const {
    const Search::Hit h{static_cast<int>(row.root), row.i, row.tier, row.recent};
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
    // A hit tallied while matching has no copies; the others' copies are their shard's chain.
    std::uint32_t at = kNone;
    const Shard* sh = row.shard == search_parts::kNoShard ? nullptr : &shards_[row.shard];
    if (sh) {
      auto chain = sh->chains.find(row.at);
      if (chain != sh->chains.end()) at = chain->second.head;
    }
    for (; at != kNone; at = sh->loserNext[at]) {
      const Search::Hit c = hitAt(*sh, row.shard, sh->loserHit[at]);
      const RootIndex& ct = table(c);
      r.copies.push_back(ct.absolute(ct.relPath(static_cast<std::size_t>(c.i))));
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
  // Per place: the column of the request's sort date; null for the name sort.
  std::vector<const NarrowColumn<double>*> dates_;

  const std::vector<search_parts::HitPart>& parts_;
  // Per place: the order of its first entry among the entries of all places. Hits come in
  // place order and entry order, so this orders hits as they were found.
  std::vector<std::uint64_t> placeBase_;
  std::size_t hitCount_ = 0;
  const search_parts::TallyRules& rules_;
  const double cutoff_;
  std::vector<Shard> shards_;
  std::vector<const Tally*> tallies_;
  bool expanded_ = false;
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

void Tally::offer(std::size_t g, const SortRow& row, const TallyRules& rules) {
  std::vector<SortRow>& kept = best[g];
  const ItemOrder& before = g == kRecentGroup ? rules.recentOrder : rules.kindOrder;
  if (kept.size() < keep) {
    kept.push_back(row);
    std::push_heap(kept.begin(), kept.end(), before);
  } else if (before(row, kept.front())) {
    std::pop_heap(kept.begin(), kept.end(), before);
    kept.back() = row;
    std::push_heap(kept.begin(), kept.end(), before);
  } else {
    return;
  }
  if (kept.size() >= keep) floor_[g] = Floor{true, kept.front().tier, kept.front().recent, kept.front().date};
}

void Tally::finish(const TallyRules& rules) {
  for (std::size_t g = 0; g < kGroupCount; ++g)
    std::sort_heap(best[g].begin(), best[g].end(), g == kRecentGroup ? rules.recentOrder : rules.kindOrder);
}

void Tally::shorten(const TallyRules& rules) {
  keep = kKeepShort;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    std::vector<SortRow>& kept = best[g];
    if (kept.size() < keep) continue;
    const ItemOrder& order = g == kRecentGroup ? rules.recentOrder : rules.kindOrder;
    std::sort_heap(kept.begin(), kept.end(), order);
    kept.resize(keep);
    std::make_heap(kept.begin(), kept.end(), order);
    floor_[g] = Floor{true, kept.front().tier, kept.front().recent, kept.front().date};
  }
}

void Tally::countInto(std::array<std::int64_t, kCategoryCount>& perCatInto,
                      std::array<std::int64_t, kAppTagCount>& perTag) const {
  for (std::size_t c = 0; c < perCat.size(); ++c) perCatInto[c] += perCat[c];
  for (std::size_t t = 1; t < perTagsByte.size(); ++t) {
    if (!perTagsByte[t]) continue;
    for (AppTag a : allAppTags())
      if (t & bit(a)) perTag[static_cast<std::size_t>(a)] += perTagsByte[t];
  }
}

const NarrowColumn<double>* sortDates(const RootIndex& table, SortKey sort) {
  switch (sort) {
    case SortKey::modified: return &table.mtime();
    case SortKey::created: return &table.btime();
    case SortKey::added: return &table.added();
    case SortKey::name: return nullptr;
  }
  return nullptr;
}

std::vector<std::uint64_t> placeBases(const std::vector<const RootIndex*>& roots) {
  std::vector<std::uint64_t> bases(roots.size());
  std::uint64_t base = 0;
  for (std::size_t k = 0; k < roots.size(); ++k) {
    bases[k] = base;
    if (roots[k]) base += roots[k]->count();
  }
  return bases;
}

double dateCutoff() { return nowSeconds() + kFutureCutoffSeconds; }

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
                                     const Search::IsCurrent& isCurrent,
                                     const std::vector<HitPart>& parts, const TallyRules& rules,
                                     double cutoff, std::chrono::steady_clock::time_point start) {
  Assembler a(request, chips, browse, roots, names, connected, parts, rules, cutoff);
  a.run();
  SearchResult result;
  result.counts = a.counts();

  std::vector<std::optional<Category>> kinds;
  if (a.groupSize(kRecentGroup)) kinds.push_back(std::nullopt);
  for (Category c : sectionKinds(request.query, chips, browse)) {
    if (!a.groupSize(raw(c))) continue;
    if (!isCurrent()) return std::nullopt;
    kinds.push_back(c);
  }
  result.sections.resize(kinds.size());
  auto build = [&](unsigned k) { result.sections[k] = a.section(kinds[k]); };
  // After a match spread over the workers they are still awake: each builds a section's items.
  if (parts.size() > 1 && kinds.size() > 1) {
    SearchWorkers::shared().run(static_cast<unsigned>(kinds.size()), build);
  } else {
    for (unsigned k = 0; k < kinds.size(); ++k) build(k);
  }

  result.total = a.distinctCount();
  result.query = request.query;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  result.millis = static_cast<std::int64_t>(std::chrono::duration<double>(elapsed).count() * 1000.0);
  result.expanded = a.expanded();
  result.browse = browse;
  return result;
}

}  // namespace search_parts

}  // namespace qvn
