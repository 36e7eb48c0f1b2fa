/*
 * Supplies the fixed orders of kinds for the chips and the result sections, plus the hash for
 * search keys. The three tables are permutations of the same 19 kinds, so a new kind belongs in
 * all of them.
 */
#include "engine/Search.h"

#include <functional>

namespace qvn {
namespace {

using C = Category;

constexpr Search::KindOrder kDefaultOrder = {
    C::app,   C::folder, C::vector,  C::raster, C::pdf,  C::indesign, C::design,
    C::word,  C::powerpoint, C::excel, C::video, C::audio, C::font,   C::archive,
    C::text,  C::model3d, C::ebook,  C::email,  C::other,
};

constexpr Search::KindOrder kBrowseOrder = {
    C::vector, C::raster, C::pdf,   C::design,  C::indesign, C::powerpoint, C::word,
    C::excel,  C::video,  C::audio, C::font,    C::archive,  C::text,       C::model3d,
    C::ebook,  C::email,  C::other, C::folder,  C::app,
};

constexpr Search::KindOrder kLogoOrder = {
    C::vector, C::pdf,   C::raster, C::design,  C::folder, C::indesign, C::powerpoint,
    C::word,   C::excel, C::video,  C::audio,   C::font,   C::archive,  C::text,
    C::model3d, C::ebook, C::email, C::app,     C::other,
};

}  // namespace

std::size_t Search::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<std::string>{}(k.name);
  // Multiplying before each xor makes position count, so swapping the texts of name and rel
  // generally changes the hash.
  h = h * 1000003u ^ std::hash<std::int64_t>{}(k.size);
  h = h * 1000003u ^ std::hash<std::string>{}(k.rel);
  return h;
}

const Search::KindOrder& Search::chipOrder() { return kDefaultOrder; }

const Search::KindOrder& Search::sectionOrder(bool logos, bool browse) {
  // Browse wins when both flags are true, which puts folders and apps last.
  if (browse) return kBrowseOrder;
  if (logos) return kLogoOrder;
  return kDefaultOrder;
}

}  // namespace qvn
