/*
 * Keeps the folders and entries of one place as rows of parallel columns, together with a hash map
 * from relative path to folder row. A folder's row has to exist before its entries, since
 * appendEntry() reads the parent row's tags and logo flag. Once buildTree() has run, both append
 * paths also feed the tree, which lets a subtree be found without sweeping the folder table.
 * Removal runs through killSubtrees(): it collects the folder rows, marks their entries dead and
 * then takes the folders out of the map, leaving the rows in place so that ids and indexes stay
 * valid.
 */
#include "engine/RootIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/EntryBuilder.h"
#include "engine/Fold.h"
#include "platform/ApplicationFolders.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {


// The folder map stays at most half full.
constexpr std::size_t kMinSlots = 16;

bool isLogoKind(std::uint8_t cat) {
  return cat == raw(Category::vector) || cat == raw(Category::raster) ||
         cat == raw(Category::pdf) || cat == raw(Category::design);
}

// Whether `p` is `rel` or lies below it.
bool inSubtree(std::string_view p, std::string_view rel) {
  // Paths of equal length can only match as a whole. A longer one must have its slash right after
  // `rel`: for "a/b", "a/b/c" passes while "a/bc" fails on the "c".
  if (p.size() == rel.size()) return p == rel;
  return p.size() > rel.size() && p[rel.size()] == '/' && p.substr(0, rel.size()) == rel;
}

}  // namespace

// Each offset column starts with a 0, because row i is read from offset i to offset i + 1 and an
// append pushes only the end of its row.
RootIndex::RootIndex(std::string placePath) : path(std::move(placePath)) {
  appPlace_ = isAppPlace(path);
  dirOff_.push_back(0);
  dirFoldOff_.push_back(0);
  nameOff_.push_back(0);
  foldOff_.push_back(0);
}

RootIndex::~RootIndex() = default;

// ---- Folder map ----

std::size_t RootIndex::slotFor(std::string_view rel, std::size_t hash) const {
  // Returns the slot that holds `rel`, or the empty slot where it would go. The mask needs a
  // power-of-two size, and the loop ends only because some slot is empty; with no slots at all the
  // mask would wrap, so callers first check the count or grow the table.
  std::size_t mask = dirSlots_.size() - 1;
  std::uint32_t h32 = static_cast<std::uint32_t>(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::int32_t s = dirSlots_[i];
    if (s == 0) return i;
    // Comparing the stored hash first spares most mismatches a read of the folder arena.
    if (dirHash_[i] == h32 && dirs(s - 1) == rel) return i;
  }
}

std::optional<std::int32_t> RootIndex::dirID(std::string_view rel) const {
  // A map that never had a key has no slots to probe.
  if (dirMapCount_ == 0) return std::nullopt;
  std::size_t i = slotFor(rel, StringHash{}(rel));
  if (dirSlots_[i] == 0) return std::nullopt;
  return dirSlots_[i] - 1;
}

// Doubles the slots and places the keys again from their stored hashes, without reading a path.
// The keys are already distinct, so the first empty slot will do.
void RootIndex::mapGrow() {
  std::size_t size = std::max(kMinSlots, dirSlots_.size() * 2);
  std::vector<std::int32_t> oldSlots(size, 0);
  std::vector<std::uint32_t> oldHash(size, 0);
  // After the two swaps the members hold the larger zeroed arrays and the locals hold the old
  // contents to be moved over.
  oldSlots.swap(dirSlots_);
  oldHash.swap(dirHash_);
  std::size_t mask = size - 1;
  for (std::size_t k = 0; k < oldSlots.size(); ++k) {
    if (oldSlots[k] == 0) continue;
    std::size_t i = oldHash[k] & mask;
    while (dirSlots_[i] != 0) i = (i + 1) & mask;
    dirSlots_[i] = oldSlots[k];
    dirHash_[i] = oldHash[k];
  }
}

