#pragma once
// The fixture of the search model's and the item actions' suites: a small tree of documents
// (three reports, an invoice and a reports folder) and a ModelKit over it, with helpers to read
// the result and to select a row by keyboard.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "tests/support/ModelKit.h"
#include "tests/support/TreeFixture.h"

namespace qvn::test {

class SearchFixture : public ::testing::Test {
 protected:
  using Strings = std::vector<std::string>;

  void SetUp() override {
    Defaults::reload();
    for (const char* key : {"sort", "scope", "roots"}) Defaults::remove(key);
    tree.dir("home");
    tree.file("docs/report-a.pdf", 10, 1000);
    tree.file("docs/report-b.pdf", 20, 2000);
    tree.file("docs/sub/report-notes.docx", 30, 1500);
    tree.file("docs/invoice.pdf", 40, 1200);
    tree.dir("docs/reports", 1100);
  }

  void start(Strings places = {}) {
    if (places.empty()) places = {docs()};
    kit = std::make_unique<ModelKit>(places, tree.path("home"));
    kit->start();
  }

  std::string docs() const { return tree.path("docs"); }
  SearchModel& model() { return *kit->model; }
  ItemActions& actions() { return *kit->actions; }

  // The names of the items of the last result, section after section.
  Strings itemNames() {
    Strings names;
    for (const ResultSection& s : model().result().sections)
      for (const ResultItem& i : s.items) names.push_back(i.name);
    return names;
  }

  // Selects the row with this identifier by keyboard.
  void selectRow(const std::string& id) {
    model().move(-100000);
    for (std::size_t i = 0; i < model().navRows().size() && model().selectedID() != id; ++i) model().move(1);
    ASSERT_EQ(model().selectedID(), id);
  }

  TreeFixture tree;
  std::unique_ptr<ModelKit> kit;
};

}  // namespace qvn::test
