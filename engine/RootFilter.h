#pragma once
// Which top-level folders of a place a search visits, by the names of the entries directly
// inside the place's folder. No filter at all (an empty optional) means the place is not searched.

#include <set>
#include <string>
#include <utility>

namespace qvn {

class RootFilter {
 public:
  enum class Case {
    only,    // only the top-level entries with these names (and what lies below them)
    except,  // the whole place but the top-level entries with these names
    all,     // the whole place
  };

  static RootFilter only(std::set<std::string> names) { return {Case::only, std::move(names)}; }
  static RootFilter except(std::set<std::string> names) {
    return {Case::except, std::move(names)};
  }
  static RootFilter all() { return {Case::all, {}}; }

  Case kind() const { return kind_; }
  // The names of `only` and `except`; empty for `all`.
  const std::set<std::string>& names() const { return names_; }

  bool operator==(const RootFilter&) const = default;

 private:
  RootFilter(Case kind, std::set<std::string> names) : kind_(kind), names_(std::move(names)) {}

  Case kind_;
  std::set<std::string> names_;
};

}  // namespace qvn