void RootIndex::mapInsert(std::int32_t id) {
  // Growing comes before the lookup, since it would make a slot number already found meaningless.
  // With 16 slots the ninth key triggers it: 9 * 2 is more than 16.
  if ((dirMapCount_ + 1) * 2 > dirSlots_.size()) mapGrow();
  std::string_view rel = dirs(id);
  std::size_t hash = StringHash{}(rel);
  std::size_t i = slotFor(rel, hash);
  if (dirSlots_[i] == 0) {
    ++dirMapCount_;
  } else {
    // The path already had a row. The new row takes over its slot, so the key count stays and the
    // old row is no longer known.
    dirKnown_[static_cast<std::size_t>(dirSlots_[i] - 1)] = 0;
  }
  dirSlots_[i] = id + 1;
  dirHash_[i] = static_cast<std::uint32_t>(hash);
  dirKnown_[static_cast<std::size_t>(id)] = 1;
}

void RootIndex::mapErase(std::int32_t id) {
  if (dirMapCount_ == 0) return;
  std::size_t mask = dirSlots_.size() - 1;
  std::size_t i = slotFor(dirs(id), StringHash{}(dirs(id)));
  // A row superseded by a later one for the same path is not the map's key; erasing here would
  // forget the newer row.
  if (dirSlots_[i] != id + 1) return;
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  std::size_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    if (dirSlots_[j] == 0) break;
    std::size_t home = dirHash_[j] & mask;
    // A key may move into the hole at i only if its home slot does not lie after i on the way
    // round to j, else probing from its home would miss it. With the hole at 3 and j at 5, a key
    // with home 3 moves and one with home 4 stays. The second form handles the wrap: with 16
    // slots, hole 14 and j at 1, home 14 moves and home 15 stays.
    bool movable = (i <= j) ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      dirSlots_[i] = dirSlots_[j];
      dirHash_[i] = dirHash_[j];
      i = j;
    }
  }
  dirSlots_[i] = 0;
  --dirMapCount_;
  dirKnown_[static_cast<std::size_t>(id)] = 0;
}

// ---- Small operations ----

std::string RootIndex::absolute(std::string_view rel) const {
  if (rel.empty()) return path;
  std::string out;
  out.reserve(path.size() + 1 + rel.size());
  out.append(path).push_back('/');
  out.append(rel);
  return out;
}

std::string RootIndex::displayName(std::size_t i) const { return Utf8::repaired(names(i)); }

std::string RootIndex::relPath(std::size_t i) const {
  std::string_view dir = dirs(parent_[i]);
  std::string_view name = names(i);
  if (dir.empty()) return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).push_back('/');
  out.append(name);
  return out;
}

std::int32_t RootIndex::appendDir(std::string_view rel) {
  std::string scratch;
  std::string folded = Fold::bytes(Utf8::view(rel, scratch));
  // The row stores the exact bytes of `rel`, while the logo flag and tags come from the folded,
  // repaired text.
  return appendDirRow(rel, folded, Fold::hasLogoWord(folded) ? 1 : 0,
                      AppTags::folderTags(folded));
}

