#pragma once
// One place of the settings' list "Search these places": its on/off switch, a symbol for its
// kind (in the accent colour while connected), its name over a one-line detail (count or state,
// reachability, last scan, path; cut in the middle), a spinner while it is scanned, and for a
// folder the user added a button that removes it at once. The row draws one LocationInfo; its
// actions go to the index store, which republishes the rows.

#include <QString>
#include <QWidget>

#include <string>

#include "engine/LocationInfo.h"

class QCheckBox;
class QToolButton;

namespace qvn {

class IndexStore;
class Spinner;
class SymbolView;

class LocationRow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 44;

  LocationRow(IndexStore& store, LocationInfo loc, QWidget* parent = nullptr);

  const LocationInfo& loc() const { return loc_; }
  void setLoc(LocationInfo loc);

  // The symbol of a place: the first rule that holds of home, an application folder (a path
  // ending in "Applications"), a network place, a place under a volume container, a place
  // with "/Library/" in its path, else a plain folder.
  static QString iconName(const LocationInfo& loc, const std::string& home);
  // The detail line: the count (or the running count while scanned, or "Off"), "not
  // connected", when it was scanned (relative to `now`), and the path, joined by " · ". With
  // `isolatePath` the path is set apart as left-to-right text, for a right-to-left line.
  static std::string detail(const LocationInfo& loc, double now, bool isolatePath = false);

  QString iconName() const;
  QString detailText() const;
  QCheckBox* toggle() const { return toggle_; }
  Spinner* spinner() const { return spinner_; }
  // Null for a discovered place.
  QToolButton* removeButton() const { return remove_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();

  IndexStore& store_;
  LocationInfo loc_;
  QCheckBox* toggle_ = nullptr;
  SymbolView* icon_ = nullptr;
  QWidget* textArea_ = nullptr;
  Spinner* spinner_ = nullptr;
  QToolButton* remove_ = nullptr;
};

}  // namespace qvn
