#include "platform/Defaults.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/SaveTrouble.h"
#include "platform/StoredFile.h"

namespace qvn {
namespace {

using json = nlohmann::json;

// Larger files are not read: a few keys and the place list take a few kB.
constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
// Values are flat (texts, numbers, byte arrays); anything nested deeper is damage. The limit
// also keeps writing (which recurses per level) well inside the stack.
constexpr int kMaxDepth = 64;

struct Store {
  std::mutex mutex;
  bool loaded = false;
  // The file is there but could not be read (a folder or FIFO in its place, too large, no
  // permission): what it holds is unknown, so it is never replaced. Changes stay in memory.
  bool keepFile = false;
  // Set by keepInMemory(): the file is only ever read.
  bool readOnly = false;
  json values = json::object();
};

Store& store() {
  static Store s;
  return s;
}

// The object the text holds, or nothing when it is no JSON object or is nested too deep.
std::optional<json> parseObject(const std::string& text) {
  bool tooDeep = false;
  json parsed = json::parse(
      text,
      [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth > kMaxDepth) tooDeep = true;
        return !tooDeep;
      },
      /*allow_exceptions=*/false);
  if (tooDeep || !parsed.is_object()) return std::nullopt;
  return parsed;
}

void loadLocked(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.keepFile = false;
  s.values = json::object();
  const std::string file = Defaults::path();
  if (!s.readOnly) {
    AtomicFile::removeLeftovers(file);
    // Settings of an earlier version may lie in a folder others can read.
    const std::string dir = std::filesystem::path(file).parent_path().string();
    if (std::filesystem::is_directory(dir)) AtomicFile::makePrivateFolder(dir);
  }
  StoredFile::Result read = StoredFile::read(file, kMaxBytes);
  switch (read.status) {
    case StoredFile::Status::missing:
      return;
    case StoredFile::Status::ok:
      if (std::optional<json> parsed = parseObject(read.bytes)) {
        s.values = std::move(*parsed);
        return;
      }
      // Damaged: moved aside under a name of its own, and the next change writes a new file.
      // Should the move fail, the file stays as it is.
      s.keepFile = s.readOnly || !StoredFile::keepAside(file);
      return;
    case StoredFile::Status::notRegular:
    case StoredFile::Status::tooLarge:
    case StoredFile::Status::unreadable:
      s.keepFile = true;
      return;
  }
}

void saveLocked(Store& s) {
  if (s.keepFile || s.readOnly) return;
  // Texts are kept as the bytes they were given; a value that is not valid UTF-8 (a path of a
  // volume named in another encoding) is written with replacement characters instead of
  // making the whole file unwritable.
  const std::string file = Defaults::path();
  if (!AtomicFile::write(file, s.values.dump(2, ' ', false, json::error_handler_t::replace)))
    SaveTrouble::reportFile(file);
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

void Defaults::keepInMemory() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.readOnly = true;
}

}  // namespace qvn