std::int32_t RootIndex::appendDirRow(std::string_view rel, std::string_view folded,
                                     std::uint8_t logo, std::uint8_t tags) {
  if (static_cast<std::int64_t>(dirCount()) >= dirLimit_ ||
      dirCount() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return -1;
  // `rel` may be a view into the folder arena, which the append below can move.
  std::string copy;
  if (!dirBytes_.empty() && rel.data() >= dirBytes_.data() &&
      rel.data() <= dirBytes_.data() + dirBytes_.size()) {
    copy.assign(rel);
    rel = copy;
  }
  auto id = static_cast<std::int32_t>(dirCount());
  dirBytes_.append(rel.data(), rel.size());
  dirOff_.push_back(dirBytes_.size());
  dirFoldBytes_.append(folded.data(), folded.size());
  dirFoldOff_.push_back(dirFoldBytes_.size());
  dirLogo_.push_back(logo);
  dirTags_.push_back(tags);
  dirKnown_.push_back(0);
  dirDev_.push_back(0);
  dirIno_.push_back(0);
  // The columns must be complete by now: mapInsert() reads the path back through dirs(id) and sets
  // the known flag pushed above as 0, and treeAddDir() reads the path too.
  mapInsert(id);
  if (tree_) treeAddDir(id);
  return id;
}

bool RootIndex::noteDirIdentity(std::int32_t id, std::uint64_t dev, std::uint64_t ino) {
  // Inode 0 stands for an unknown identity, so it neither overwrites a recorded one nor reports a
  // replacement.
  if (ino == 0) return false;
  const auto r = static_cast<std::size_t>(id);
  // A row without an earlier identity is only being filled in. A change of either number counts,
  // as inode numbers are unique only within one device.
  const bool replaced = dirIno_[r] != 0 && (dirIno_[r] != ino || dirDev_[r] != dev);
  dirDev_[r] = dev;
  dirIno_[r] = ino;
  return replaced;
}

void RootIndex::kill(std::size_t i) {
  // Callers pass lists that may name dead entries; skipping those keeps aliveCount_ from being
  // lowered twice for one entry.
  if (i >= flags_.size() || !(flags_[i] & kEntryAlive)) return;
  flags_[i] = static_cast<std::uint8_t>(flags_[i] & ~kEntryAlive);
  --aliveCount_;
}

void RootIndex::killSubtree(std::string_view rel) { killSubtrees({std::string(rel)}); }

// Works in three steps: find the known folder rows, kill their entries, forget the folders. The
// search reads the known flags and the folder map, so no key may be erased before `hit` is
// complete.
void RootIndex::killSubtrees(const std::vector<std::string>& rels) {
  if (rels.empty() || dirMapCount_ == 0) return;
  std::vector<std::int32_t> hit;
  bool useTree = tree_ && !tree_->orphans;
  for (const std::string& r : rels)
    if (r.empty()) useTree = false;  // the empty path has its own rule; sweep for it
  if (useTree) {
    treeSubtreeRows(rels, hit);
  } else {
    std::unordered_set<std::string_view> set;
    // Up to four paths are compared one by one. Beyond that each folder looks up itself and its
    // ancestors in a set, so the cost per folder follows its depth rather than the length of the
    // list. The set holds views into `rels`.
    bool useSet = rels.size() > 4;
    if (useSet)
      for (const std::string& r : rels) set.insert(r);
    for (std::size_t r = 0; r < dirKnown_.size(); ++r) {
      if (!dirKnown_[r]) continue;
      std::string_view p = dirs(static_cast<std::int32_t>(r));
      bool in = false;
      if (useSet) {
        // p lies in a subtree when p itself or one of its ancestors ("a" and "a/b" for "a/b/c")
        // is listed; the empty path matches only itself.
        if (set.count(p)) {
          in = true;
        } else {
          for (std::size_t k = p.find('/'); k != std::string_view::npos; k = p.find('/', k + 1))
            if (set.count(p.substr(0, k))) {
              in = true;
              break;
            }
        }
      } else {
        for (const std::string& rel : rels)
          if (inSubtree(p, rel)) {
            in = true;
            break;
          }
      }
      if (in) hit.push_back(static_cast<std::int32_t>(r));
    }
  }
  if (hit.empty()) return;
  if (tree_) {
    for (std::int32_t id : hit) {
      std::vector<std::uint32_t>& list = tree_->entries[static_cast<std::size_t>(id)];
      for (std::uint32_t i : list) kill(i);
      // The entries are all dead now, so the list is dropped; swapping with an empty vector also
      // gives back its memory, which clear() would keep.
      std::vector<std::uint32_t>().swap(list);
    }
  } else {
    // Without the tree, one sweep over the entries serves all the folders: a mark per folder row
    // replaces a search through `hit` for each entry.
    std::vector<std::uint8_t> mark(dirCount(), 0);
    for (std::int32_t id : hit) mark[static_cast<std::size_t>(id)] = 1;
    for (std::size_t i = 0; i < parent_.size(); ++i)
      if ((flags_[i] & kEntryAlive) && mark[static_cast<std::size_t>(parent_[i])]) kill(i);
  }
  // From here on dirID() no longer finds these folders, and a folder that reappears at such a path
  // gets a new row.
  for (std::int32_t id : hit) mapErase(id);
}

// ---- Folder tree ----

namespace {

// The path up to its last "/" ("" when it has none).
std::string_view upToLastSlash(std::string_view p) {
  std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
}

}  // namespace

// Groups the entries by folder row, counting first so that each list is reserved at its exact
// size. Filling in index order makes each list ascending.
void RootIndex::buildTree() {
  auto tree = std::make_unique<Tree>();
  const std::size_t rows = dirCount();
  std::vector<std::uint32_t> counts(rows, 0);
  for (std::size_t i = 0; i < parent_.size(); ++i) ++counts[static_cast<std::size_t>(parent_[i])];
  tree->entries.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) tree->entries[r].reserve(counts[r]);
  for (std::size_t i = 0; i < parent_.size(); ++i)
    tree->entries[static_cast<std::size_t>(parent_[i])].push_back(static_cast<std::uint32_t>(i));
  // The tree is installed before it is finished because treeHasRow(), used for the orphan test
  // below, reads it through tree_.
  tree_ = std::move(tree);
  for (std::size_t r = 0; r < rows; ++r) {
    std::string_view p = dirs(static_cast<std::int32_t>(r));
    // The place's own folder is left out: its path also shortens to "", which would make it a
    // child of itself.
    if (!p.empty())
      tree_->children[StringHash{}(upToLastSlash(p))].push_back(static_cast<std::int32_t>(r));
  }
  // This needs a loop of its own, after all children are entered, because a parent's row may come
  // later in the table than its child's.
  for (std::size_t r = 0; r < rows && !tree_->orphans; ++r) {
    std::string_view up = upToLastSlash(dirs(static_cast<std::int32_t>(r)));
    if (!up.empty() && !treeHasRow(up)) tree_->orphans = true;
  }
}

