#pragma once
// The in-memory index of one place (a searched root folder): a column table of every file and
// folder found under it, plus a table of the folders themselves.
//
// Layout. Every column is one contiguous array of plain values (a Column: large ones live in
// their own page mappings and grow without copying). Entry names and folded names live in one
// byte arena each; entry i's bytes run from offset[i] to offset[i + 1]. Folder paths and folded
// folder paths live in two more arenas the same way. The folder map (relative path -> folder
// id) is an open-addressing table of ids that reads its keys from the folder arena, so a table
// of a million entries is a handful of allocations. Readers get spans and string views into
// the columns; any change to the table (refresh, appendDir, kill) may move them, so a reader
// takes them afresh after one.
//
// Dates are seconds since 1970 read as double: modification and creation times are whole
// seconds, added times and the last-scan time may carry fractions (they come from the clock).
// Dates and sizes are NarrowColumns: 32 bits a row for whole seconds from 1935 to 2071 and
// sizes below 4 GiB, exact values of any other kind kept aside. The index file stores dates as
// f64 and sizes as i64, so nothing is lost either way.
//
// Ownership and threads: one instance per place, shared by reference and never copied. The
// table holds no lock; it belongs to one thread at a time (the scan building it, then the index
// queue). The only shared state it touches is the extension interning of Formats, which locks.
//
// Rows are never removed or reordered: folder ids and entry indexes stay valid for the life of
// the table. An entry dies by losing its alive flag; a folder row is forgotten by removing its
// key from the folder map. Folder ids are always valid non-negative int32 values: appendDir()
// refuses a row past the int32 range instead of wrapping.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/AddedTimes.h"
#include "engine/BytePlanes.h"
#include "engine/Column.h"
#include "engine/FolderListing.h"
#include "engine/NarrowColumn.h"

namespace qvn {

class EntryBuilder;
class RootIndex;

// The bytes of an encoded table. They live in page memory that the next encoding (or table)
// reuses once these are dropped, so saving a large table again does not fault in fresh pages.
class IndexBytes {
 public:
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  operator std::string_view() const { return view(); }
  // A copy as a string (for callers that keep the bytes as one).
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }
  friend bool operator==(const IndexBytes& a, std::string_view b) { return a.view() == b; }

 private:
  friend class RootIndex;
  Column<char> bytes_;
};

// Takes the next piece of an encoded table; false when it cannot (the encoding stops).
using IndexSink = std::function<bool(std::string_view)>;

// Bits of the flags column.
inline constexpr std::uint8_t kEntryFolder = 1;  // a real folder (not a bundle, not a link)
inline constexpr std::uint8_t kEntryAlive = 2;   // the entry exists
inline constexpr std::uint8_t kEntryLogo = 4;    // a logo candidate (vector, raster, PDF, design)
// No other live entry of the table has the same merge key (MergeKey.h) as this one; trusted
// only below singlesUpTo() (see markSingles()).
inline constexpr std::uint8_t kEntrySingle = 8;

class RootIndex {
 public:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Relative path -> added time of the live entries (small: a hash and a time per path).
  using AddedMap = AddedTimes;

  // One folder for fill() to walk: its absolute path, its relative path and its folder id.
  // `abs` must be absolute(rel) and `id` the row of `rel`.
  struct WalkItem {
    std::string abs;
    std::string rel;
    std::int32_t id;
  };
  // added(rel, btime, mtime) -> the new entry's added time.
  using AddedRule = std::function<double(std::string_view rel, double btime, double mtime)>;
  // Asked before each folder is read; true stops the walk. Empty: never stops.
  using CancelTest = std::function<bool()>;
  // Called with the running number of listed entries at each multiple of 5000. Empty: nothing.
  using Progress = std::function<void(std::int64_t listed)>;

  // Every 5000th listed entry of a walk reports progress.
  static constexpr std::int64_t kProgressEvery = 5000;

  // An empty table for the place at `path` (absolute, no trailing "/"): no rows, empty
  // volumeUUID, lastScan 0. Whether the application-place rules apply is decided from `path`.
  explicit RootIndex(std::string path);
  ~RootIndex();
  RootIndex(const RootIndex&) = delete;
  RootIndex& operator=(const RootIndex&) = delete;

