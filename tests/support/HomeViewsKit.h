#pragma once
// What the suites of the home list, the footer and the preview share: the application object
// (WidgetApp.h), folders made inside the test's home (the folder history keeps no system
// folder, and a temporary folder outside home is one), the interface language for one test,
// and the texts of the interface checked for English left in Arabic.

#include <QApplication>
#include <QRegularExpression>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "engine/PlatformWords.h"
#include "platform/Notify.h"
#include "tests/support/WidgetApp.h"

namespace qvn::test {

// A fresh folder inside $HOME, removed at the end.
class HomeFolder {
 public:
  HomeFolder() {
    std::string tmpl = (std::filesystem::path(std::getenv("HOME")) / "views-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) root_ = made;
  }
  ~HomeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  HomeFolder(const HomeFolder&) = delete;
  HomeFolder& operator=(const HomeFolder&) = delete;

  const std::string& root() const { return root_; }
  // root() + "/" + rel, made as a folder (with its parents).
  std::string dir(const std::string& rel) const {
    std::string path = root_ + "/" + rel;
    std::filesystem::create_directories(path);
    return path;
  }
  // root() + "/" + rel, not made.
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_;
};

// The interface in Arabic while alive; English again afterwards.
class ArabicOn {
 public:
  ArabicOn() {
    Lang::setNoSave(true);
    Lang::shared().setAr(true);
  }
  ~ArabicOn() { Lang::shared().setAr(false); }
  ArabicOn(const ArabicOn&) = delete;
  ArabicOn& operator=(const ArabicOn&) = delete;
};

// Words in Latin letters that the Arabic texts themselves keep (product and other proper names).
inline const std::set<QString>& latinWordsOfTheArabicTable() {
  static const std::set<QString> words = [] {
    std::set<QString> found;
    static const QRegularExpression latin("[A-Za-z]{2,}");
    auto add = [&](const std::string& arabic) {
      auto it = latin.globalMatch(QString::fromStdString(arabic));
      while (it.hasNext()) found.insert(it.next().captured());
    };
    for (const auto& [english, arabic] : Lang::map()) add(arabic);
    for (const PlatformWords::Row& row : PlatformWords::rows()) add(row.arabic);
    return found;
  }();
  return words;
}

// The Latin words of `text` an Arabic interface should not show: those no Arabic text keeps.
inline std::vector<QString> englishLeftIn(const QString& text) {
  static const QRegularExpression latin("[A-Za-z]{2,}");
  std::vector<QString> left;
  auto it = latin.globalMatch(text);
  while (it.hasNext()) {
    QString word = it.next().captured();
    if (!latinWordsOfTheArabicTable().count(word)) left.push_back(word);
  }
  return left;
}

}  // namespace qvn::test
