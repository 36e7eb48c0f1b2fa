#include "platform/Defaults.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace qvn {
namespace {

using json = nlohmann::json;

struct Store {
  std::mutex mutex;
  bool loaded = false;
  // A file that exists but does not parse is never overwritten: changes stay in memory.
  bool damaged = false;
  json values = json::object();
};

Store& store() {
  static Store s;
  return s;
}

void loadLocked(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.damaged = false;
  s.values = json::object();
  std::optional<std::string> text = AtomicFile::read(Defaults::path(), 16u << 20);
  if (!text) return;
  json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    s.values = std::move(parsed);
  } else {
    s.damaged = true;
    AtomicFile::write(Defaults::path() + ".damaged", *text);
  }
}

void saveLocked(Store& s) {
  if (s.damaged) {
    // The damaged file was copied aside when it was read; from now on the new values win.
    s.damaged = false;
  }
  // Texts are kept as the bytes they were given; a value that is not valid UTF-8 (a path of a
  // volume named in another encoding) is written with replacement characters instead of
  // making the whole file unwritable.
  AtomicFile::write(Defaults::path(), s.values.dump(2, ' ', false, json::error_handler_t::replace));
}

template <class F>
auto withValue(const std::string& key, F f) -> decltype(f(json())) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  loadLocked(s);
  auto it = s.values.find(key);
  if (it == s.values.end()) return std::nullopt;
  return f(*it);
}

template <class V>
void setValue(const std::string& key, V&& v) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  loadLocked(s);
  s.values[key] = std::forward<V>(v);
  saveLocked(s);
}

}  // namespace

std::string Defaults::path() { return Paths::configHome() + "/Quarvelin/defaults.json"; }

std::optional<std::string> Defaults::string(const std::string& key) {
  return withValue(key, [](const json& v) -> std::optional<std::string> {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
  });
}

std::optional<bool> Defaults::boolean(const std::string& key) {
  return withValue(key, [](const json& v) -> std::optional<bool> {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return std::nullopt;
  });
}

std::optional<double> Defaults::number(const std::string& key) {
  return withValue(key, [](const json& v) -> std::optional<double> {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
  });
}

std::optional<std::vector<unsigned char>> Defaults::data(const std::string& key) {
  return withValue(key, [](const json& v) -> std::optional<std::vector<unsigned char>> {
    if (!v.is_array()) return std::nullopt;
    std::vector<unsigned char> out;
    for (const json& b : v) {
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return std::nullopt;
      out.push_back(static_cast<unsigned char>(b.get<unsigned>()));
    }
    return out;
  });
}

void Defaults::set(const std::string& key, const std::string& value) { setValue(key, value); }
void Defaults::set(const std::string& key, bool value) { setValue(key, value); }
void Defaults::set(const std::string& key, double value) { setValue(key, value); }
void Defaults::setData(const std::string& key, const std::vector<unsigned char>& value) {
  setValue(key, json(value));
}

void Defaults::remove(const std::string& key) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  loadLocked(s);
  if (s.values.erase(key) > 0) saveLocked(s);
}

void Defaults::reload() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.loaded = false;
}

}  // namespace qvn