  // ---- Place ----
  const std::string path;
  // UUID of the volume at the last full scan; empty when unknown. Set by the index store.
  std::string volumeUUID;
  // Seconds since 1970 at which the last full scan started; 0 when never scanned.
  double lastScan = 0;

  // ---- Folder table (a row's position is the folder's id) ----
  std::size_t dirCount() const { return dirLogo_.size(); }
  // Relative path of folder row `id` ("" for the place's own folder), built from the names'
  // exact bytes like every relative path of the table (relPath(), the folder map), so it finds
  // the folder on disk.
  std::string_view dirs(std::int32_t id) const { return slice(dirBytes_, dirOff_, id); }
  // Start reading the offsets that dirs(id) and names(i) look up into the cache, so that a
  // sweep over many rows far apart can have them at hand when it needs them.
  void prefetchDir(std::int32_t id) const { __builtin_prefetch(dirOff_.data() + id); }
  void prefetchName(std::size_t i) const { __builtin_prefetch(nameOff_.data() + i); }
  // Folded bytes of that path (folded from its text with invalid UTF-8 repaired).
  std::string_view dirFold(std::int32_t id) const { return slice(dirFoldBytes_, dirFoldOff_, id); }
  // Whether the folded path holds a logo word; the application tags the path gives.
  std::span<const std::uint8_t> dirLogo() const { return dirLogo_; }
  std::span<const std::uint8_t> dirTags() const { return dirTags_; }
  // The folder map: the id of a currently known folder, or nullopt.
  std::optional<std::int32_t> dirID(std::string_view rel) const;
  // Whether row `id` is currently a key of the folder map (not forgotten, not superseded).
  bool dirKnown(std::int32_t id) const { return dirKnown_[static_cast<std::size_t>(id)] != 0; }
  // Number of keys of the folder map.
  std::size_t dirIDCount() const { return dirMapCount_; }

  // ---- Entry table (a row's position is the entry's index) ----
  std::size_t count() const { return parent_.size(); }
  // Name exactly as read from the directory: the bytes that find the entry on disk, which may
  // not be valid UTF-8. What is shown of it is displayName(); what is matched, folds().
  std::string_view names(std::size_t i) const {
    const std::string_view own = slice(nameBytes_, nameOff_, i);
    return own.empty() ? folds(i) : own;
  }
  // The name as text to show: invalid UTF-8 repaired.
  std::string displayName(std::size_t i) const;
  // Folded bytes of the name.
  std::string_view folds(std::size_t i) const { return slice(foldBytes_, foldOff_, i); }
  // The fold arena for linear sweeps: entry i is foldBytes()[foldOffsets()[i] ..
  // foldOffsets()[i + 1]); foldOffsets() has count() + 1 elements. Same for the name arena,
  // where a name equal to its folded bytes takes no bytes (names() reads the fold then; a name
  // is never empty).
  std::span<const char> foldBytes() const { return foldBytes_; }
  std::span<const std::uint32_t> foldOffsets() const { return foldOff_; }
  std::span<const char> nameBytes() const { return nameBytes_; }
  std::span<const std::uint32_t> nameOffsets() const { return nameOff_; }
  // Folder id the entry was found in.
  std::span<const std::int32_t> parent() const { return parent_; }
  // Category raw value: 0 for folders, else the kind of the extension (other when unknown).
  std::span<const std::uint8_t> cat() const { return cat_; }
  // Interned extension code: 0 for folders and names without extension.
  std::span<const std::uint16_t> ext() const { return ext_; }
  // kEntryFolder | kEntryAlive | kEntryLogo | kEntrySingle.
  std::span<const std::uint8_t> flags() const { return flags_; }
  // Application tag bits: the parent folder's tags ORed with the name's own.
  std::span<const std::uint8_t> tags() const { return tags_; }
  // Size in bytes (0 for folders).
  const NarrowColumn<std::int64_t>& size() const { return size_; }
  // Modification and creation time, whole seconds since 1970 (creation <= 0: none); added time.
  const NarrowColumn<double>& mtime() const { return mtime_; }
  const NarrowColumn<double>& btime() const { return btime_; }
  const NarrowColumn<double>& added() const { return added_; }
  // Which entries' folded names hold each common byte (BytePlanes), over every entry: built on
  // the first call and extended over the entries appended since at each later one. Several
  // searches may ask at once; like every reader, not while the table changes.
  const BytePlanes& bytePlanes() const;
  // Number of entries whose alive flag is set.
  std::int64_t aliveCount() const { return aliveCount_; }
  bool alive(std::size_t i) const { return (flags_[i] & kEntryAlive) != 0; }
  bool isFolder(std::size_t i) const { return (flags_[i] & kEntryFolder) != 0; }
  // Bytes of memory the table uses: every column and arena as far as written (mapped columns
  // reserve address space beyond that, which takes no memory), and the folder map.
  std::size_t memoryBytes() const;

