#pragma once
// The kind of an item: 19 kinds in a fixed order. The index tables store a kind as its raw byte.

#include <array>
#include <cstdint>
#include <string_view>

namespace qvn {

enum class Category : std::uint8_t {
  folder = 0, vector, raster, pdf, indesign, design, word, powerpoint, excel, video, audio,
  font, archive, other, app, text, model3d, ebook, email,
};

inline constexpr int kCategoryCount = 19;

struct Rgb {
  double red, green, blue;
};

// Every kind in raw-value order.
const std::array<Category, kCategoryCount>& allCategories();

// A stored raw byte read back as a kind: 19 or more counts as `other`. Inline: searches read
// it once per hit.
inline Category categoryFromRaw(std::uint8_t raw) {
  return raw < kCategoryCount ? static_cast<Category>(raw) : Category::other;
}

inline std::uint8_t raw(Category c) { return static_cast<std::uint8_t>(c); }

// The English name, also the key under which tr() translates it ("Folders", "Text & Code" ...).
std::string_view en(Category c);
// The symbol name the interface maps to an icon ("folder.fill" ...).
std::string_view symbol(Category c);
// sRGB colour, opacity 1.
Rgb color(Category c);

}  // namespace qvn
