/*
 * Turns a symbol name into a picture, from the icon theme where the table names a usable icon,
 * otherwise from an SVG in the resources. Both entry points, symbolIcon and symbolPixmap, get a
 * SymbolEngine from makeEngine, which does the one-time resource and theme set-up before it
 * chooses the source. The icon takes its colours from the palette each time it is drawn, while the
 * pixmap is filled with the caller's colour. Each keeps its results, the icons in a hash of its
 * own and the pixmaps in Qt's cache.
 */
#include "views/Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <array>
#include <memory>

#include "views/SymbolPixmap.h"
#include "views/SymbolTable.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// qvn would be looked up under the wrong name.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace qvn {
namespace {

// The theme our own table was checked against; used when the desktop's theme lacks a name.
constexpr const char* kFallbackTheme = "Adwaita";
// The SVG drawn for a name that has neither a usable theme icon nor an SVG of its own.
constexpr const char* kUnknownSymbol = "unknown";

// A theme name only where the theme's drawing shows the same thing (Adwaita's hard disk, server,
// film and archive icons are other objects, its folder is not filled): otherwise our own.
constexpr std::array kTable = {
    SymbolEntry{"magnifyingglass", "edit-find-symbolic"},
    SymbolEntry{"sparkle.magnifyingglass", ""},
    SymbolEntry{"doc.text.magnifyingglass", ""},
    SymbolEntry{"text.magnifyingglass", ""},
    SymbolEntry{"folder", "folder-symbolic"},
    SymbolEntry{"folder.fill", ""},
    SymbolEntry{"folder.badge.plus", "folder-new-symbolic"},
    SymbolEntry{"questionmark.folder", ""},
    SymbolEntry{"house", "user-home-symbolic"},
    SymbolEntry{"desktopcomputer", "computer-symbolic"},
    SymbolEntry{"externaldrive", ""},
    SymbolEntry{"externaldrive.badge.xmark", ""},
    SymbolEntry{"server.rack", ""},
    SymbolEntry{"cloud", ""},
    SymbolEntry{"icloud", ""},
    SymbolEntry{"globe", ""},
    SymbolEntry{"person.2", ""},
    SymbolEntry{"person.3", ""},
    SymbolEntry{"clock", ""},
    SymbolEntry{"clock.fill", ""},
    SymbolEntry{"clock.arrow.circlepath", "", true},
    SymbolEntry{"gearshape", "emblem-system-symbolic"},
    SymbolEntry{"checkmark", "object-select-symbolic"},
    SymbolEntry{"checkmark.circle", ""},
    SymbolEntry{"checkmark.circle.fill", ""},
    SymbolEntry{"arrow.up.arrow.down", "", true},
    SymbolEntry{"arrow.left.arrow.right", "", true},
    SymbolEntry{"pin.fill", ""},
    SymbolEntry{"chart.bar.fill", ""},
    SymbolEntry{"square.grid.2x2", ""},
    SymbolEntry{"line.3.horizontal.decrease.circle", ""},
    SymbolEntry{"line.3.horizontal.decrease.circle.fill", ""},
    SymbolEntry{"exclamationmark.triangle", ""},
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    SymbolEntry{"doc.on.doc", "edit-copy-symbolic"},
    SymbolEntry{"minus.circle", ""},
    SymbolEntry{"command", ""},
    SymbolEntry{"app.badge", ""},
    SymbolEntry{"seal.fill", ""},
    SymbolEntry{"pencil.and.outline", "document-edit-symbolic"},
    SymbolEntry{"cube", ""},
    SymbolEntry{"message", ""},
    SymbolEntry{"eye.slash", "view-conceal-symbolic"},
    SymbolEntry{"envelope", "mail-unread-symbolic"},
    // The kinds of files.
    SymbolEntry{"doc", "text-x-generic-symbolic"},
    SymbolEntry{"doc.text", ""},
    SymbolEntry{"doc.richtext", "x-office-document-symbolic"},
    SymbolEntry{"tablecells", ""},
    SymbolEntry{"rectangle.on.rectangle", ""},
    SymbolEntry{"photo", "image-x-generic-symbolic"},
    SymbolEntry{"film", ""},
    SymbolEntry{"waveform", ""},
    SymbolEntry{"textformat", "font-x-generic-symbolic"},
    SymbolEntry{"archivebox", ""},
    SymbolEntry{"paintpalette", "applications-graphics-symbolic"},
    SymbolEntry{"scribble", ""},
    SymbolEntry{"book", ""},
    SymbolEntry{"book.closed", ""},
    SymbolEntry{"chevron.left.forwardslash.chevron.right", ""},
};

// Draws a monochrome source (a theme icon or one of our SVGs) in one colour: the palette's text
// colour, dimmed when disabled, the highlighted-text colour when selected. The palette is read
// at drawing time, so a change of appearance shows at the next paint.
class SymbolEngine final : public QIconEngine {
 public:
  SymbolEngine(QIcon themed, QString svgPath, bool mirrored)
      : themed_(std::move(themed)), svgPath_(std::move(svgPath)), mirrored_(mirrored) {}