  // ---- Entries without copies ----
  // Sets kEntrySingle on every live entry whose merge key no other live entry shares, clears
  // it on the rest, and trusts the marks for every entry there is now. From then on: entries
  // appended later carry no mark and lie at or past singlesUpTo(); an entry below it whose key
  // changes (a file's new size) loses its mark and is listed in singlesChanged(). So a marked
  // entry below singlesUpTo() has no copy among the entries below it other than those listed;
  // any copy it has now is listed or lies past singlesUpTo(). Dead entries never come back, so
  // they never matter. Called when a table is scanned or read from an older file, and by
  // refresh() and the end of a rescan in place once the marks are dated. The index file holds
  // the marks.
  void markSingles();
  // The entries below this had their marks taken (0: none; the marks are then not used).
  std::size_t singlesUpTo() const { return singleUpTo_; }
  // Entries below singlesUpTo() whose merge key changed since their marks were taken, in the
  // order they changed (an entry may be listed more than once).
  std::span<const std::uint32_t> singlesChanged() const { return singleChanged_; }
  // Enough entries were appended or changed since the marks were taken that taking them again
  // is worth its sweep.
  bool singlesDated() const;
  // The marks hold for every entry: none was appended or changed since they were taken.
  bool singlesCurrent() const;
  // Per entry: live, and no other live entry has its merge key (what markSingles() marks).
  std::vector<bool> singlesNow() const;

  // ---- Small operations ----
  // `path` for "", else path + "/" + rel.
  std::string absolute(std::string_view rel) const;
  // The entry's path relative to the place.
  std::string relPath(std::size_t i) const;
  // Adds a folder row for `rel` with its folded path, logo flag and tags, makes it the folder
  // map's key for `rel` (replacing an earlier row for the same path) and returns its id.
  // Returns -1 and adds nothing when the id would not fit a signed 32-bit integer.
  std::int32_t appendDir(std::string_view rel);
  // Marks entry i dead; nothing when it is dead already or out of range.
  void kill(std::size_t i);
  // Marks dead every live entry in the folder `rel` and below, and forgets those folders.
  void killSubtree(std::string_view rel);
  // Same for several folders at once, in one pass over the entries.
  void killSubtrees(const std::vector<std::string>& rels);
  // Relative path -> added time of every live entry.
  AddedMap addedMap() const;

  // Folder names that are listed but never walked into.
  static const std::unordered_set<std::string, StringHash, std::equal_to<>>& skipDirs();
  // Whether a relative folder path lies in a part of the place that is not indexed: on the home
  // place "Library" and below; anywhere, a component beginning with "." or named in skipDirs().
  static bool skips(std::string_view rel, bool isHome);
  // Whether `path` is one of the application places ("/Applications", "/System/Applications"),
  // where only top-level folders are walked (without entries) and only application bundles are
  // listed.
  static bool isAppPlace(std::string_view path);
  bool appPlace() const { return appPlace_; }
  // Applies (or stops applying) the application-place rules to this table whatever its path;
  // lets a test run them on a fixture folder.
  void setAppPlace(bool on) { appPlace_ = on; }
  // Lowers the number of folder rows this table accepts (tests of the int32 limit).
  void setDirLimit(std::int64_t rows) { dirLimit_ = rows; }