void RootIndex::treeAddDir(std::int32_t id) {
  // One list per folder row, added even for the empty path, keeps the row id usable as the index
  // into `entries`.
  tree_->entries.emplace_back();
  std::string_view p = dirs(id);
  if (p.empty()) return;
  std::string_view up = upToLastSlash(p);
  tree_->children[StringHash{}(up)].push_back(id);
  // A parent has to be added before its subfolders; one that follows later does not clear the flag
  // here.
  if (!up.empty() && !treeHasRow(up)) tree_->orphans = true;
}

bool RootIndex::treeHasRow(std::string_view rel) const {
  // A known folder has its row in the folder map. Only a path whose rows were all forgotten
  // is looked for among the rows of its parent's children.
  if (dirID(rel)) return true;
  // The key is only the hash of the parent path, so rows of unrelated folders may share the list
  // and the full path is compared.
  auto it = tree_->children.find(StringHash{}(upToLastSlash(rel)));
  if (it == tree_->children.end()) return false;
  for (std::int32_t c : it->second)
    if (dirs(c) == rel) return true;
  return false;
}

void RootIndex::treeSubtreeRows(const std::vector<std::string>& rels,
                                std::vector<std::int32_t>& hit) const {
  // Every row below a path is reached by stepping one component at a time, since no row lies
  // below a path without a row of its own (no orphans). Rows of the same path are stepped
  // through once.
  std::unordered_set<std::string_view> seen;
  std::unordered_set<std::int32_t> taken;
  std::vector<std::string_view> todo;
  // Forgotten and superseded rows are passed over, and `taken` keeps a row from being reported
  // twice when the given paths overlap, as "a" and "a/b" do.
  auto take = [&](std::int32_t c) {
    if (dirKnown_[static_cast<std::size_t>(c)] && taken.insert(c).second) hit.push_back(c);
  };
  for (const std::string& r : rels) {
    if (!seen.insert(r).second) continue;
    // Only known rows are taken, and the known row of a path is the folder map's.
    if (std::optional<std::int32_t> own = dirID(r)) take(*own);
    todo.push_back(r);
  }
  while (!todo.empty()) {
    std::string_view q = todo.back();
    todo.pop_back();
    auto it = tree_->children.find(StringHash{}(q));
    if (it == tree_->children.end()) continue;
    for (std::int32_t c : it->second) {
      std::string_view p = dirs(c);
      // Two paths with the same hash share one list, so a row counts only if its parent path
      // really is `q`.
      if (p.size() <= q.size() || upToLastSlash(p) != q) continue;
      take(c);
      // The path is followed even when its row was not taken: a known "a/b/c" must still be found
      // when "a/b" itself has been forgotten.
      if (seen.insert(p).second) todo.push_back(p);
    }
  }
}

