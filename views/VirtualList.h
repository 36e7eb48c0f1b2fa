#pragma once
// A vertical list that lays out every row by position but builds widgets only for the rows on
// screen, under section headers that stay at the top while their rows scroll under them (the
// next section's header pushes the previous one up). What the list shows is given by a
// subclass: whole-width blocks (a banner, an empty-state message) and sections of rows, each
// row with its identifier and height.
//
// A row keeps its widget while its identifier stays on screen and in the list. A row that
// leaves the screen hands its widget to a row of the same kind coming on screen in the same
// placement (the subclass sets it up for its new entry), or the widget is deleted later, never
// at once: a row's own event handler may be what changed the list.

#include <QScrollArea>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qvn {

class VirtualList : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBottomInset = 8;

  explicit VirtualList(QWidget* parent = nullptr);
  ~VirtualList() override;

  // Identifiers of every row, in order (built or not).
  std::vector<std::string> rowIDs() const;
  std::size_t rowCount() const { return rows_.size(); }
  // The built row widgets (those on screen), in order.
  std::vector<QWidget*> builtRowWidgets() const;
  // The built row with this identifier, or nullptr.
  QWidget* builtRow(const std::string& id) const;
  // Where the row lies in the scrolled content, or an empty rectangle for no such row.
  QRect rowRect(const std::string& id) const;
  // The height of the header that stays at the top (0 without sections).
  int headerHeight() const { return headerHeight_; }
  // Scrolls as little as brings the row whole into view below the header at the top, without
  // animation; an identifier of no row does nothing.
  void scrollToRow(const std::string& id);

 protected:
  // What the subclass describes the content with, top to bottom.
  class Layout {
   public:
    // A widget across the whole width at the current place, `height` high.
    void block(QWidget* widget, int height);
    // A section headed by `header` (a child of content()); the rows that follow belong to it.
    void section(QWidget* header, int height);
    // The next row: `height` high, of a kind the subclass numbers (rows of one kind share
    // widgets).
    void row(int height, int kind = 0);

   private:
    friend class VirtualList;
    explicit Layout(VirtualList& list) : list_(list) {}
    VirtualList& list_;
  };

  // The widget the rows, headers and blocks are children of.
  QWidget* content() const { return content_; }

  // Describes the whole content for this width.
  virtual void describe(Layout& layout, int width) = 0;
  // The identifier of row `index` (unique in the list).
  virtual const std::string& rowID(std::size_t index) const = 0;
  // The widget of row `index` coming on screen: `spare`, a widget of the same kind whose row
  // left (may be nullptr), set up for the row, or a new child of content().
  virtual QWidget* makeRow(std::size_t index, QWidget* spare) = 0;
  // A built row whose identifier stayed after the content was described again: it shows its
  // entry anew.
  virtual void refreshRow(QWidget* row, std::size_t index) = 0;

  // Describes the content again for the current width, then places what is on screen.
  void relayout();

  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Row {
    int y;
    int height;
    int kind;
    int section;  // index into sections_, -1 outside any
  };
  struct Section {
    QWidget* header;
    int top;     // the header's place in the content
    int bottom;  // below the section's last row; -1 while it is being described
    int height;  // the header's
  };

  // Builds the rows on screen, drops the others, keeps the top header in place. With
  // `refresh`, kept rows show their entries anew.
  void placeVisible(bool refresh);
  // The index of the row with this identifier, or rowCount().
  std::size_t indexOf(const std::string& id) const;

  QWidget* content_;
  std::vector<Row> rows_;
  std::vector<Section> sections_;
  std::map<std::string, QWidget*> built_;
  std::map<QWidget*, int> kindOf_;
  int y_ = 0;  // while describing: the place of the next part
  int headerHeight_ = 0;
};

}  // namespace qvn