  // ---- Full scan ----
  // Builds the table of the place at `path`. `previous` is the earlier table's addedMap(), an
  // empty map, or nullptr (first indexing); it decides the added times. `isHome`: the home place
  // (its top-level "Library" is listed but not walked). A stopped walk returns what it found,
  // with lastScan set like a complete one. volumeUUID is left empty. A folder that cannot be
  // opened (no permission, vanished, or a path longer than the system accepts) keeps its entry
  // and row, with nothing inside.
  //
  // `threads` folders are listed at once (0: scanThreads(path)). With more than one, `cancelled`
  // is asked from several threads, possibly at the same time; `progress` is called on the
  // calling thread. The table is the same whatever the number: the same entries and folder rows
  // in the same order, as fill() walks them.
  static std::unique_ptr<RootIndex> scan(const std::string& path, const AddedMap* previous,
                                         bool isHome, const CancelTest& cancelled,
                                         const Progress& progress, unsigned threads = 0);
  // The most folders a scan lists at once.
  static constexpr unsigned kScanThreads = 6;
  // How many folders a scan of `path` lists at once: one on a rotating disk, where reading
  // several folders at once means seeking between them; else up to kScanThreads, as many as the
  // machine has cores. A place whose disk cannot be told (network shares, memory and FUSE file
  // systems) counts as not rotating.
  static unsigned scanThreads(const std::string& path);
  // Walks the folders on `stack` and everything below them into this table, depth first with
  // the last-listed subfolder first, without recursion. An empty `added` gives 0.
  void fill(std::vector<WalkItem> stack, bool isHome, const AddedRule& added,
            const CancelTest& cancelled, const Progress& progress);

  // ---- Folder refresh ----
  // Lists the folder `rel` again and brings the table in line with it: vanished entries die,
  // changed ones get new dates and size, new ones are added with the refresh time, new
  // subfolders are walked whole. `deep` also refreshes every known subfolder found, all the way
  // down. A folder the table does not know, or that no longer exists, refreshes its parent
  // instead. When the place's own folder is missing nothing changes: a place that is not
  // connected keeps its list.
  void refresh(std::string_view rel, bool deep, bool isHome);

  // ---- Rescan in place ----
  // A rescan brings a loaded table in line with the disk folder by folder, as refreshes do,
  // instead of building a second table beside it: the disk is listed on one thread while the
  // listings are applied where the table lives, a group at a time between searches.
  //
  // One folder as a rescan lists it: its relative path and its kept entries.
  struct Listing {
    std::string rel;
    FolderListing::Batch batch;
  };
  // About this many entries go in one group of listings.
  static constexpr std::size_t kListingGroup = 4096;
  // Lists every folder of the place that scan() walks, by the same rules and in the same order,
  // with `threads` folders listed at once as scan() does, and hands the listings to `deliver`
  // in groups of about kListingGroup entries, in walk order. Reads only the place's path and
  // rules, so it may run on another thread while the table is used. A folder
  // that vanished before it was listed is left out (its parent's listing, or the change that
  // removed it, deals with it). Stops when `cancelled` says so; `progress` as for scan(). False,
  // having delivered nothing, when the place's own folder is no longer there.
  // Static, so that it never reads a table that may go away meanwhile: `path` and `appPlace`
  // are those of the table (path, appPlace()).
  static bool listFolders(const std::string& path, bool appPlace, bool isHome, unsigned threads,
                          const CancelTest& cancelled, const Progress& progress,
                          const std::function<void(std::vector<Listing>&&)>& deliver);
  // Brings one folder in line with its listing from listFolders(): vanished entries (and the
  // subtrees of vanished folders) die, changed ones get new dates and size, new ones are added
  // with the added time `added`; a new subfolder gets its row, and its entries come with its own
  // listing. A folder the table does not know is left alone.
  void applyListing(const Listing& listing, bool isHome, double added);

