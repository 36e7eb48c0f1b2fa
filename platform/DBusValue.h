#pragma once
// One value of a D-Bus message body, typed as the wire format types it: the basic types,
// arrays (with their element signature, so an empty array keeps its type), dictionary entries,
// structures and variants. DBusClient writes these into messages and reads message bodies back
// into them through sd-bus; nothing is ever formatted or parsed as text.
//
// The readers (asString, asStrings, asVardict, ...) answer nothing when the value is not of
// the type asked for, so a peer that answers with the wrong type is a plain failure value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qvn {

class DBusValue {
 public:
  // The type codes of the D-Bus signature; a dictionary entry is "{kv}", a structure "(…)".
  enum class Type : char {
    byte = 'y',
    boolean = 'b',
    int16 = 'n',
    uint16 = 'q',
    int32 = 'i',
    uint32 = 'u',
    int64 = 'x',
    uint64 = 't',
    real = 'd',
    string = 's',
    objectPath = 'o',
    signature = 'g',
    array = 'a',
    structure = 'r',
    variant = 'v',
    dictEntry = 'e',
  };

  // A pair of a{sv}: the key and the value the variant holds.
  using Entry = std::pair<std::string, DBusValue>;

  DBusValue() : DBusValue(Type::string, std::string()) {}

  static DBusValue byte(std::uint8_t v) { return {Type::byte, std::uint64_t(v)}; }
  static DBusValue boolean(bool v) { return {Type::boolean, std::uint64_t(v)}; }
  static DBusValue int16(std::int16_t v) { return {Type::int16, std::int64_t(v)}; }
  static DBusValue uint16(std::uint16_t v) { return {Type::uint16, std::uint64_t(v)}; }
  static DBusValue int32(std::int32_t v) { return {Type::int32, std::int64_t(v)}; }
  static DBusValue uint32(std::uint32_t v) { return {Type::uint32, std::uint64_t(v)}; }
  static DBusValue int64(std::int64_t v) { return {Type::int64, v}; }
  static DBusValue uint64(std::uint64_t v) { return {Type::uint64, v}; }
  static DBusValue real(double v) { return {Type::real, v}; }
  static DBusValue string(std::string v) { return {Type::string, std::move(v)}; }
  static DBusValue objectPath(std::string v) { return {Type::objectPath, std::move(v)}; }
  static DBusValue signature(std::string v) { return {Type::signature, std::move(v)}; }
  // An array whose elements all have the single complete type `elementSignature` ("s",
  // "{sv}", "(sa{sv})", ...). Elements of another type make the value unwritable.
  static DBusValue array(std::string elementSignature, std::vector<DBusValue> items);
  // "as"
  static DBusValue strings(const std::vector<std::string>& items);
  // "ao"
  static DBusValue objectPaths(const std::vector<std::string>& items);
  // "a{sv}": each value is wrapped in a variant.
  static DBusValue vardict(std::vector<Entry> entries);
  static DBusValue dictEntry(DBusValue key, DBusValue value);
  static DBusValue structure(std::vector<DBusValue> fields);
  static DBusValue variant(DBusValue inner);

  Type type() const { return type_; }
  // The value's complete single type, e.g. "s", "as", "a{sv}", "(sa{sv})", "v".
  std::string signature() const;
  // Whether every array's elements have the array's element signature, every dictionary
  // entry has a basic key, and every signature text is one complete type.
  bool wellFormed() const;

  // Typed reads; nothing when the value is of another type.
  std::optional<bool> asBool() const;
  std::optional<std::uint8_t> asByte() const;
  std::optional<std::int32_t> asInt32() const;
  std::optional<std::uint32_t> asUint32() const;
  std::optional<std::int64_t> asInt64() const;
  std::optional<std::uint64_t> asUint64() const;
  std::optional<double> asReal() const;
  // The text of a string, an object path or a signature.
  std::optional<std::string> asString() const;
  // The elements of an "as" (or "ao").
  std::optional<std::vector<std::string>> asStrings() const;
  // The entries of an "a{sv}", each value taken out of its variant.
  std::optional<std::vector<Entry>> asVardict() const;
  // The value under `key` of an "a{sv}" (taken out of its variant), or of any dictionary with
  // string keys; nullptr when there is none.
  const DBusValue* lookup(std::string_view key) const;

  // The elements of an array, the fields of a structure, the key and value of a dictionary
  // entry, or the one value of a variant; empty for a basic value.
  const std::vector<DBusValue>& items() const;
  // The value a variant holds, or nullptr.
  const DBusValue* inner() const;
  // The element signature of an array ("" for other values).
  const std::string& elementSignature() const { return elementSignature_; }

  // Basic values as stored (used by the writer).
  std::int64_t signedValue() const;
  std::uint64_t unsignedValue() const;
  double realValue() const;
  const std::string& text() const;

  bool operator==(const DBusValue& other) const;

  // Whether `code` is the type code of a basic type (the only ones a dictionary key may have).
  static bool isBasic(char code);
  // Whether `sig` is exactly one complete type.
  static bool isSingleType(std::string_view sig);

 private:
  using Storage = std::variant<std::int64_t, std::uint64_t, double, std::string, std::vector<DBusValue>>;
  DBusValue(Type type, Storage storage, std::string elementSignature = {})
      : type_(type), storage_(std::move(storage)), elementSignature_(std::move(elementSignature)) {}

  Type type_;
  Storage storage_;
  std::string elementSignature_;
};

}  // namespace qvn
