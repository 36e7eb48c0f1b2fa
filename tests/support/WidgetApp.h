#pragma once
// The QApplication of a widget suite, made once on first use (on the offscreen platform the
// suites run with). Its font and style are fixed so that sizes do not depend on the machine.

#include <QApplication>
#include <QFont>

namespace qvn::test {

inline QApplication& widgetApp() {
  static QApplication* app = [] {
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

}  // namespace qvn::test
