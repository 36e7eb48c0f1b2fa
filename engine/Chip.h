#pragma once
// A filter the user switches on in the chip bar: recent folders, logos, one kind or one
// application. Compared and hashed by case and payload; ordered by case (declared order), then
// payload. Titles, symbols and colours belong to the chip bar.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/AppTag.h"
#include "engine/Category.h"

namespace qvn {

class Chip {
 public:
  enum class Case {
    recent,  // hits in or near recently used folders
    logos,   // entries with the logo mark
    cat,     // entries of one kind
    tag,     // entries tagged for one application
  };

  static Chip recent() { return Chip(Case::recent, Category::folder, AppTag::zelto); }
  static Chip logos() { return Chip(Case::logos, Category::folder, AppTag::zelto); }
  static Chip cat(Category c) { return Chip(Case::cat, c, AppTag::zelto); }
  static Chip tag(AppTag t) { return Chip(Case::tag, Category::folder, t); }

  // The chip a command-line "--chip" value names: exactly "logos" is the logos chip; else the
  // first kind, in kind order, whose English name begins with the value, else the first
  // application whose title does, both compared lower-cased ("p" is PDF, "out" Outlook);
  // else nothing ("Logos" names nothing).
  static std::optional<Chip> named(std::string_view value);

  Case kind() const { return kind_; }
  // The payload of `cat` (folder for the other cases).
  Category category() const { return category_; }
  // The payload of `tag` (zelto for the other cases).
  AppTag appTag() const { return appTag_; }

  bool operator==(const Chip&) const = default;
  auto operator<=>(const Chip&) const = default;

  // A short debugging text: "recent", "logos", "cat:3", "tag:1".
  std::string debugText() const;

 private:
  Chip(Case kind, Category c, AppTag t) : kind_(kind), category_(c), appTag_(t) {}

  // Unused payloads hold fixed values so that the defaulted comparisons see case and payload.
  Case kind_;
  Category category_;
  AppTag appTag_;
};

}  // namespace qvn

template <>
struct std::hash<qvn::Chip> {
  std::size_t operator()(const qvn::Chip& c) const noexcept {
    return (static_cast<std::size_t>(c.kind()) << 16) |
           (static_cast<std::size_t>(qvn::raw(c.category())) << 8) |
           static_cast<std::size_t>(c.appTag());
  }
};
