// The full walk of a place and of folders that appeared: the listing rules every walk shares.
//
// A full scan is walked by one thread, or with a pool of readers (WalkPool) listing folders
// ahead while this thread builds the table. Both build the table from the folder listings in
// the same order through addListing(), so they give the same table from the same tree.


#include <algorithm>
#include <thread>

#include "engine/EntryBuilder.h"
#include "engine/FolderListing.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "platform/Sys.h"
#include "platform/WallClock.h"
#include "engine/WalkPool.h"
#include "platform/BlockDevice.h"
#include "platform/Utf8.h"

namespace qvn {

bool RootIndex::walksInto(std::string_view text, bool isDir, bool top, bool isHome,
                          bool appPlace) {
  if (!isDir || Formats::isPackageName(text)) return false;
  // Top-level folders of an application place are walked (without an entry of their own);
  // deeper folders are ignored.
  if (appPlace) return top;
  return !skipDirs().count(text) && !(isHome && top && text == "Library");
}

template <class Batch, class AddedFn, class IntoFn>
void RootIndex::addListing(EntryBuilder& b, const Batch& batch,
                           std::int32_t parentID, const std::string& parentRel, bool isHome,
                           AddedFn& added, bool needRel, const Progress& progress,
                           std::int64_t& listed, std::string& rel, IntoFn&& into) {
  const bool top = parentRel.empty();
  auto makeRel = [&](std::string_view name) {
    if (top) {
      rel.assign(name);
    } else {
      rel.assign(parentRel);
      rel.push_back('/');
      rel.append(name);
    }
  };
  auto walkInto = [&](std::size_t k, const EntryStatus& st) {
    std::optional<std::int32_t> known = dirID(rel);
    std::int32_t id = known ? *known : appendDir(rel);
    if (id < 0) return;
    noteDirIdentity(id, st.dev, st.ino);
    into(k, id);
  };

  for (std::size_t k = 0; k < batch.size(); ++k) {
    std::string_view raw = batch.name(k);
    const EntryStatus& st = batch.status(k);
    std::string_view name = b.name(raw);  // the text: kind and skip rules read it
    const bool realFolder = st.isDir && !b.isPackage(name);
    const bool intoFolder = walksInto(name, st.isDir, top, isHome);
    if (appPlace_) {
      if (realFolder) {
        if (intoFolder) {
          makeRel(raw);
          walkInto(k, st);
        }
        continue;
      }
      if (!Formats::isApplicationFile(b.extOf(name))) continue;
    }
    if (needRel || intoFolder) makeRel(raw);
    const double mtime = static_cast<double>(st.mtime), btime = static_cast<double>(st.btime);
    const double when = added(std::string_view(rel), btime, mtime);
    if (!appendEntry(b, raw, name, realFolder, parentID, realFolder ? 0 : st.size, mtime, btime,
                     when))
      continue;
    if (++listed % kProgressEvery == 0 && progress) progress(listed);
    if (intoFolder) walkInto(k, st);
  }
}

template <class AddedFn>
void RootIndex::walk(std::vector<WalkItem> initial, bool isHome, AddedFn&& added, bool needRel,
                     const CancelTest& cancelled, const Progress& progress) {
  // A pending folder is its id, plus the index of the caller's item for the folders given at
  // the start (their paths come from the item); walked-into folders take their paths from the
  // folder table.
  struct Pending {
    std::int32_t id;
    std::int32_t item;
  };
  std::vector<Pending> stack;
  stack.reserve(initial.size() + 64);
  for (std::size_t k = 0; k < initial.size(); ++k)
    stack.push_back({initial[k].id, static_cast<std::int32_t>(k)});

  EntryBuilder b;
  FolderListing::Batch batch;
  std::string abs, parentRel, rel;
  std::int64_t listed = 0;

  while (!stack.empty()) {
    Pending folder = stack.back();
    stack.pop_back();
    if (cancelled && cancelled()) break;
    if (folder.item >= 0) {
      abs = initial[static_cast<std::size_t>(folder.item)].abs;
      parentRel = initial[static_cast<std::size_t>(folder.item)].rel;
    } else {
      parentRel.assign(dirs(folder.id));
      abs.assign(path);
      if (!parentRel.empty()) abs.append("/").append(parentRel);
    }
    FolderListing::read(abs.c_str(), batch);
    addListing(b, batch, folder.id, parentRel, isHome, added, needRel, progress, listed, rel,
               [&](std::size_t, std::int32_t id) { stack.push_back({id, -1}); });
  }
}

template <class AddedFn>
void RootIndex::walkPooled(std::int32_t rootID, unsigned readers, bool isHome, AddedFn&& added,
                           bool needRel, const CancelTest& cancelled, const Progress& progress) {
  WalkPool pool(
      path, readers,
      [this, isHome](std::string_view raw, const EntryStatus& st, bool top) {
        if (!st.isDir) return false;
        thread_local std::string scratch;
        return walksInto(Utf8::view(raw, scratch), true, top, isHome);
      },
      cancelled);
  std::vector<WalkPool::FolderPtr> stack{pool.root()};
  stack.back()->id = rootID;

  EntryBuilder b;
  std::string parentRel, rel;
  std::int64_t listed = 0;
  while (!stack.empty()) {
    WalkPool::FolderPtr folder = std::move(stack.back());
    stack.pop_back();
    if (!pool.listed(*folder)) continue;  // cancelled before it was read
    parentRel.assign(dirs(folder->id));
    addListing(b, folder->batch(), folder->id, parentRel, isHome, added, needRel, progress,
               listed, rel, [&](std::size_t k, std::int32_t id) {
                 if (WalkPool::FolderPtr c = pool.child(*folder, k)) {
                   c->id = id;
                   stack.push_back(std::move(c));
                 }
               });
    pool.release(*folder);
  }
}

bool RootIndex::listFolders(const std::string& path, bool appPlace, bool isHome,
                            unsigned threads, const CancelTest& cancelled,
                            const Progress& progress,
                            const std::function<void(std::vector<Listing>&&)>& deliver) {
  auto into = [appPlace, isHome](std::string_view raw, bool top, std::string& scratch) {
    return walksInto(Utf8::view(raw, scratch), true, top, isHome, appPlace);
  };
  // The pool's own thread lists what no reader has taken, so one thread needs no reader.
  WalkPool pool(
      path, threads > 1 ? threads : 0,
      [&into](std::string_view raw, const EntryStatus& st, bool top) {
        thread_local std::string scratch;
        return st.isDir && into(raw, top, scratch);
      },
      cancelled);
  struct Pending {
    WalkPool::FolderPtr folder;
    std::string rel;
  };
  std::vector<Pending> stack;
  stack.push_back({pool.root(), std::string()});
  std::vector<Listing> group;
  std::size_t grouped = 0;
  std::int64_t listed = 0;
  std::string scratch;
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    WalkPool::Folder& folder = *item.folder;
    if (!pool.listed(folder)) break;  // cancelled before it was read
    const FolderListing::Batch& batch = folder.batch();
    // An empty listing may be a folder that is gone: it is not taken for an emptied one.
    if (batch.size() == 0 && !Sys::isDirectory(folder.path())) {
      pool.release(folder);
      if (item.rel.empty()) return false;
      continue;
    }
    const bool top = item.rel.empty();
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const EntryStatus& st = batch.status(k);
      if (!st.isDir || !into(batch.name(k), top, scratch)) continue;
      if (WalkPool::FolderPtr child = pool.child(folder, k)) {
        std::string rel = item.rel;
        if (!top) rel.push_back('/');
        rel.append(batch.name(k));
        stack.push_back({std::move(child), std::move(rel)});
      }
    }
    const std::int64_t before = listed;
    listed += static_cast<std::int64_t>(batch.size());
    if (progress && listed / kProgressEvery != before / kProgressEvery)
      progress(listed / kProgressEvery * kProgressEvery);
    grouped += batch.size() + 1;
    group.push_back({std::move(item.rel), batch});
    pool.release(folder);
    if (grouped >= kListingGroup) {
      deliver(std::move(group));
      group.clear();
      grouped = 0;
    }
  }
  if (!group.empty()) deliver(std::move(group));
  return true;
}