RootIndex::AddedMap RootIndex::addedMap() const {
  AddedMap map;
  map.reserve(static_cast<std::size_t>(aliveCount_));
  std::string rel;
  for (std::size_t i = 0; i < parent_.size(); ++i) {
    if (!(flags_[i] & kEntryAlive)) continue;
    std::string_view dir = dirs(parent_[i]);
    // Builds the same path as relPath(), but in one buffer reused for all entries instead of a new
    // string for each.
    rel.assign(dir);
    if (!dir.empty()) rel.push_back('/');
    rel.append(names(i));
    map.set(rel, added_[i]);
  }
  return map;
}

const std::unordered_set<std::string, RootIndex::StringHash, std::equal_to<>>&
RootIndex::skipDirs() {
  // The transparent hash and comparison let skips() look up a piece of a path without building a
  // string for it.
  static const std::unordered_set<std::string, StringHash, std::equal_to<>> dirs{
      "node_modules", "__pycache__",  "site-packages",
      "venv",         "DerivedData",  "$RECYCLE.BIN",
      "System Volume Information",    "RECYCLER"};
  return dirs;
}

bool RootIndex::skips(std::string_view rel, bool isHome) {
  // The slash belongs to the comparison, so that "Library2" is not taken for a folder below
  // "Library".
  if (isHome && (rel == "Library" || rel.substr(0, 8) == "Library/")) return true;
  const auto& skip = skipDirs();
  std::size_t start = 0;
  // Tests one component at a time: "src/.git/x" passes "src" and stops at ".git". After the last
  // component `start` lies past the end, which ends the loop; the empty path has one empty
  // component and is not skipped.
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view piece = rel.substr(start, end - start);
    if (!piece.empty() && (piece[0] == '.' || skip.count(piece))) return true;
    start = end + 1;
  }
  return false;
}

bool RootIndex::isAppPlace(std::string_view p) { return ApplicationFolders::contains(p); }

// ---- Entries ----

std::size_t RootIndex::memoryBytes() const {
  // Mapped columns hold address space beyond their size that never becomes resident; count
  // what is in use (rounded to pages for mapped columns) plus the heap-held folder map.
  auto bytes = [](const auto& c) { return c.usedBytes(); };
  return bytes(dirBytes_) + bytes(dirFoldBytes_) + bytes(dirOff_) + bytes(dirFoldOff_) +
         bytes(dirLogo_) + bytes(dirTags_) + bytes(dirKnown_) + bytes(dirDev_) + bytes(dirIno_) +
         dirSlots_.capacity() * sizeof(std::int32_t) + dirHash_.capacity() * sizeof(std::uint32_t) +
         bytes(nameBytes_) + bytes(foldBytes_) + bytes(nameOff_) + bytes(foldOff_) +
         bytes(parent_) + bytes(cat_) + bytes(ext_) + bytes(flags_) + bytes(tags_) + bytes(size_) +
         bytes(mtime_) + bytes(btime_) + bytes(added_) + treeBytes() +
         singleChanged_.capacity() * sizeof(std::uint32_t) + planeBytes();
}

const BytePlanes& RootIndex::bytePlanes() const {
  std::lock_guard lock(planesLock_);
  // The lock covers the extension alone. The returned reference is read after it is released, so
  // no entry may be added while a reader still uses it.
  planes_.extend(foldBytes_.data(), foldOff_.data(), count());
  return planes_;
}

std::size_t RootIndex::planeBytes() const {
  std::lock_guard lock(planesLock_);
  return planes_.memoryBytes();
}

