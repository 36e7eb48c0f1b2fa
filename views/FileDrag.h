#pragma once
// Dragging a row out of the panel as the file or folder it stands for: the item's file URL,
// made from the path's bytes as they are (a name that is not valid UTF-8 still names the file).

#include <QPixmap>

#include <memory>
#include <string>

class QMimeData;
class QWidget;

namespace qvn::FileDrag {

// What the drag carries: the file URL of `path` (nothing for an empty path).
std::unique_ptr<QMimeData> data(const std::string& path);
// Runs the drag of `path` from `source` (copy or link) with `picture` under the pointer.
void start(QWidget* source, const std::string& path, const QPixmap& picture);

}  // namespace qvn::FileDrag