  // ---- Index file ----
  // The table in the index file format: only live entries, with their derived columns.
  IndexBytes encoded() const;
  // The same bytes handed to `put` in pieces of about a megabyte (large columns in one piece
  // each), so that a file can be written without the whole encoding in memory. Stops at the
  // first piece `put` refuses and returns false then.
  bool encodeTo(const IndexSink& put) const;
  // A table rebuilt from index-file bytes of the current or an older format, or nullptr when
  // the bytes are not a complete file of either. Never reads past `data`, and never reserves
  // more than `data` can hold.
  static std::unique_ptr<RootIndex> decode(std::string_view data);
  // The same from a file open for reading at `fd`, positioned at its start, of which `size`
  // bytes are read (what follows is ignored). A file of the current format is read a piece at a
  // time straight into the columns, so it is never in memory whole; an older one is read whole.
  static std::unique_ptr<RootIndex> decodeFile(int fd, std::size_t size);

 private:
  // The index file's writer and readers (IndexFile.cpp) fill the columns directly.
  friend struct IndexFileCodec;

  template <class Off>
  static std::string_view slice(const Column<char>& bytes, const Column<Off>& off, std::size_t i) {
    return std::string_view(bytes.data() + off[i], static_cast<std::size_t>(off[i + 1] - off[i]));
  }

  // Appends one live entry with every derived column: `raw` is the name's exact bytes (stored),
  // `text` the same with invalid UTF-8 repaired (folded, and its extension taken). False
  // (nothing appended) when the name arenas would outgrow their 32-bit offsets.
  bool appendEntry(EntryBuilder& b, std::string_view raw, std::string_view text, bool folder,
                   std::int32_t parentID, std::int64_t size, double mtime, double btime,
                   double added);
  template <class AddedFn>
  void walk(std::vector<WalkItem> stack, bool isHome, AddedFn&& added, bool needRel,
            const CancelTest& cancelled, const Progress& progress);
  // The walk of the whole place from its folder row `rootID`, with `readers` threads listing
  // folders ahead; the same table as walk().
  template <class AddedFn>
  void walkPooled(std::int32_t rootID, unsigned readers, bool isHome, AddedFn&& added,
                  bool needRel, const CancelTest& cancelled, const Progress& progress);
  // Adds the entries of one listed folder (`batch`, a FolderListing::Batch) with the walks'
  // rules, calling into(entryIndex, folderID) for each subfolder walked into, in listing order.
  template <class Batch, class AddedFn, class IntoFn>
  void addListing(EntryBuilder& b, const Batch& batch, std::int32_t parentID,
                  const std::string& parentRel, bool isHome, AddedFn& added, bool needRel,
                  const Progress& progress, std::int64_t& listed, std::string& rel, IntoFn&& into);
  // Whether a walk goes into a listed entry whose repaired name is `text`; `top`: listed in the
  // place's own folder. Reads nothing that a walk changes, so reader threads ask it too.
  bool walksInto(std::string_view text, bool isDir, bool top, bool isHome) const {
    return walksInto(text, isDir, top, isHome, appPlace_);
  }
  static bool walksInto(std::string_view text, bool isDir, bool top, bool isHome, bool appPlace);
  // Brings the live rows of folder `id` at `rel` in line with `batch`, its listing: what
  // refresh() and applyListing() share. New entries get the added time `added`; new subfolders
  // walked into get a row and go to `newFolders` (still empty); known subfolders that must be
  // listed again (all of them when `deep`, else those replaced by another folder) go to
  // `relist`.
  void syncFolder(std::int32_t id, std::string_view rel, const FolderListing::Batch& batch,
                  bool isHome, double added, bool deep, std::vector<WalkItem>& newFolders,
                  std::vector<std::string>& relist);
  // One refresh of `rel`; pushes the folders to refresh next (in order) onto `next`.
  void refreshOne(std::string_view rel, bool deep, bool isHome,
                  std::vector<std::pair<std::string, bool>>& next);