// An estimate: the map's own memory is taken as one pointer per bucket and four pointers' worth
// per node, since the standard library does not report it.
std::size_t RootIndex::treeBytes() const {
  if (!tree_) return 0;
  std::size_t n = tree_->entries.capacity() * sizeof(tree_->entries[0]);
  for (const auto& list : tree_->entries) n += list.capacity() * sizeof(std::uint32_t);
  n += tree_->children.bucket_count() * sizeof(void*);
  for (const auto& [hash, rows] : tree_->children)
    n += 4 * sizeof(void*) + rows.capacity() * sizeof(std::int32_t);
  return n;
}

// Closes the gaps in place, front to back. For names "abc" and "Xy" with folds "abc" and "xy", the
// offsets 0, 3, 5 become 0, 0, 2 and sharedNameBytes_ grows by 3.
void RootIndex::shareNames() {
  std::size_t kept = 0, begin = 0;
  for (std::size_t i = 0; i + 1 < nameOff_.size(); ++i) {
    // The old end is read before it is overwritten below, and `begin` carries the old start, since
    // nameOff_[i] already holds the new one.
    const std::size_t end = nameOff_[i + 1];
    const std::string_view name(nameBytes_.data() + begin, end - begin);
    if (name == folds(i)) {
      sharedNameBytes_ += name.size();
    } else {
      // The target never lies after the source but the two may overlap, hence memmove.
      std::memmove(nameBytes_.data() + kept, name.data(), name.size());
      kept += name.size();
    }
    begin = end;
    nameOff_[i + 1] = static_cast<std::uint32_t>(kept);
  }
  nameBytes_.truncate(kept);
}

bool RootIndex::appendEntry(EntryBuilder& b, std::string_view name, std::string_view text,
                            bool folder, std::int32_t parentID, std::int64_t size, double mtime,
                            double btime, double added) {
  const std::string& folded = b.fold(text);
  constexpr std::size_t kArenaMax = std::numeric_limits<std::uint32_t>::max();
  // All limits are tested before the first push, so a refused entry leaves the columns at equal
  // length.
  if (nameBytes_.size() + sharedNameBytes_ + name.size() > kArenaMax ||
      foldBytes_.size() + folded.size() > kArenaMax ||
      parent_.size() >= kArenaMax)
    return false;
  // The parent must be an existing folder row; the -1 of a refused appendDir() must not get here.
  auto pid = static_cast<std::size_t>(parentID);
  EntryBuilder::ExtInfo info{0, raw(Category::folder), 0};
  std::uint8_t flags = kEntryFolder | kEntryAlive;
  if (!folder) {
    info = b.info(b.extOf(text));
    flags = kEntryAlive;
    // A logo word in the folder's path or in the file's own name is enough, but only for the kinds
    // that can be logos.
    if (isLogoKind(info.cat) && (dirLogo_[pid] || b.hasLogoWord(folded))) flags |= kEntryLogo;
  }
  if (name == folded) {
    sharedNameBytes_ += name.size();
  } else {
    nameBytes_.append(name.data(), name.size());
  }
  // Pushed for a shared name too: its range is then empty, which is how names() knows to read the
  // fold instead.
  nameOff_.push_back(static_cast<std::uint32_t>(nameBytes_.size()));
  foldBytes_.append(folded.data(), folded.size());
  foldOff_.push_back(static_cast<std::uint32_t>(foldBytes_.size()));
  parent_.push_back(parentID);
  cat_.push_back(info.cat);
  ext_.push_back(info.code);
  flags_.push_back(flags);
  tags_.push_back(static_cast<std::uint8_t>(dirTags_[pid] | b.nameTags(folded, info)));
  size_.push_back(size);
  mtime_.push_back(mtime);
  btime_.push_back(btime);
  added_.push_back(added);
  ++aliveCount_;
  // The entry's index is the parent column's last row, so this has to follow the push above;
  // indexes only grow, which keeps the list ascending.
  if (tree_) tree_->entries[pid].push_back(static_cast<std::uint32_t>(parent_.size() - 1));
  return true;
}

}  // namespace qvn
