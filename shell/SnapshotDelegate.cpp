#include "shell/SnapshotDelegate.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "engine/SearchScope.h"
#include "history/FolderTracker.h"
#include "platform/Defaults.h"
#include "platform/MainLoop.h"
#include "shell/SearchModel.h"

namespace qvn {
namespace {

// Where the window lies: outside every screen.
constexpr int kOffScreen = -20000;

// A decimal integer with an optional sign and nothing else ("+3", "-2", "12"); nothing for
// anything else, also for a number out of range.
std::optional<std::int64_t> decimal(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  // Read as negative so that the smallest value fits too.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

SnapshotDelegate::Arguments SnapshotDelegate::read(const std::vector<std::string>& args) {
  Arguments a;
  bool haveOut = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    const bool hasValue = k + 1 < args.size();
    if (arg == "--chip" && hasValue) {
      if (std::optional<Chip> chip = Chip::named(args[++k])) a.chips.insert(*chip);
    } else if (arg == "--select" && hasValue) {
      a.select = decimal(args[++k]).value_or(0);
    } else if (arg == "--visit" && hasValue) {
      a.visits.push_back(args[++k]);
    } else if (arg == "--scope" && hasValue) {
      a.scope = args[++k];
    } else if (arg == "--dark") {
      a.dark = true;
    } else if (arg == "--ar" || arg == "--en") {
      a.ar = arg == "--ar";
    } else if (!haveOut) {
      a.out = arg;
      haveOut = true;
    } else if (!arg.starts_with("/") && a.query.empty()) {
      a.query = arg;
    } else {
      a.roots.push_back(arg);
    }
  }
  return a;
}

std::string SnapshotDelegate::isolate() {
  // The environment is changed here only, before any thread runs: getenv on another thread
  // is not safe against a change. The scheme is the run's own choice (forced per render).
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("QVN_APPEARANCE");
  Defaults::keepInMemory();
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string pattern = (tmp / "quarvelin-snapshot-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  setenv("QVN_SUPPORT", pattern.c_str(), 1);
  return pattern;
}

void SnapshotDelegate::removeIsolation(const std::string& folder) {
  if (folder.empty()) return;
  // A save may put a file in the folder while it goes: another pass takes that too. (A scan
  // still walking when the run is ended from outside writes its index when it is done, and
  // may so leave the folder behind.)
  for (int pass = 0; pass < 5; ++pass) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!std::filesystem::exists(folder, ec)) return;
  }
}

SnapshotDelegate::SnapshotDelegate(const std::vector<std::string>& args, Services services)
    : services_(std::move(services)),
      args_(read(args)),
      started_(services_.loop.now()),
      life_(std::make_shared<SnapshotDelegate*>(this)) {
  if (args_.ar) {
    Lang::setNoSave(true);
    Lang::shared().setAr(*args_.ar);
  }
}

SnapshotDelegate::~SnapshotDelegate() {
  life_.reset();
  timer_.cancel();
  delete window_.data();
}

void SnapshotDelegate::didFinishLaunching() {
  services_.store.setFixedRoots(args_.roots);
  services_.store.start();

  const double now = services_.loop.wallNow();
  for (std::size_t i = 0; i < args_.visits.size(); ++i) {
    const double n = static_cast<double>(i + 1);
    services_.tracker.record(args_.visits[i], now - n * kFirstVisit);
    services_.tracker.record(args_.visits[i], now - n * kSecondVisit);
  }

  auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->setWindowTitle(QStringLiteral("Quarvelin"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (QWidget* content = services_.content ? services_.content(args_.dark) : nullptr) {
    layout->addWidget(content);
    content_ = content;
  }
  window->setGeometry(kOffScreen, kOffScreen, kWidth, kHeight);
  window->show();
  window_ = window;

  std::weak_ptr<SnapshotDelegate*> weak = life_;
  timer_ = services_.loop.every(kTick, [weak] {
    if (std::shared_ptr<SnapshotDelegate*> self = weak.lock()) (*self)->tick();
  });
}

void SnapshotDelegate::tick() {
  const double now = services_.loop.now();
  if (!queried_) {
    if (!services_.status.loaded() || !services_.status.scanning().empty() || now - started_ <= kSettle) return;
    // A place without a saved index may not have begun its first scan yet on a busy machine.
    const std::vector<LocationInfo> places = services_.status.locations();
    const bool unscanned = std::any_of(places.begin(), places.end(), [](const LocationInfo& loc) {
      return loc.enabled && loc.connected && !loc.unreadable && !loc.lastScan;
    });
    if (unscanned && now - started_ < kResultWait) return;
    SearchModel& model = services_.model;
    model.setQuery(args_.query);
    model.setChips(args_.chips);
    if (args_.scope) model.setScope(SearchScope(std::optional<std::string_view>(*args_.scope)));
    model.rebuildNav(true);
    queried_ = now;
    return;
  }
  const double since = now - *queried_ + kSlack;
  if (since < kSelectAfter) return;
  if (services_.model.searchPending() && since < kResultWait) return;
  if (args_.select > 0 && !services_.model.navRows().empty()) {
    const auto by = static_cast<int>(std::min<std::int64_t>(args_.select, std::numeric_limits<int>::max()));
    services_.model.move(by);
    args_.select = 0;
    return;
  }
  if (since < kRenderAfter) return;
  timer_.cancel();
  services_.exit(render());
}

int SnapshotDelegate::render() {
  QWidget* view = content_.data();
  if (!view) return 1;

  // The ground, then what the view tree draws over it, at the window's device pixel ratio.
  // The tree is drawn as the panel shows it: without a window background of its own.
  const QRect bounds = view->rect();
  const qreal ratio = view->devicePixelRatioF();
  QImage image((QSizeF(bounds.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return 1;
  image.setDevicePixelRatio(ratio);
  const float white = static_cast<float>(args_.dark ? kDarkGround : kLightGround);
  image.fill(QColor::fromRgbF(white, white, white, 1.0f));
  view->render(&image, QPoint(), QRegion(bounds), QWidget::DrawChildren);

  QByteArray png;
  {
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) return 1;
  }

  // A plain write; a failure is told on standard error and changes nothing else.
  QFile file(QString::fromStdString(args_.out));
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    std::fprintf(stderr, "quarvelin: could not write the snapshot to \"%s\": %s\n", args_.out.c_str(),
                 file.errorString().toLocal8Bit().constData());
  }

  services_.out << "wrote " << args_.out << "; rows " << services_.model.navRows().size() << "; total "
                << services_.model.result().total << "\n"
                << std::flush;
  return 0;
}

}  // namespace qvn
