#pragma once
// The QApplication of a widget suite, made once on first use (on the offscreen platform the
// suites run with). Its font and style are fixed so that sizes do not depend on the machine,
// and the helpers below give a fixed light or dark palette and what a widget paints alone.

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QWidget>

namespace qvn::test {

inline QApplication& widgetApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qvn-test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    a->setStyle(QStringLiteral("Fusion"));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    a->setFont(f);
    return a;
  }();
  return *app;
}

// A light or a dark palette with a blue accent.
inline QPalette testPalette(bool dark) {
  QPalette p;
  const QColor window = dark ? QColor(38, 38, 40) : QColor(246, 246, 246);
  const QColor text = dark ? QColor(236, 236, 236) : QColor(28, 28, 30);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Base, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::Highlight, QColor(10, 122, 255));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  return p;
}

// What the widget paints, over a transparent ground (no window background), at 2 device
// pixels per pixel.
inline QImage paintedAlone(QWidget& w) {
  QImage img(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(Qt::transparent);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

}  // namespace qvn::test