  // QIcon clones its engine when a shared icon is detached, so the copy must carry all three
  // fields.
  QIconEngine* clone() const override { return new SymbolEngine(themed_, svgPath_, mirrored_); }
  QString key() const override { return QStringLiteral("qvn-symbol"); }

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The drawing is made at the resolution of the device painted on, so it stays sharp on a
    // scaled screen.
    qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = scaledPixmap(rect.size(), mode, state, dpr);
    p->drawPixmap(rect, pm);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // With a scale of 1 the size asked for is also the size in device pixels.
    return scaledPixmap(size, mode, state, 1.0);
  }

  // The state is ignored, so an icon looks the same on and off; the mode only picks the colour.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    return render(size, colorFor(mode), scale);
  }

  // Both sources are scaled to whatever is asked, so there is no nearest available size to report.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  bool isNull() override { return false; }

  // The shape at `size` (device-independent) filled with `color`.
  QPixmap render(const QSize& size, const QColor& color, qreal scale) const {
    // Rounded to whole device pixels: 16 at a scale of 1.25 gives 20, and 15 at 1.5 gives 22.5,
    // hence 23. An empty size ends in a null pixmap, before a painter is opened on an empty image.
    QSize device = (QSizeF(size) * scale).toSize();
    if (device.isEmpty()) return QPixmap();
    QImage img(device, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      // The painter lives in its own block because it must have finished with the image before the
      // image is moved into the pixmap below.
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      if (mirrored_) {
        // Scaling by -1 alone would flip the drawing out of the image to the left; moving the
        // origin to the right edge first brings it back, so x becomes width - x.
        p.translate(device.width(), 0);
        p.scale(-1, 1);
      }
      if (!themed_.isNull()) {
        QPixmap src = themed_.pixmap(device);
        // The theme may hand back a smaller picture than asked for. It is enlarged to fit and
        // centred: a 16 by 16 source fills a 40 by 40 image.
        QSize fitted = src.size().scaled(device, Qt::KeepAspectRatio);
        QRect target(QPoint((device.width() - fitted.width()) / 2, (device.height() - fitted.height()) / 2), fitted);
        p.drawPixmap(target, src);
      } else {
        QSvgRenderer svg(svgPath_);
        // An SVG without a default size is taken to have the shape of the target. Otherwise its
        // proportions are kept: one of 20 by 10 in a 40 by 40 image is drawn 40 by 20, starting 10
        // pixels down.
        QSizeF natural = svg.defaultSize().isEmpty() ? QSizeF(device) : QSizeF(svg.defaultSize());
        QSizeF fitted = natural.scaled(QSizeF(device), Qt::KeepAspectRatio);
        svg.render(&p, QRectF(QPointF((device.width() - fitted.width()) / 2, (device.height() - fitted.height()) / 2),
                              fitted));
      }
      p.resetTransform();
      // SourceIn keeps the alpha already drawn and replaces the colour, so transparent pixels stay
      // transparent and soft edges stay soft. The fill must therefore come after the shape.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(img.rect(), color);
    }
    QPixmap out = QPixmap::fromImage(std::move(img));
    // Tells Qt that the pixels are device pixels: a size of 16 at a scale of 2 holds 32 by 32 of
    // them and still takes up 16 in a layout.
    out.setDevicePixelRatio(scale);
    return out;
  }

 private:
  // The Active group is read for every mode, so the colour does not depend on the palette's
  // inactive or disabled groups. Disabled is the text colour at 35 % of its own alpha.
  static QColor colorFor(QIcon::Mode mode) {
    QPalette pal = QGuiApplication::palette();
    switch (mode) {
      case QIcon::Selected: return pal.color(QPalette::Active, QPalette::HighlightedText);
      case QIcon::Disabled: {
        QColor c = pal.color(QPalette::Active, QPalette::WindowText);
        c.setAlphaF(c.alphaF() * 0.35f);
        return c;
      }
      default: return pal.color(QPalette::Active, QPalette::WindowText);
    }
  }

  // A null themed_ means that svgPath_ is drawn; makeEngine fills only one of the two.
  QIcon themed_;
  QString svgPath_;
  bool mirrored_;
};

