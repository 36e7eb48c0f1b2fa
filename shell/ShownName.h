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

}  // namespace qvn