  // Built by the first refresh and from then on kept current by appendEntry() and appendDir(),
  // so that a refresh reads one folder's rows instead of sweeping the table. Tables that are
  // never refreshed never build it.
  struct Tree {
    // Per folder row: the entries found in it, ascending, live or dead (dead ones are dropped
    // when the folder is refreshed or its subtree dies).
    std::vector<std::vector<std::uint32_t>> entries;
    // Per hash of a folder path: the folder rows whose path is that path plus "/" and one more
    // component (rows without "/" go under the empty path). Readers check the path.
    std::unordered_map<std::size_t, std::vector<std::int32_t>> children;
    // Some row lies below a path no row has, so walking rows down from a folder could miss it:
    // subtrees are then found by sweeping the folder table.
    bool orphans = false;
  };
  void buildTree();
  std::size_t treeBytes() const;
  void treeAddDir(std::int32_t id);
  bool treeHasRow(std::string_view rel) const;
  // Rows of the known folders at `rels` and below, each once, found through the tree.
  void treeSubtreeRows(const std::vector<std::string>& rels, std::vector<std::int32_t>& hit) const;

  // Sets a file's size; a new size changes its merge key, which the marks are told of.
  void setFileSize(std::size_t i, std::int64_t size);

  // appendDir() with the folded path, logo flag and tags already known.
  std::int32_t appendDirRow(std::string_view rel, std::string_view folded, std::uint8_t logo,
                            std::uint8_t tags);

  // Records the identity (device and inode) of the folder on disk behind row `id`. True when
  // the row had a known identity and it differs: another folder now stands at that path.
  bool noteDirIdentity(std::int32_t id, std::uint64_t dev, std::uint64_t ino);

  // Folder map internals.
  std::size_t slotFor(std::string_view rel, std::size_t hash) const;
  void mapInsert(std::int32_t id);
  void mapErase(std::int32_t id);
  void mapGrow();

  bool appPlace_ = false;
  std::int64_t dirLimit_ = std::int64_t(1) << 31;

  Column<char> dirBytes_, dirFoldBytes_;
  Column<std::uint64_t> dirOff_, dirFoldOff_;  // dirCount() + 1 offsets each, from 0
  Column<std::uint8_t> dirLogo_, dirTags_, dirKnown_;
  // Per folder row: the device and inode of the folder last walked or listed there; 0 when not
  // known (the place's own folder, rows read from a file).
  Column<std::uint64_t> dirDev_, dirIno_;
  // Open addressing with linear probing: each slot holds id + 1 (0 = empty).
  std::vector<std::int32_t> dirSlots_;
  std::vector<std::uint32_t> dirHash_;
  std::size_t dirMapCount_ = 0;

  // Drops from the name arena every name equal to its folded bytes (a table read from a file
  // holds them all).
  void shareNames();

  // Entry names equal to their folded bytes are not in nameBytes_ (its range is empty):
  // sharedNameBytes_ counts their bytes, so that the names written out whole still fit the
  // file's 32-bit offsets.
  Column<char> nameBytes_, foldBytes_;
  std::size_t sharedNameBytes_ = 0;
  Column<std::uint32_t> nameOff_, foldOff_;  // count() + 1 offsets each, from 0
  Column<std::int32_t> parent_;
  Column<std::uint8_t> cat_;
  Column<std::uint16_t> ext_;
  Column<std::uint8_t> flags_, tags_;
  NarrowColumn<std::int64_t> size_;
  // Dates from 1935 (-2^30 seconds) on are held in 32 bits.
  static constexpr std::int64_t kDateBase = -(std::int64_t(1) << 30);
  NarrowColumn<double> mtime_{kDateBase}, btime_{kDateBase}, added_{kDateBase};
  std::int64_t aliveCount_ = 0;
  std::unique_ptr<Tree> tree_;
  // See markSingles().
  std::size_t singleUpTo_ = 0;
  std::vector<std::uint32_t> singleChanged_;
  std::size_t planeBytes() const;
  // See bytePlanes(): derived from the fold arena, which only grows.
  mutable std::mutex planesLock_;
  mutable BytePlanes planes_;
};

}  // namespace qvn