// The static's initialiser runs on the first call only, so this can be called ahead of any lookup
// at no cost. A theme set later is not examined again here.
void ensureSetUp() {
  static const bool done = [] {
    initSymbolResources();
    // Without a desktop theme (no platform theme, or only the bare "hicolor" one) the theme
    // the table was made against stands in; a desktop theme stays and this one backs it.
    // Some platforms (the offscreen one among them) search only Qt's own resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
      QString icons = dir + QStringLiteral("/icons");
      // Appended behind the paths Qt already has, which keep their precedence, and only when not
      // listed yet.
      if (!paths.contains(icons)) paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    QString desktop = QIcon::themeName();
    if (desktop.isEmpty() || desktop == QLatin1String("hicolor")) QIcon::setThemeName(QString::fromLatin1(kFallbackTheme));
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
      QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackTheme));
    return true;
  }();
  (void)done;
}

// A plain scan with an exact, case-sensitive match. The pointer leads into the constant table and
// stays valid for the whole run; null means the name is not listed.
const SymbolEntry* entryOf(const QString& name) {
  for (const SymbolEntry& e : kTable)
    if (name == QLatin1String(e.name)) return &e;
  return nullptr;
}

// The caller owns the engine: symbolIcon gives it to a QIcon, symbolPixmap holds it in a
// unique_ptr. A name missing from the table is still looked up among the SVGs.
SymbolEngine* makeEngine(const QString& name, Qt::LayoutDirection direction) {
  ensureSetUp();
  const bool mirrored = direction == Qt::RightToLeft && isDirectional(name);
  const SymbolEntry* entry = entryOf(name);
  const char* theme = entry ? entry->theme : nullptr;
  if (theme && *theme) {
    QString themeName = QString::fromLatin1(theme);
    if (QIcon::hasThemeIcon(themeName)) {
      QIcon themed = QIcon::fromTheme(themeName);
      if (!themed.isNull() && !themed.availableSizes().isEmpty()) return new SymbolEngine(themed, {}, mirrored);
      // An icon that lists no sizes may still be able to draw, so a small trial pixmap decides
      // before the SVG takes over.
      if (!themed.isNull() && !themed.pixmap(QSize(16, 16)).isNull()) return new SymbolEngine(themed, {}, mirrored);
    }
  }
  QString own = ownSymbolPath(name);
  if (own.isEmpty()) own = ownSymbolPath(QString::fromLatin1(kUnknownSymbol));
  return new SymbolEngine(QIcon(), own, mirrored);
}

}  // namespace

// The span views the static table, so callers may keep it.
std::span<const SymbolEntry> symbolTable() { return kTable; }

bool isDirectional(const QString& name) {
  const SymbolEntry* entry = entryOf(name);
  return entry && entry->directional;
}

QString ownSymbolPath(const QString& name) {
  // The file test below looks into the resources, which must be registered first, and callers may
  // come here before any symbol has been made.
  ensureSetUp();
  QString path = QStringLiteral(":/symbols/%1.svg").arg(name);
  return QFile::exists(path) ? path : QString();
}

QIcon symbolIcon(const QString& name, Qt::LayoutDirection direction) {
  static QHash<QString, QIcon> cache;
  const bool mirrored = direction == Qt::RightToLeft && isDirectional(name);
  // Only a symbol that is really mirrored gets a second entry: right to left, "folder" keeps its
  // plain key, while "clock.arrow.circlepath" is kept as "clock.arrow.circlepath|rtl". The source
  // chosen for a key stays for the rest of the run.
  const QString key = mirrored ? name + QStringLiteral("|rtl") : name;
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QIcon icon(makeEngine(name, direction));
  cache.insert(key, icon);
  return icon;
}

QPixmap symbolPixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio,
                     Qt::LayoutDirection direction) {
  // Views draw their symbols at every paint (a chip bar at every result): each drawing is kept
  // in Qt's pixmap cache under everything it depends on, the icon theme included.
  const QString key = QStringLiteral("qvn-symbol|%1|%2|%3|%4|%5|%6")
                          .arg(name)
                          .arg(pixelSize)
                          .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                          .arg(devicePixelRatio)
                          .arg(QIcon::themeName())
                          .arg(direction == Qt::RightToLeft ? QLatin1String("rtl") : QLatin1String("ltr"));
  QPixmap pm;
  if (QPixmapCache::find(key, &pm)) return pm;
  // The engine is needed for this one drawing only. render() is called directly, which passes by
  // the palette colours of colorFor().
  std::unique_ptr<SymbolEngine> engine(makeEngine(name, direction));
  pm = engine->render(QSize(pixelSize, pixelSize), color, devicePixelRatio);
  QPixmapCache::insert(key, pm);
  return pm;
}

}  // namespace qvn
