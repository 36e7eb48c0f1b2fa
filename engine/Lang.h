#pragma once
// The interface language (English or Arabic) and translation of English texts.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvn {

inline constexpr const char* kLanguageChangedNotification = "QuarvelinLanguageChanged";

class Lang {
 public:
  // The one instance, created on first use from the "lang" user default or the preferred
  // languages. Create and change it on the main loop.
  static Lang& shared();

  bool ar() const { return ar_; }
  // Runs the change step: mirror, save (unless noSave), post "QuarvelinLanguageChanged".
  void setAr(bool value);

  // Plain mirror of ar(), readable from any thread; false until shared() exists.
  static bool isAr() { return isAr_.load(std::memory_order_relaxed); }
  static void setNoSave(bool v) { noSave_.store(v); }
  static bool noSave() { return noSave_.load(); }

  // The English-to-Arabic table (196 entries).
  static const std::unordered_map<std::string, std::string>& map();

  // The language a new instance starts in: the "lang" user default when stored (Arabic exactly
  // when it is "ar"), else Arabic when the first preferred language begins with "ar".
  static bool initialAr();

 private:
  Lang();
  bool ar_ = false;
  static std::atomic<bool> isAr_;
  static std::atomic<bool> noSave_;
};

// The text to show for an English key; each "%@" takes the next argument in order. A key that
// PlatformWords words otherwise shows its row there, in the current language.
std::string tr(std::string_view key, const std::vector<std::string>& args = {});
// Count-dependent text: picks the singular or plural (and Arabic plural forms); "%@" in the
// plural text takes the formatted count.
std::string trn(std::int64_t n, std::string_view singular, std::string_view plural);
// "1 item", "2 items" ... in the interface's language, with its plural forms.
std::string itemCount(std::int64_t n);
// A name the user's data brings (a place, a file) inside a sentence: while Arabic is on, set
// apart to take its own direction (between U+2068 and U+2069), so that a Latin name does not
// pull the words and numbers around it into its order; otherwise as it is.
std::string isolatedName(std::string_view name);
// Text that reads left to right inside a sentence whatever its language: keys ("⌘1",
// "⇧⌘Space"), a pixel size ("800 × 600"). While Arabic is on it is set apart as a left-to-right
// island (between U+2066 and U+2069), so that its parts keep their order among the right-to-left
// words; otherwise it stays as it is.
std::string leftToRight(std::string_view text);
// A count in the user's integer format (their number locale, grouped), ready for "%@".
std::string countText(std::int64_t n);

}  // namespace qvn
