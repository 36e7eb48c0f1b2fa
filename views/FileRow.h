#pragma once
// What the rows standing for one file or folder share (the home list's folder rows and the
// result rows): the hover flag, a Box the row owns (a new one, false, for each item the row
// comes to show); a press of the left button that selects the row at once (so the first click
// of a double click already selects); a double click that opens; and a drag, once the pointer
// has moved far enough with the button down, that carries the item out as its file URL.

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "views/Box.h"

namespace qvn {

class FileRow : public QWidget {
  Q_OBJECT

 public:
  explicit FileRow(QWidget* parent = nullptr);
  ~FileRow() override;

  bool hovered() const { return hover_->value(); }
  Box<bool>& hover() { return *hover_; }

 protected:
  // A new item: a new hover flag, and a press in progress is forgotten.
  void newIdentity();

  // The row was pressed with the left button: select it.
  virtual void select() = 0;
  // The row was double-clicked with the left button.
  virtual void open() = 0;
  // The path a drag carries and the picture under the pointer.
  virtual std::string dragPath() const = 0;
  virtual QPixmap dragPicture() const = 0;

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<Box<bool>> hover_;
  std::optional<QPoint> pressAt_;
};

}  // namespace qvn
