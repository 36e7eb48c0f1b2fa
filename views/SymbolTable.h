#pragma once
// The symbol names the interface draws, each with the freedesktop icon-theme name that stands
// for it (empty when none is faithful enough). Every name also has, or falls back to, an SVG of
// our own under ":/symbols/<name>.svg" when the theme lacks the icon.

#include <QString>

#include <span>

namespace qvn {

struct SymbolEntry {
  const char* name;   // the design's symbol name, e.g. "folder.fill"
  const char* theme;  // e.g. "folder-symbolic"; "" when only our own SVG draws it
  // Points along the line of reading (arrows): drawn mirrored right to left.
  bool directional = false;
};

// Whether `name` is drawn mirrored right to left.
bool isDirectional(const QString& name);

std::span<const SymbolEntry> symbolTable();

// The resource path of our own SVG for `name` (empty when there is none).
QString ownSymbolPath(const QString& name);

}  // namespace qvn
