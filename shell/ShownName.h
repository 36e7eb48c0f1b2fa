#pragma once

#include <QString>

#include <string_view>

namespace qvn {

// A file or folder name as the interface shows it. The bidirectional formatting characters it
// holds (marks, embeddings, overrides, isolates) are shown as their abbreviations in angle
// quotes ("report\u202Egnp.exe" is "report‹RLO›gnp.exe", never "reportexe.png"), and the whole
// is isolated (first-strong isolate … pop) so that it takes its own direction from its first
// letter and never reorders the text around it. Invalid UTF-8 shows as U+FFFD.
QString shownName(std::string_view name);

// `text` as an isolate of its own (first-strong isolate … pop): laid out in the direction of its
// first letter whatever surrounds it, so an ellipsis at its start stays at its start.
QString isolated(const QString& text);

}  // namespace qvn
