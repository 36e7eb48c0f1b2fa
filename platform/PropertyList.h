#pragma once
// Property lists as other programs write them: a value tree (dictionary, array, string, data,
// integer, real, boolean, date, archive reference) read from the XML form or the binary
// "bplist00" form. The bytes come from outside, so every length, offset and reference is checked
// against the data; damaged input gives no value, never a crash or an unbounded allocation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qvn {

class PropertyList {
 public:
  enum class Type { dict, array, string, data, integer, real, boolean, date, uid };

  using Array = std::vector<PropertyList>;
  // Keys in file order; a key given twice keeps its last value at its first place.
  using Dict = std::vector<std::pair<std::string, PropertyList>>;
  using Data = std::vector<std::uint8_t>;
  struct Date {
    double seconds = 0;  // since 2001-01-01 00:00:00 UTC
    bool operator==(const Date&) const = default;
  };
  struct Uid {
    std::uint64_t index = 0;  // an index into a keyed archive's "$objects"
    bool operator==(const Uid&) const = default;
  };

  PropertyList() : value_(std::string()) {}
  PropertyList(Dict v) : value_(std::move(v)) {}
  PropertyList(Array v) : value_(std::move(v)) {}
  PropertyList(std::string v) : value_(std::move(v)) {}
  PropertyList(const char* v) : value_(std::string(v)) {}
  PropertyList(Data v) : value_(std::move(v)) {}
  PropertyList(std::int64_t v) : value_(v) {}
  PropertyList(int v) : value_(static_cast<std::int64_t>(v)) {}
  PropertyList(double v) : value_(v) {}
  PropertyList(bool v) : value_(v) {}
  PropertyList(Date v) : value_(v) {}
  PropertyList(Uid v) : value_(v) {}

  Type type() const { return static_cast<Type>(value_.index()); }

  // Each returns nullptr when the value is of another type.
  const Dict* dict() const { return std::get_if<Dict>(&value_); }
  const Array* array() const { return std::get_if<Array>(&value_); }
  const std::string* string() const { return std::get_if<std::string>(&value_); }
  const Data* data() const { return std::get_if<Data>(&value_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
  const double* real() const { return std::get_if<double>(&value_); }
  const bool* boolean() const { return std::get_if<bool>(&value_); }
  const Date* date() const { return std::get_if<Date>(&value_); }
  const Uid* uid() const { return std::get_if<Uid>(&value_); }

  // The member `key` of a dictionary; nullptr when this is no dictionary or has no such key.
  const PropertyList* get(std::string_view key) const;

  bool operator==(const PropertyList& other) const { return value_ == other.value_; }

  // Either form, told apart by the "bplist00" header.
  static std::optional<PropertyList> parse(std::string_view bytes);
  static std::optional<PropertyList> parseXml(std::string_view text);
  static std::optional<PropertyList> parseBinary(std::string_view bytes);
  // The file at `path` parsed; nothing when it cannot be read, is no regular file (never
  // read), is larger than `maxBytes` (never read), or does not parse.
  static std::optional<PropertyList> readFile(const std::string& path,
                                              std::size_t maxBytes = std::size_t(64) << 20);

  // Nesting deeper than this is refused.
  static constexpr int kMaxDepth = 256;

 private:
  std::variant<Dict, Array, std::string, Data, std::int64_t, double, bool, Date, Uid> value_;
};

}  // namespace qvn
