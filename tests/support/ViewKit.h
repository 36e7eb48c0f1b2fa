#pragma once
// A search model over a real store and history (ModelKit) for the widget suites, with the
// application made, the interface in English, the language never saved and the scope and sort
// defaults cleared. Also walks a widget tree for the texts it shows.

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "platform/Defaults.h"
#include "tests/support/ModelKit.h"
#include "tests/support/TreeFixture.h"
#include "tests/support/WidgetApp.h"

namespace qvn::test {

class ViewKit {
 public:
  ViewKit() {
    widgetApp();
    Defaults::reload();
    for (const char* key : {"sort", "scope", "roots"}) Defaults::remove(key);
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    tree.file("docs/report.pdf", 10, 1000);
    tree.file("docs/notes.txt", 10, 1000);
    tree.dir("home");
    kit = std::make_unique<ModelKit>(std::vector<std::string>{tree.path("docs")}, tree.path("home"));
    kit->start();
  }

  ~ViewKit() {
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
  }

  SearchModel& model() { return *kit->model; }
  Signals& observed() { return *kit->hub; }

  TreeFixture tree;
  std::unique_ptr<ModelKit> kit;
};

// Every text a person can see or hover in the tree under `root` (visible widgets only): labels,
// button texts, field texts and placeholders, tool tips, and the texts of buttons' menus.
inline std::vector<QString> shownTexts(const QWidget* root) {
  std::vector<QString> out;
  auto add = [&out](const QString& s) {
    if (!s.isEmpty()) out.push_back(s);
  };
  auto visit = [&](const QWidget* w) {
    if (!w->isVisibleTo(root) && w != root) return;
    add(w->toolTip());
    if (auto* l = qobject_cast<const QLabel*>(w)) add(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) add(b->text());
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
      add(e->text());
      add(e->placeholderText());
    }
    if (auto* t = qobject_cast<const QToolButton*>(w); t && t->menu())
      for (const QAction* a : t->menu()->actions()) {
        add(a->text());
        add(a->toolTip() == a->text() ? QString() : a->toolTip());
      }
  };
  visit(root);
  for (const QWidget* w : root->findChildren<QWidget*>()) visit(w);
  return out;
}

// The runs of two or more Latin letters in `text`.
inline std::vector<QString> latinWords(const QString& text) {
  std::vector<QString> words;
  QString run;
  auto flush = [&] {
    if (run.size() >= 2) words.push_back(run);
    run.clear();
  };
  for (QChar c : text) {
    bool latin = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    if (latin) run += c;
    else flush();
  }
  flush();
  return words;
}

}  // namespace qvn::test
