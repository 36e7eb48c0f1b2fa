/*
 * Replaces what the clipboard holds with UTF-8 text; without a clipboard the call does nothing.
 */
#include "shell/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace qvn {

void SystemClipboard::setText(const std::string& text) {
  QClipboard* board = QGuiApplication::clipboard();
  if (!board) return;
  board->clear();
  board->setText(QString::fromStdString(text));
}

}  // namespace qvn
