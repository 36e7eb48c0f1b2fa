/*
 * Builds, inspects and checks trees of D-Bus values. The factory functions assemble a node from
 * its parts without judging them; wellFormed() later walks the tree and tests it against the
 * signature grammar, which one recursive parser implements for both isSingleType() and nested
 * checks. The typed getters demand an exact type and otherwise return nothing, while the raw
 * accessors beneath them fall back to zero or to a shared empty object when the storage holds
 * another kind. A type code and the stored data are therefore separate facts, and container code
 * checks sizes before it indexes.
 */
#include "platform/DBusValue.h"

namespace qvn {
namespace {

// Gives items() something to refer to when a value holds no vector. The object is never deleted,
// so references to it stay valid even while statics are being destroyed at exit.
const std::vector<DBusValue>& noItems() {
  static const std::vector<DBusValue>* none = new std::vector<DBusValue>;
  return *none;
}

// The length of the complete type at the start of `sig`, or 0 when there is none. Nesting
// deeper than D-Bus allows (32 arrays, 32 structures) counts as none.
std::size_t singleTypeLength(std::string_view sig, int arrays = 0, int structs = 0) {
  if (sig.empty()) return 0;
  char c = sig[0];
  if (DBusValue::isBasic(c) || c == 'v') return 1;
  if (c == 'a') {
    if (arrays >= 32) return 0;
    // A dictionary entry is accepted only here, directly after 'a'; a '{' anywhere else falls
    // through to the final return 0. The key is one basic code at index 2, the value starts at 3,
    // and the entry uses up one array level and one structure level. For "a{sv}" the value length
    // is 1, the brace is found at index 4, and the result is 5.
    if (sig.size() > 1 && sig[1] == '{') {
      if (structs >= 32 || sig.size() < 2 + 1 || !DBusValue::isBasic(sig[2])) return 0;
      std::size_t value = singleTypeLength(sig.substr(3), arrays + 1, structs + 1);
      if (!value || sig.size() <= 3 + value || sig[3 + value] != '}') return 0;
      return 3 + value + 1;
    }
    std::size_t inner = singleTypeLength(sig.substr(1), arrays + 1, structs);
    return inner ? inner + 1 : 0;
  }
  if (c == '(') {
    if (structs >= 32) return 0;
    std::size_t at = 1;
    // Steps over one complete field at a time: in "(is)" `at` goes 1, 2, 3, stops on the
    // parenthesis, and the result is 4.
    while (at < sig.size() && sig[at] != ')') {
      std::size_t field = singleTypeLength(sig.substr(at), arrays, structs + 1);
      if (!field) return 0;
      at += field;
    }
    // The first test catches a missing ')', the second rejects the empty structure "()".
    if (at >= sig.size() || at == 1) return 0;
    return at + 1;
  }
  return 0;
}

}  // namespace

bool DBusValue::isBasic(char code) {
  switch (code) {
    case 'y': case 'b': case 'n': case 'q': case 'i': case 'u': case 'x': case 't': case 'd':
    case 's': case 'o': case 'g':
      return true;
    default:
      return false;
  }
}

// The parser stops after the first complete type, so the length must also cover the whole text:
// "ii" yields 1 of 2 characters and is refused.
bool DBusValue::isSingleType(std::string_view sig) {
  std::size_t n = singleTypeLength(sig);
  return n != 0 && n == sig.size();
}

// Items are not compared with the element signature here; a mismatch shows only in wellFormed().
DBusValue DBusValue::array(std::string elementSignature, std::vector<DBusValue> items) {
  return {Type::array, std::move(items), std::move(elementSignature)};
}

DBusValue DBusValue::strings(const std::vector<std::string>& items) {
  std::vector<DBusValue> values;
  values.reserve(items.size());
  for (const std::string& s : items) values.push_back(string(s));
  return array("s", std::move(values));
}

DBusValue DBusValue::objectPaths(const std::vector<std::string>& items) {
  std::vector<DBusValue> values;
  values.reserve(items.size());
  for (const std::string& s : items) values.push_back(objectPath(s));
  return array("o", std::move(values));
}

DBusValue DBusValue::vardict(std::vector<Entry> entries) {
  std::vector<DBusValue> values;
  values.reserve(entries.size());
  // `entries` is the function's own copy, so its keys and values can be moved out. Order and
  // duplicate keys are kept.
  for (Entry& e : entries) values.push_back(dictEntry(string(std::move(e.first)), variant(std::move(e.second))));
  return array("{sv}", std::move(values));
}

// The pair is filled with push_back because a braced initializer list would copy both subtrees
// instead of moving them.
DBusValue DBusValue::dictEntry(DBusValue key, DBusValue value) {
  std::vector<DBusValue> pair;
  pair.reserve(2);
  pair.push_back(std::move(key));
  pair.push_back(std::move(value));
  return {Type::dictEntry, std::move(pair)};
}

DBusValue DBusValue::structure(std::vector<DBusValue> fields) { return {Type::structure, std::move(fields)}; }

DBusValue DBusValue::variant(DBusValue inner) {
  std::vector<DBusValue> one;
  one.push_back(std::move(inner));
  return {Type::variant, std::move(one)};
}

std::string DBusValue::signature() const {
  switch (type_) {
    case Type::array:
      // Uses the declared element signature rather than the items, so an empty array still has a
      // full type.
      return "a" + elementSignature_;
    case Type::structure: {
      std::string s = "(";
      for (const DBusValue& f : items()) s += f.signature();
      return s + ")";
    }
    case Type::dictEntry: {
      std::string s = "{";
      for (const DBusValue& f : items()) s += f.signature();
      return s + "}";
    }
    // Relies on each remaining enumerator having its D-Bus type code as its numeric value.
    default:
      return std::string(1, static_cast<char>(type_));
  }
}

bool DBusValue::wellFormed() const {
  switch (type_) {
    case Type::array: {
      if (!isSingleType("a" + elementSignature_)) return false;
      // Comparing signatures catches items of the wrong type; the recursion catches faults the
      // signature can't show, such as a variant without content.
      for (const DBusValue& item : items())
        if (item.signature() != elementSignature_ || !item.wellFormed()) return false;
      return true;
    }
    case Type::structure:
      if (items().empty()) return false;
      for (const DBusValue& f : items())
        if (!f.wellFormed()) return false;
      // Fields that pass on their own can still form an invalid whole: a dictionary entry placed
      // directly in a structure gives "({sv})", which the parser refuses, as it does excessive
      // nesting.
      return isSingleType(signature());
    case Type::dictEntry:
      return items().size() == 2 && isBasic(static_cast<char>(items()[0].type())) && items()[0].wellFormed() &&
             items()[1].wellFormed();
    case Type::variant:
      return items().size() == 1 && items()[0].wellFormed();
    case Type::signature:
      return text().empty() || isSingleType(text()) || [&] {
        // A signature value may list several complete types.
        std::string_view rest = text();
        // Peels off one type per round, so "ias" loses "i", then "as", and passes once nothing is
        // left.
        while (!rest.empty()) {
          std::size_t n = singleTypeLength(rest);
          if (!n) return false;
          rest.remove_prefix(n);
        }
        return true;
      }();
    default:
      return true;
  }
}

std::optional<bool> DBusValue::asBool() const {
  if (type_ != Type::boolean) return std::nullopt;
  return unsignedValue() != 0;
}

std::optional<std::uint8_t> DBusValue::asByte() const {
  if (type_ != Type::byte) return std::nullopt;
  return static_cast<std::uint8_t>(unsignedValue());
}

// No conversion between integer widths or signs takes place in these getters: a uint32 holding 5
// gives nothing here.
std::optional<std::int32_t> DBusValue::asInt32() const {
  if (type_ != Type::int32) return std::nullopt;
  return static_cast<std::int32_t>(signedValue());
}

std::optional<std::uint32_t> DBusValue::asUint32() const {
  if (type_ != Type::uint32) return std::nullopt;
  return static_cast<std::uint32_t>(unsignedValue());
}

std::optional<std::int64_t> DBusValue::asInt64() const {
  if (type_ != Type::int64) return std::nullopt;
  return signedValue();
}

std::optional<std::uint64_t> DBusValue::asUint64() const {
  if (type_ != Type::uint64) return std::nullopt;
  return unsignedValue();
}

std::optional<double> DBusValue::asReal() const {
  if (type_ != Type::real) return std::nullopt;
  return realValue();
}

std::optional<std::string> DBusValue::asString() const {
  if (type_ != Type::string && type_ != Type::objectPath && type_ != Type::signature) return std::nullopt;
  return text();
}

// An empty array gives an empty list, which differs from the nothing returned for a wrong type.
// One unsuitable item discards the whole result.
std::optional<std::vector<std::string>> DBusValue::asStrings() const {
  if (type_ != Type::array || (elementSignature_ != "s" && elementSignature_ != "o")) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(items().size());
  for (const DBusValue& item : items()) {
    std::optional<std::string> s = item.asString();
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

// Each value is copied out of its variant, so the result doesn't depend on this object's lifetime.
std::optional<std::vector<DBusValue::Entry>> DBusValue::asVardict() const {
  if (type_ != Type::array || elementSignature_ != "{sv}") return std::nullopt;
  std::vector<Entry> out;
  out.reserve(items().size());
  for (const DBusValue& entry : items()) {
    if (entry.type() != Type::dictEntry || entry.items().size() != 2) return std::nullopt;
    std::optional<std::string> key = entry.items()[0].asString();
    const DBusValue* value = entry.items()[1].inner();
    if (!key || !value) return std::nullopt;
    out.emplace_back(std::move(*key), *value);
  }
  return out;
}

// Also accepts string-keyed dictionaries whose values aren't variants, such as "{ss}"; the
// shortest possible element signature has 4 characters. The first matching key wins and malformed
// entries are skipped. The pointer refers into this tree, so it must not outlive it.
const DBusValue* DBusValue::lookup(std::string_view key) const {
  if (type_ != Type::array || elementSignature_.size() < 4 || elementSignature_[0] != '{' ||
      elementSignature_[1] != 's')
    return nullptr;
  for (const DBusValue& entry : items()) {
    if (entry.type() != Type::dictEntry || entry.items().size() != 2) continue;
    if (entry.items()[0].type() != Type::string || entry.items()[0].text() != key) continue;
    const DBusValue& value = entry.items()[1];
    return value.type() == Type::variant ? value.inner() : &value;
  }
  return nullptr;
}

const std::vector<DBusValue>& DBusValue::items() const {
  if (const auto* v = std::get_if<std::vector<DBusValue>>(&storage_)) return *v;
  return noItems();
}

const DBusValue* DBusValue::inner() const {
  if (type_ != Type::variant || items().size() != 1) return nullptr;
  return &items()[0];
}

// Reads either integer representation; an unsigned value above the signed maximum wraps, so 2^64-1
// becomes -1.
std::int64_t DBusValue::signedValue() const {
  if (const auto* v = std::get_if<std::int64_t>(&storage_)) return *v;
  if (const auto* v = std::get_if<std::uint64_t>(&storage_)) return static_cast<std::int64_t>(*v);
  return 0;
}

std::uint64_t DBusValue::unsignedValue() const {
  if (const auto* v = std::get_if<std::uint64_t>(&storage_)) return *v;
  if (const auto* v = std::get_if<std::int64_t>(&storage_)) return static_cast<std::uint64_t>(*v);
  return 0;
}

double DBusValue::realValue() const {
  if (const auto* v = std::get_if<double>(&storage_)) return *v;
  return 0;
}

const std::string& DBusValue::text() const {
  static const std::string* empty = new std::string;
  if (const auto* v = std::get_if<std::string>(&storage_)) return *v;
  return *empty;
}

// Type and element signature count as well as content: a string and an object path with equal text
// differ, as do empty arrays of "s" and "o". Item order matters too, even in dictionaries, and a
// NaN is unequal to itself.
bool DBusValue::operator==(const DBusValue& other) const {
  return type_ == other.type_ && elementSignature_ == other.elementSignature_ && storage_ == other.storage_;
}

}  // namespace qvn
