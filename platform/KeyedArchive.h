#pragma once
// Reading keyed archives: property lists whose top-level dictionary holds the archived values
// in its "$objects" array, the root references in "$top", and references between values as
// archive references (PropertyList::Uid) into "$objects". Only reading; references are
// followed one step at a time and checked, so a dangling or circular reference gives nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PropertyList.h"

namespace qvn {

class KeyedArchive {
 public:
  // The archive in `plist`: a dictionary whose "$objects" member is an array. `plist` must
  // outlive the archive.
  static std::optional<KeyedArchive> from(const PropertyList& plist);

  const PropertyList::Array& objects() const { return *objects_; }

  // `value` itself when it is no reference, else the archived value it names (a reference to
  // a reference is followed, at most as many steps as there are objects); nullptr when a
  // reference leads outside "$objects" or in a circle.
  const PropertyList* resolve(const PropertyList& value) const;
  // The resolved member `key` of "$top"; nullptr when missing.
  const PropertyList* top(std::string_view key) const;
  // The resolved member `key` of an archived dictionary (itself resolved first).
  const PropertyList* member(const PropertyList& object, std::string_view key) const;
  // The resolved elements of an archived array or set: its "NS.objects" member, or the value
  // itself when it is a plain array. Elements that do not resolve are left out.
  std::vector<const PropertyList*> elements(const PropertyList& object) const;
  // The "$classname" of an archived object's "$class", or nothing.
  std::optional<std::string> className(const PropertyList& object) const;

  // The bytes of an archived data value: the value itself when it is data, or the "NS.data"
  // member of a dictionary when that is data; nullptr otherwise. References are not followed.
  static const PropertyList::Data* dataOf(const PropertyList& value);

 private:
  explicit KeyedArchive(const PropertyList& root, const PropertyList::Array& objects)
      : root_(&root), objects_(&objects) {}
  const PropertyList* root_;
  const PropertyList::Array* objects_;
};

}  // namespace qvn
