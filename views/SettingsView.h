#pragma once
// The content of the settings window: a form of four sections. Shortcuts: ⌘F over the file
// manager (where it can work), the main hot key with the conflict label while it is not
// registered. (No Linux file manager takes a program into its toolbar, so there is no section
// about one.) Recent and frequent folders: the history switch and Clear History. The searched
// places: one LocationRow each, Add Folder… (the folder chooser, whose refusals show in orange)
// and Rebuild Index with the total count. General: the language, opening at login (only for an
// installed copy), the privacy caption and the version line.
//
// The view makes its own SettingsState; LangRoot builds a new view, and so a new state, at each
// language switch. Only changes the user makes here are stored: the values shown at first are
// read, never written back.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/SettingsState.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qvn {

class Lang;
class LocationRow;

class SettingsView final : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for one folder; its path (the file system's bytes), or nothing when the user
  // cancelled. `parent` is the view, for placing and mirroring the dialog.
  using FolderChooser = std::function<std::optional<std::string>(QWidget* parent)>;

  static constexpr int kMinWidth = 560;
  static constexpr int kMinHeight = 560;

  // `chooser` empty: chooseFolder().
  SettingsView(SettingsState::Services services, Lang& lang, FolderChooser chooser = {}, QWidget* parent = nullptr);

  // The desktop's folder chooser: one folder, confirmed by "Search This Folder".
  static std::optional<std::string> chooseFolder(QWidget* parent);

  // Runs the folder chooser and hands its folder to the state.
  void addFolder();

  SettingsState& state() const { return *state_; }
  QCheckBox* commandFSwitch() const { return commandF_; }
  QComboBox* hotkeyPicker() const { return hotkey_; }
  // The conflict row (symbol and text) and its text.
  QWidget* conflictRow() const { return conflictRow_; }
  QLabel* conflictLabel() const { return conflictLabel_; }
  QCheckBox* historySwitch() const { return history_; }
  // Null where the file manager has no automation settings.
  QPushButton* automationButton() const { return automation_; }
  QPushButton* clearHistoryButton() const { return clearHistory_; }
  const std::vector<LocationRow*>& rows() const { return rows_; }
  QPushButton* addFolderButton() const { return addFolder_; }
  QPushButton* rebuildButton() const { return rebuild_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* messageLabel() const { return message_; }
  QComboBox* languagePicker() const { return language_; }
  QCheckBox* loginSwitch() const { return login_; }
  QLabel* versionLabel() const { return version_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void buildShortcuts(QVBoxLayout* page);
  void buildHistory(QVBoxLayout* page);
  void buildPlaces(QVBoxLayout* page);
  void buildGeneral(QVBoxLayout* page);
  void syncRows();
  void syncState();
  void applyColors();

  Lang& lang_;
  FolderChooser chooser_;
  SettingsState* state_ = nullptr;

  QCheckBox* commandF_ = nullptr;
  QComboBox* hotkey_ = nullptr;
  QWidget* conflictRow_ = nullptr;
  QLabel* conflictLabel_ = nullptr;
  QCheckBox* history_ = nullptr;
  QPushButton* automation_ = nullptr;
  QPushButton* clearHistory_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<LocationRow*> rows_;
  QPushButton* addFolder_ = nullptr;
  QPushButton* rebuild_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* message_ = nullptr;
  QComboBox* language_ = nullptr;
  QCheckBox* login_ = nullptr;
  QLabel* version_ = nullptr;
  // Texts in the secondary style and in orange, coloured again when the palette changes.
  std::vector<QLabel*> captions_;
  std::vector<QLabel*> warnings_;
};

}  // namespace qvn
