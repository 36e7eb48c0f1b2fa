/*
 * Holds the fixed name, symbol and colour of each kind in one table and hands them out by kind.
 * en, symbol and color share info, which turns the kind into a row. allCategories gives the kinds
 * in that same row order, so a loop over it meets them as the table lists them.
 */
#include "engine/Category.h"

namespace qvn {

namespace {

// Rows must stand in Category's order; one row too few would still compile and leave the last kind
// with empty texts and black.
struct KindInfo {
  std::string_view en;
  std::string_view symbol;
  Rgb color;
};

// Indexed by raw value.
constexpr std::array<KindInfo, kCategoryCount> kKinds{{
    {"Folders", "folder.fill", {0.16, 0.56, 0.86}},
    {"Vector", "scribble", {0.12, 0.62, 0.36}},
    {"Raster", "photo", {0.20, 0.42, 0.90}},
    {"PDF", "doc.richtext", {0.86, 0.20, 0.20}},
    {"InDesign", "book", {0.84, 0.18, 0.47}},
    {"Design files", "paintpalette", {0.52, 0.32, 0.86}},
    {"Word", "doc.text", {0.16, 0.36, 0.70}},
    {"PowerPoint", "rectangle.on.rectangle", {0.85, 0.40, 0.16}},
    {"Excel", "tablecells", {0.10, 0.48, 0.27}},
    {"Video", "film", {0.55, 0.27, 0.70}},
    {"Audio", "waveform", {0.80, 0.30, 0.55}},
    {"Fonts", "textformat", {0.42, 0.42, 0.46}},
    {"Archives", "archivebox", {0.55, 0.42, 0.27}},
    {"Other", "doc", {0.45, 0.45, 0.48}},
    {"Apps", "app.badge", {0.30, 0.45, 0.95}},
    {"Text & Code", "chevron.left.forwardslash.chevron.right", {0.33, 0.45, 0.56}},
    {"3D & CAD", "cube", {0.93, 0.53, 0.13}},
    {"eBooks", "book.closed", {0.70, 0.45, 0.20}},
    {"Email", "envelope", {0.10, 0.60, 0.75}},
}};

// A value outside the enumeration (only possible through a cast) reads as `other`.
const KindInfo& info(Category c) {
  // Raw 25 becomes 13, the "Other" row, instead of indexing past the 19 rows.
  return kKinds[raw(categoryFromRaw(raw(c)))];
}

}  // namespace

const std::array<Category, kCategoryCount>& allCategories() {
  static const std::array<Category, kCategoryCount> all = [] {
    std::array<Category, kCategoryCount> a{};
    for (int i = 0; i < kCategoryCount; ++i) a[i] = static_cast<Category>(i);
    return a;
  }();
  return all;
}

std::string_view en(Category c) { return info(c).en; }
std::string_view symbol(Category c) { return info(c).symbol; }
Rgb color(Category c) { return info(c).color; }

}  // namespace qvn