void RootIndex::fill(std::vector<WalkItem> stack, bool isHome, const AddedRule& added,
                     const CancelTest& cancelled, const Progress& progress) {
  walk(std::move(stack), isHome, [&](std::string_view rel, double btime, double mtime) {
    return added ? added(rel, btime, mtime) : 0.0;
  }, true, cancelled, progress);
}

unsigned RootIndex::scanThreads(const std::string& path) {
  if (BlockDevice::rotational(path).value_or(false)) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kScanThreads);
}

std::unique_ptr<RootIndex> RootIndex::scan(const std::string& path, const AddedMap* previous,
                                           bool isHome, const CancelTest& cancelled,
                                           const Progress& progress, unsigned threads) {
  auto table = std::make_unique<RootIndex>(path);
  const double start = wallSeconds();
  std::optional<std::int32_t> known = table->dirID("");
  std::int32_t rootID = known ? *known : table->appendDir("");
  if (threads == 0) threads = scanThreads(path);
  auto run = [&](auto&& added, bool needRel) {
    if (threads > 1)
      table->walkPooled(rootID, threads, isHome, added, needRel, cancelled, progress);
    else
      table->walk({{path, "", rootID}}, isHome, added, needRel, cancelled, progress);
  };
  if (!previous) {
    // First indexing: an entry counts as added when it was created (or last modified, where
    // the file system keeps no creation time).
    run([](std::string_view, double btime, double mtime) { return btime > 0 ? btime : mtime; },
        false);
  } else if (previous->empty()) {
    run([start](std::string_view, double, double) { return start; }, false);
  } else {
    run([previous, start](std::string_view rel, double, double) {
          return previous->find(rel).value_or(start);
        },
        true);
  }
  table->lastScan = start;
  table->markSingles();
  return table;
}

}  // namespace qvn
