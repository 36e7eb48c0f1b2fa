// Bringing one folder of a live table in line with the disk.

#include <unordered_set>
#include <vector>
#include <unordered_map>

#include "engine/EntryBuilder.h"
#include "engine/FolderListing.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "platform/Sys.h"
#include "platform/WallClock.h"

namespace qvn {

namespace {

// The path without its last component ("" for a single component); trailing "/" ignored.
std::string parentOf(std::string_view rel) {
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  std::size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {};
  rel = rel.substr(0, slash);
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  return std::string(rel);
}

}  // namespace

void RootIndex::refresh(std::string_view rel, bool deep, bool isHome) {
  // Refreshes that lead elsewhere (to the parent, or down into known subfolders) run from this
  // stack in the order nested calls would run them, without growing the call stack.
  std::vector<std::pair<std::string, bool>> todo{{std::string(rel), deep}};
  std::vector<std::pair<std::string, bool>> next;
  while (!todo.empty()) {
    auto [r, d] = std::move(todo.back());
    todo.pop_back();
    next.clear();
    refreshOne(r, d, isHome, next);
    for (auto it = next.rbegin(); it != next.rend(); ++it) todo.push_back(std::move(*it));
  }
  if (singlesDated()) markSingles();
}

void RootIndex::syncFolder(std::int32_t id, std::string_view rel, const FolderListing::Batch& batch,
                           bool isHome, double added, bool deep,
                           std::vector<WalkItem>& newFolders, std::vector<std::string>& relist) {
  if (!tree_) buildTree();

  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> existing;
  {
    std::vector<std::uint32_t>& rows = tree_->entries[static_cast<std::size_t>(id)];
    for (std::uint32_t i : rows) {
      if (!(flags_[i] & kEntryAlive)) continue;
      auto [it, inserted] = existing.try_emplace(std::string(names(i)), i);
      if (!inserted) {
        // A folder lists a name once; an older live duplicate (only a damaged file can hold
        // one) would otherwise never die.
        kill(it->second);
        it->second = i;
      }
    }
    // Dead rows are of no further use to this folder's list.
    std::erase_if(rows, [this](std::uint32_t i) { return !(flags_[i] & kEntryAlive); });
  }

  std::unordered_set<std::string> known;
  auto below = tree_->children.find(StringHash{}(rel));
  if (below != tree_->children.end()) {
    for (std::int32_t r : below->second) {
      if (!dirKnown_[static_cast<std::size_t>(r)]) continue;
      std::string_view p = dirs(r);
      if (rel.empty()) {
        if (!p.empty() && p.find('/') == std::string_view::npos) known.emplace(p);
      } else if (p.size() > rel.size() + 1 && p[rel.size()] == '/' &&
                 p.substr(0, rel.size()) == rel &&
                 p.find('/', rel.size() + 1) == std::string_view::npos) {
        known.emplace(p);
      }
    }
  }

  std::vector<std::string> subtrees;  // folders whose whole subtree dies
  EntryBuilder b;
  const auto& skip = skipDirs();
  std::string childRel;

  for (std::size_t k = 0; k < batch.size(); ++k) {
    const std::string_view raw = batch.name(k);
    const EntryStatus& st = batch.status(k);
    // Entries are told apart by their exact bytes; the text only decides kinds and skips.
    std::string_view name = b.name(raw);
    const bool realFolder = st.isDir && !b.isPackage(name);
    if (rel.empty()) {
      childRel.assign(raw);
    } else {
      childRel.assign(rel);
      childRel.push_back('/');
      childRel.append(raw);
    }
    if (realFolder) known.erase(childRel);

    bool intoFolder = false;
    if (appPlace_) {
      if (realFolder) {
        if (!rel.empty()) continue;
        if (std::optional<std::int32_t> k = dirID(childRel)) {
          // Another folder put in its place (moved in over it) is listed anew all the way down.
          const bool replaced = noteDirIdentity(*k, st.dev, st.ino);
          if (deep || replaced) relist.push_back(childRel);
        } else {
          std::int32_t nid = appendDir(childRel);
          if (nid >= 0) {
            noteDirIdentity(nid, st.dev, st.ino);
            newFolders.push_back({absolute(childRel), childRel, nid});
          }
        }
        continue;
      }
      if (!Formats::isApplicationFile(b.extOf(name))) continue;
    } else {
      intoFolder =
          realFolder && !skip.count(name) && !(isHome && rel.empty() && name == "Library");
    }

    const double mtime = static_cast<double>(st.mtime), btime = static_cast<double>(st.btime);
    auto old = existing.find(raw);
    if (old != existing.end()) {
      std::size_t i = old->second;
      existing.erase(old);
      const bool wasFolder = (flags_[i] & kEntryFolder) != 0;
      if (wasFolder == realFolder) {
        // A folder moved in over one of the same name keeps the entry, but what lies below it
        // is another tree: a change of identity (or of creation time, for rows read from a
        // file) has it listed anew all the way down, as a deep refresh does.
        bool replaced = realFolder && btime_[i] > 0 && btime > 0 && btime_[i] != btime;
        mtime_.set(i, mtime);
        btime_.set(i, btime);
        if (!realFolder) setFileSize(i, st.size);
        if (realFolder) {
          if (std::optional<std::int32_t> k = dirID(childRel)) {
            replaced = noteDirIdentity(*k, st.dev, st.ino) || replaced;
            if (deep || replaced) relist.push_back(childRel);
          }
        }
        continue;
      }
      // A file became a folder or the reverse: the old entry (and a folder's subtree) dies and
      // the new one is added like any new entry.
      kill(i);
      if (wasFolder) subtrees.push_back(childRel);
    }
    if (!appendEntry(b, raw, name, realFolder, id, realFolder ? 0 : st.size, mtime, btime, added))
      continue;
    if (intoFolder) {
      std::optional<std::int32_t> k = dirID(childRel);
      std::int32_t nid = k ? *k : appendDir(childRel);
      if (nid >= 0) {
        noteDirIdentity(nid, st.dev, st.ino);
        newFolders.push_back({absolute(childRel), childRel, nid});
      }
    }
  }

  for (auto& [name, i] : existing) {
    bool wasFolder = (flags_[i] & kEntryFolder) != 0;
    kill(i);
    if (wasFolder) subtrees.push_back(relPath(i));
  }
  for (const std::string& p : known) subtrees.push_back(p);
  killSubtrees(subtrees);
}

void RootIndex::applyListing(const Listing& listing, bool isHome, double added) {
  std::optional<std::int32_t> id = dirID(listing.rel);
  if (!id) return;  // its parent's row was refused: nothing of it is kept
  std::vector<WalkItem> newFolders;  // filled by their own listings, which follow
  std::vector<std::string> replaced;  // listed again anyway, as every folder is
  syncFolder(*id, listing.rel, listing.batch, isHome, added, false, newFolders, replaced);
}

void RootIndex::refreshOne(std::string_view rel, bool deep, bool isHome,
                           std::vector<std::pair<std::string, bool>>& next) {
  if (skips(rel, isHome)) return;
  std::string parentRel = rel.empty() ? std::string() : parentOf(rel);

  std::optional<std::int32_t> found = dirID(rel);
  if (!found) {
    // A change in a folder the table does not know: listing its parent finds it as new.
    if (!rel.empty() && parentRel != rel) next.emplace_back(parentRel, false);
    return;
  }
  const std::int32_t id = *found;
  const std::string abs = absolute(rel);
  if (!Sys::isDirectory(abs)) {
    // The folder is gone: its parent's listing kills it. When the place's own folder is gone
    // (deleted, or its drive unmounted) the table is left as it is, so the place's entries stay
    // searchable until it returns and is scanned again.
    if (!rel.empty()) next.emplace_back(parentRel, false);
    return;
  }
  const double now = wallSeconds();
  FolderListing::Batch batch;
  FolderListing::read(abs.c_str(), batch);
  std::vector<WalkItem> newFolders;
  std::vector<std::string> deepQueue;
  syncFolder(id, rel, batch, isHome, now, deep, newFolders, deepQueue);
  if (!newFolders.empty())
    fill(std::move(newFolders), isHome, [now](std::string_view, double, double) { return now; },
         nullptr, nullptr);
  for (std::string& p : deepQueue) next.emplace_back(std::move(p), true);
}

}  // namespace qvn
