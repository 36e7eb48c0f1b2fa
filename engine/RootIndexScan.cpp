// The full walk of a place and of folders that appeared: the listing rules every walk shares.

#include <chrono>

#include "engine/EntryBuilder.h"
#include "engine/FolderListing.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"

namespace qvn {

namespace {

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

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
  const auto& skip = skipDirs();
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
    const bool top = parentRel.empty();
    const std::int32_t parentID = folder.id;

    auto makeRel = [&](std::string_view name) {
      if (top) {
        rel.assign(name);
      } else {
        rel.assign(parentRel);
        rel.push_back('/');
        rel.append(name);
      }
    };
    auto walkInto = [&](const EntryStatus& st) {
      std::optional<std::int32_t> known = dirID(rel);
      std::int32_t id = known ? *known : appendDir(rel);
      if (id < 0) return;
      noteDirIdentity(id, st.dev, st.ino);
      stack.push_back({id, -1});
    };

    FolderListing::read(abs.c_str(), batch);
    for (std::size_t k = 0; k < batch.size(); ++k) {
      std::string_view raw = batch.name(k);
      const EntryStatus& st = batch.status(k);
      std::string_view name = b.name(raw);  // the text: kind and skip rules read it
      const bool realFolder = st.isDir && !b.isPackage(name);
      bool intoFolder = false;
      if (appPlace_) {
        if (realFolder) {
          // Top-level folders of an application place are walked without an entry of their
          // own; deeper folders are ignored.
          if (top) {
            makeRel(raw);
            walkInto(st);
          }
          continue;
        }
        if (!Formats::isApplicationFile(b.extOf(name))) continue;
      } else {
        intoFolder = realFolder && !skip.count(name) && !(isHome && top && name == "Library");
      }
      if (needRel || intoFolder) makeRel(raw);
      const double mtime = static_cast<double>(st.mtime), btime = static_cast<double>(st.btime);
      const double when = added(std::string_view(rel), btime, mtime);
      if (!appendEntry(b, raw, name, realFolder, parentID, realFolder ? 0 : st.size, mtime, btime,
                       when))
        continue;
      if (++listed % kProgressEvery == 0 && progress) progress(listed);
      if (intoFolder) walkInto(st);
    }
  }
}

void RootIndex::fill(std::vector<WalkItem> stack, bool isHome, const AddedRule& added,
                     const CancelTest& cancelled, const Progress& progress) {
  walk(std::move(stack), isHome, [&](std::string_view rel, double btime, double mtime) {
    return added ? added(rel, btime, mtime) : 0.0;
  }, true, cancelled, progress);
}

std::unique_ptr<RootIndex> RootIndex::scan(const std::string& path, const AddedMap* previous,
                                           bool isHome, const CancelTest& cancelled,
                                           const Progress& progress) {
  auto table = std::make_unique<RootIndex>(path);
  const double start = nowSeconds();
  std::optional<std::int32_t> known = table->dirID("");
  std::int32_t rootID = known ? *known : table->appendDir("");
  std::vector<WalkItem> stack{{path, "", rootID}};
  if (!previous) {
    // First indexing: an entry counts as added when it was created (or last modified, where
    // the file system keeps no creation time).
    table->walk(std::move(stack), isHome,
                [](std::string_view, double btime, double mtime) { return btime > 0 ? btime : mtime; },
                false, cancelled, progress);
  } else if (previous->empty()) {
    table->walk(std::move(stack), isHome, [start](std::string_view, double, double) { return start; },
                false, cancelled, progress);
  } else {
    table->walk(std::move(stack), isHome,
                [previous, start](std::string_view rel, double, double) {
                  return previous->find(rel).value_or(start);
                },
                true, cancelled, progress);
  }
  table->lastScan = start;
  return table;
}

}  // namespace qvn
