#pragma once
// The root of every window's view tree: it builds its content with the factory and builds it
// anew whenever the interface language switches between English and Arabic, so that every text
// is translated again and no state held by the old views survives. Arabic lays the tree out
// right to left with an Arabic locale; English left to right with the user's locale.

#include <QWidget>

#include <functional>

namespace qvn {

class Lang;
class Signals;

class LangRoot final : public QWidget {
  Q_OBJECT

 public:
  // Builds the content; called once now and once after every switch.
  using Factory = std::function<QWidget*()>;
  // `lang` and `observed` must outlive the root.
  LangRoot(Lang& lang, Signals& observed, Factory factory, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // How many times the content has been built.
  int builds() const { return builds_; }

 signals:
  // A new content was put in place of the previous one.
  void rebuilt();

 private:
  void rebuild();

  Lang& lang_;
  Factory factory_;
  QWidget* content_ = nullptr;
  bool builtAr_ = false;
  int builds_ = 0;
};

}  // namespace qvn
