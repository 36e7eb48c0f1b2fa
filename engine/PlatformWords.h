#pragma once
// What this platform shows in place of the texts whose words or keys only mean something on
// the desktop the interface was first written for. The text table keeps those texts as its
// keys (code looks texts up by them); tr() shows the row of this table instead, in English or
// in Arabic. Keys are written as Linux users read them: Ctrl for ⌘, Alt for ⌥, Super for ⌃,
// Shift for ⇧, joined with "+" ("Shift+Ctrl+Space").

#include <span>
#include <string>
#include <string_view>

namespace qvn {

struct PlatformWords {
  struct Row {
    const char* key;      // the text table's key
    const char* english;  // what is shown in English
    const char* arabic;   // what is shown in Arabic
  };
  // Every row. The storage is static.
  static std::span<const Row> rows();
  // The row for a key; nothing when the key is shown as it is.
  static const Row* find(std::string_view key);

  // Keys of the text table whose views are not built on this platform (the file manager's
  // toolbar button: no Linux file manager takes a program into its toolbar).
  static std::span<const char* const> leftOut();

  // Keys written with the modifier glyphs, as on a key cap, in the words of this platform:
  // "⇧⌘Space" is "Shift+Ctrl+Space", "⌘Y" is "Ctrl+Y", "⌃⌥Space" is "Super+Alt+Space". The
  // Return key "↩" is the cap "↵", after its modifiers and a space ("⌘↩" is "Ctrl ↵"); "⇥" is
  // "Tab". Text without glyphs comes back as it is.
  static std::string keys(std::string_view glyphs);
};

}  // namespace qvn
