// Reader threads listing folders ahead of one consumer: the consumer gets every folder it walks
// into, in its own order, the readers stay within the buffer, and folders given up or left by a
// cancelled walk are never handed out.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/WalkPool.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::TreeFixture;

bool anyFolder(std::string_view, const EntryStatus& st, bool) { return st.isDir; }

// Walks the pool depth first as the scan does, taking the subfolders `keep` accepts; returns
// the folders listed, as paths relative to `root`, in the order they were handed out.
template <class Keep>
std::vector<std::string> consume(WalkPool& pool, const std::string& root, Keep&& keep,
                                 std::atomic<int>* released = nullptr) {
  std::vector<std::string> seen;
  std::vector<WalkPool::FolderPtr> stack{pool.root()};
  while (!stack.empty()) {
    WalkPool::FolderPtr f = std::move(stack.back());
    stack.pop_back();
    if (!pool.listed(*f)) continue;
    seen.push_back(f->path().substr(root.size()));
    const FolderListing::Batch& b = f->batch();
    for (std::size_t k = 0; k < b.size(); ++k)
      if (b.status(k).isDir && keep(b.name(k))) stack.push_back(pool.child(*f, k));
    if (released) ++*released;
    pool.release(*f);
  }
  return seen;
}

// Every folder of a tree of 3 levels with 6 subfolders each (259 folders), as the one-thread
// walk goes.
std::vector<std::string> buildTree(TreeFixture& tree) {
  std::vector<std::string> order;
  std::vector<std::string> stack{""};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b)
      for (int c = 0; c < 6; ++c)
        tree.file("d" + std::to_string(a) + "/d" + std::to_string(b) + "/d" + std::to_string(c) +
                  "/f.txt");
  while (!stack.empty()) {
    std::string rel = stack.back();
    stack.pop_back();
    order.push_back(rel.empty() ? "" : "/" + rel);
    for (const std::string& name : test::listNames(tree.path(rel)))
      if (name[0] == 'd') stack.push_back(rel.empty() ? name : rel + "/" + name);
  }
  return order;
}

TEST(WalkPool, HandsOutEveryFolderInTheConsumersOrder) {
  TreeFixture tree;
  const std::vector<std::string> expected = buildTree(tree);
  for (unsigned readers : {1u, 3u, 8u}) {
    WalkPool pool(tree.root(), readers, anyFolder, nullptr);
    EXPECT_EQ(consume(pool, tree.root(), [](std::string_view) { return true; }), expected)
        << readers << " readers";
  }
}

TEST(WalkPool, WithoutReadersAFolderIsFreedOnceReleased) {
  // The consumer lists every folder itself: a long walk keeps only the folders still ahead.
  TreeFixture tree;
  buildTree(tree);
  WalkPool pool(tree.root(), 0, anyFolder, nullptr);
  std::vector<std::weak_ptr<WalkPool::Folder>> done;
  std::vector<WalkPool::FolderPtr> stack{pool.root()};
  while (!stack.empty()) {
    WalkPool::FolderPtr f = std::move(stack.back());
    stack.pop_back();
    ASSERT_TRUE(pool.listed(*f));
    const FolderListing::Batch& b = f->batch();
    for (std::size_t k = 0; k < b.size(); ++k)
      if (b.status(k).isDir) stack.push_back(pool.child(*f, k));
    pool.release(*f);
    if (f != pool.root()) done.push_back(f);
  }
  EXPECT_EQ(done.size(), 258u);
  std::size_t held = 0;
  for (const auto& w : done) held += !w.expired();
  EXPECT_EQ(held, 0u);
}

TEST(WalkPool, ReadersStayWithinTheBuffer) {
  // With no room at all a reader starts a folder only when every listed folder was released:
  // at most one folder per reader, and the consumer's own, are then out at once.
  TreeFixture tree;
  const std::vector<std::string> expected = buildTree(tree);
  constexpr unsigned kReaders = 4;
  std::atomic<int> started{0}, released{0}, worst{0};
  auto cancelled = [&] {
    const int out = ++started - released.load();
    int w = worst.load();
    while (out > w && !worst.compare_exchange_weak(w, out)) {
    }
    return false;
  };
  WalkPool pool(tree.root(), kReaders, anyFolder, cancelled, 0);
  EXPECT_EQ(consume(pool, tree.root(), [](std::string_view) { return true; }, &released),
            expected);
  EXPECT_LE(worst.load(), static_cast<int>(kReaders) + 1);
}

TEST(WalkPool, SubfoldersGivenUpAreNeverHandedOut) {
  TreeFixture tree;
  buildTree(tree);
  for (unsigned readers : {2u, 6u}) {
    WalkPool pool(tree.root(), readers, anyFolder, nullptr);
    // Only the first three subfolders of each folder are walked.
    auto seen = consume(pool, tree.root(), [](std::string_view name) { return name < "d3"; });
    EXPECT_EQ(seen.size(), 1u + 3 + 9 + 27) << readers << " readers";
    for (const std::string& rel : seen)
      EXPECT_EQ(rel.find_first_of("345"), std::string::npos) << rel;
  }
}

TEST(WalkPool, CancelledWalkHandsOutNothingMore) {
  TreeFixture tree;
  buildTree(tree);
  std::atomic<int> asked{0};
  WalkPool pool(tree.root(), 4, anyFolder, [&] { return ++asked > 10; });
  auto seen = consume(pool, tree.root(), [](std::string_view) { return true; });
  EXPECT_LE(seen.size(), 10u);
  EXPECT_GE(seen.size(), 1u);
  EXPECT_EQ(seen.front(), "");
}

TEST(WalkPool, UnreadableFolderIsListedEmpty) {
  TreeFixture tree;
  WalkPool pool(tree.path("absent"), 2, anyFolder, nullptr);
  ASSERT_TRUE(pool.listed(*pool.root()));
  EXPECT_EQ(pool.root()->batch().size(), 0u);
  pool.release(*pool.root());
}

}  // namespace
}  // namespace qvn
