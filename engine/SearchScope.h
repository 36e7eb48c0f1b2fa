#pragma once
// Which places a search covers, and the text it is saved as in the "scope" user default.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/LocationInfo.h"
#include "engine/RootFilter.h"

namespace qvn {

class SearchScope {
 public:
  enum class Case {
    everywhere,    // every place
    thisComputer,       // the places of this computer
    cloud,         // one cloud provider (value: the provider's display name)
    oneDrive,      // one OneDrive account without its shared libraries (value: account folder)
    shared,        // the shared libraries of every OneDrive account
    drive,         // one drive (value: the volume's path)
    servers,       // the connected network places
    fileManagerFolder,  // the folder the file manager shows; narrowed by the search itself
  };

  static SearchScope everywhere() { return SearchScope(Case::everywhere, {}); }
  static SearchScope thisComputer() { return SearchScope(Case::thisComputer, {}); }
  static SearchScope cloud(std::string provider) { return SearchScope(Case::cloud, std::move(provider)); }
  static SearchScope oneDrive(std::string path) { return SearchScope(Case::oneDrive, std::move(path)); }
  static SearchScope shared() { return SearchScope(Case::shared, {}); }
  static SearchScope drive(std::string path) { return SearchScope(Case::drive, std::move(path)); }
  static SearchScope servers() { return SearchScope(Case::servers, {}); }
  static SearchScope fileManagerFolder() { return SearchScope(Case::fileManagerFolder, {}); }

  // Everywhere.
  SearchScope() : SearchScope(Case::everywhere, {}) {}
  // Parses a saved form; never fails. Absent, empty, "all" and any unknown text give
  // everywhere. The file-manager folder scope is never restored (it saves as "all").
  explicit SearchScope(std::optional<std::string_view> saved);

  Case kind() const { return kind_; }
  // The provider of `cloud`, the path of `oneDrive` and `drive`; empty for the other cases.
  const std::string& value() const { return value_; }

  // "all", "mac", "cloud:<provider>", "onedrive:<path>", "shared", "drive:<path>", "servers";
  // the file-manager folder scope saves as "all".
  std::string saved() const;

  // The part of the place `loc` this scope searches, or nullopt when it searches none of it.
  // Does not look at `enabled`.
  std::optional<RootFilter> filter(const LocationInfo& loc) const;

  bool operator==(const SearchScope&) const = default;

 private:
  SearchScope(Case kind, std::string value) : kind_(kind), value_(std::move(value)) {}

  Case kind_;
  std::string value_;
};

}  // namespace qvn

template <>
struct std::hash<qvn::SearchScope> {
  std::size_t operator()(const qvn::SearchScope& s) const noexcept {
    return std::hash<std::string>{}(s.value()) * 31 + static_cast<std::size_t>(s.kind());
  }
};
