#include "shell/Thumbs.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/StoredFile.h"
#include "platform/UniqueFd.h"

namespace qvn {
namespace {

// Pictures made at once, each on a worker thread of its own; the rest wait their turn.
constexpr int kWorkers = 2;
// Seconds an idle worker waits for the next picture before it ends: a new result asks for the
// pictures of its rows, and a worker that waits is woken instead of a thread started.
constexpr double kIdleSeconds = 30;
// Requests that may wait for a worker. The newest is made first; past this many the oldest is
// dropped unanswered-for (answered with nothing): rows passed while an arrow key is held are
// not decoded after the rows that show.
constexpr std::size_t kMaxWaiting = 48;
// Seconds a picture or a pixel size may take (a file on a share that stopped answering) before
// its callers get nothing and another worker takes the stuck one's place.
constexpr double kGiveUpSeconds = 20;
// Bytes of thumbnails kept, e.g. 48 MiB: about 650 row pictures of 136 × 136 at 4 bytes.
constexpr qint64 kCacheBytes = qint64(48) << 20;
// Bytes of an SVG file read for a picture; larger ones give none.
constexpr qint64 kMaxSvgBytes = qint64(16) << 20;
// Memory Qt's image reader may take for one image, in MiB (e.g. 8192 × 8192 at 4 bytes).
constexpr int kAllocationLimitMiB = 256;
// Pixels an image may declare, e.g. 16384 × 16384; beyond that it is no photograph but a trap.
constexpr qint64 kMaxDeclaredPixels = qint64(16384) * 16384;
// The cache folders of the desktop's thumbnail cache and the edge of their pictures in pixels.
constexpr std::pair<const char*, int> kCacheFolders[] = {
    {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
// Edge in pixels of the picture drawn when no icon theme has an icon.
constexpr int kGenericIconPixels = 64;
constexpr const char* kFolderKey = "/folder";

struct Thumbnailer {
  std::string executable;
  std::vector<std::string> exec;  // the Exec line's arguments, field codes unexpanded
  std::vector<std::string> mimeTypes;
};

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string homeFolder() { return envOr("HOME", "/"); }

// The arguments of a desktop-entry Exec value: separated by spaces, double quotes keep spaces,
// and inside them a backslash keeps the next character.
std::vector<std::string> splitExec(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        cur += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c == ' ' || c == '\t') {
      if (inArg) out.push_back(std::move(cur));
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) out.push_back(std::move(cur));
  return out;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program a TryExec or Exec names: an absolute path as it stands, else looked up in PATH.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  std::stringstream path(envOr("PATH", "/usr/local/bin:/usr/bin:/bin"));
  std::string dir;
  while (std::getline(path, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// One .thumbnailer file: its [Thumbnailer Entry] group. Nothing when it names no Exec, no
// MimeType, or a program that is not installed.
std::optional<Thumbnailer> readThumbnailer(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line, group, tryExec, exec, mimes;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line;
      continue;
    }
    if (group != "[Thumbnailer Entry]") continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "TryExec") tryExec = value;
    if (key == "Exec") exec = value;
    if (key == "MimeType") mimes = value;
  }
  Thumbnailer t;
  t.exec = splitExec(exec);
  if (t.exec.empty()) return std::nullopt;
  if (!tryExec.empty() && !findProgram(tryExec)) return std::nullopt;
  std::optional<std::string> program = findProgram(t.exec.front());
  if (!program) return std::nullopt;
  t.executable = *program;
  std::stringstream list(mimes);
  std::string m;
  while (std::getline(list, m, ';'))
    if (!m.empty()) t.mimeTypes.push_back(m);
  if (t.mimeTypes.empty()) return std::nullopt;
  return t;
}

// Every installed thumbnailer, in the order of the folders and then of the file names; a file
// name seen in an earlier folder hides the later ones.
std::vector<Thumbnailer> loadThumbnailers(const std::vector<std::string>& folders) {
  std::vector<Thumbnailer> out;
  std::vector<std::string> seen;
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.path().extension() == ".thumbnailer") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::string name = f.filename().string();
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
      if (std::optional<Thumbnailer> t = readThumbnailer(f)) out.push_back(std::move(*t));
    }
  }
  return out;
}

QString qPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The picture made to fit within `pixels` × `pixels`, never enlarged.
QImage fit(QImage image, int pixels) {
  if (image.width() > pixels || image.height() > pixels)
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

// A picture file opened for Qt's image reader. The descriptor stays ours and is closed after
// the QFile over it, by our own close.
struct PictureFile {
  UniqueFd fd;
  QFile file;
};

// The file at `path` opened for Qt's image reader when it is a regular file; nothing for a
// FIFO, a device or a socket (which could hold a reader up for good) or a missing file.
std::unique_ptr<PictureFile> openPicture(const std::string& path) {
  StoredFile::Status why;
  std::optional<struct stat> examined;
  UniqueFd fd = StoredFile::openRegular(path, why, examined);
  if (!fd) return nullptr;
  auto picture = std::make_unique<PictureFile>();
  picture->fd = std::move(fd);
  if (!picture->file.open(picture->fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return nullptr;
  return picture;
}

bool isSvg(const QByteArray& format) { return format == "svg" || format == "svgz"; }

// An SVG document as Qt's renderer may read it: every token copied except what could make the
// renderer reach outside the document. A reference (href) that is not to a part of the same
// document ("#id") or to inline data ("data:") is left out, so an <image> naming a file (or a
// FIFO) draws nothing instead of opening it; the document type (its entities are already
// expanded by the reader, within the reader's expansion limit), processing instructions
// (style sheets) and comments are left out too. Nothing for a document that is not well formed.
std::optional<QByteArray> selfContainedSvg(const QByteArray& svg) {
  QXmlStreamReader in(svg);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  while (!in.atEnd()) {
    switch (in.readNext()) {
      case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
      case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
      case QXmlStreamReader::StartElement: {
        writer.writeStartElement(in.qualifiedName().toString());
        for (const QXmlStreamNamespaceDeclaration& ns : in.namespaceDeclarations())
          writer.writeAttribute(ns.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.prefix().toString(),
                                ns.namespaceUri().toString());
        for (const QXmlStreamAttribute& a : in.attributes()) {
          if (a.name() == QLatin1String("href")) {
            const QString value = a.value().trimmed().toString();
            if (!value.startsWith(QLatin1Char('#')) && !value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
              continue;
          }
          writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        }
        break;
      }
      case QXmlStreamReader::EndElement: writer.writeEndElement(); break;
      case QXmlStreamReader::Characters:
        if (in.isCDATA()) {
          writer.writeCDATA(in.text().toString());
        } else {
          writer.writeCharacters(in.text().toString());
        }
        break;
      default: break;  // document type, entity references, comments, processing instructions
    }
  }
  if (in.hasError()) return std::nullopt;
  return out;
}

// Reads the picture in `device` with the reader's limits; nothing for anything that is not a
// whole readable image within them. A JPEG is scaled while it is decoded (cheap, and exact);
// other formats are decoded whole and then scaled, as Qt's other readers scale some pictures
// (palette PNGs) into noise. `mtime`, when given, must equal the image's Thumb::MTime text.
std::optional<QImage> decode(QIODevice* device, int pixels, const char* format,
                             const std::optional<std::string>& mtime) {
  QImageReader reader(device, format ? QByteArray(format) : QByteArray());
  reader.setDecideFormatFromContent(format == nullptr);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return std::nullopt;
  const QByteArray kind = reader.format();
  const QSize declared = reader.size();
  if (declared.isValid()) {
    if (declared.width() <= 0 || declared.height() <= 0) return std::nullopt;
    if (qint64(declared.width()) * declared.height() > kMaxDeclaredPixels) return std::nullopt;
    // The reader's own text() splits keys at their first colon, so a cache entry's time is
    // read from the decoded image, which must keep its texts: it is scaled afterwards.
    const bool scalesWell = kind == "jpeg" || kind == "jpg" || isSvg(kind);
    if (!mtime && scalesWell && (declared.width() > pixels || declared.height() > pixels))
      reader.setScaledSize(declared.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (mtime && image.text(QStringLiteral("Thumb::MTime")).toStdString() != *mtime) return std::nullopt;
  return fit(std::move(image), pixels);
}

// The picture in the file at `path`, read by decode(). An SVG is read from a copy that names
// nothing outside itself (a compressed one gives no picture).
std::optional<QImage> readImage(const std::string& path, int pixels, const char* format = nullptr,
                                const std::optional<std::string>& mtime = std::nullopt) {
  std::unique_ptr<PictureFile> picture = openPicture(path);
  if (!picture) return std::nullopt;
  QFile* file = &picture->file;
  QByteArray kind = format ? QByteArray(format) : QImageReader::imageFormat(file);
  if (!isSvg(kind)) return decode(file, pixels, format, mtime);
  if (kind == "svgz" || file->size() > kMaxSvgBytes) return std::nullopt;
  std::optional<QByteArray> safe = selfContainedSvg(file->readAll());
  if (!safe) return std::nullopt;
  QBuffer buffer(&*safe);
  buffer.open(QIODevice::ReadOnly);
  return decode(&buffer, pixels, "svg", mtime);
}

// A picture of our own for when no icon theme has one: a page with a folded corner, or a
// folder.
QIcon genericIcon(bool folder) {
  const int s = kGenericIconPixels;
  QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
  if (folder) {
    QPainterPath path;
    path.moveTo(4, 14);
    path.lineTo(24, 14);
    path.lineTo(30, 20);
    path.lineTo(60, 20);
    path.lineTo(60, 54);
    path.lineTo(4, 54);
    path.closeSubpath();
    p.setBrush(QColor(0x8f, 0xb4, 0xe0));
    p.drawPath(path);
  } else {
    QPainterPath page;
    page.moveTo(12, 4);
    page.lineTo(40, 4);
    page.lineTo(52, 16);
    page.lineTo(52, 60);
    page.lineTo(12, 60);
    page.closeSubpath();
    p.setBrush(QColor(0xfa, 0xfa, 0xfa));
    p.drawPath(page);
    p.drawLine(QPointF(40, 4), QPointF(40, 16));
    p.drawLine(QPointF(40, 16), QPointF(52, 16));
  }
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

struct Thumbs::State {
  Options options;
  std::vector<Thumbnailer> thumbnailers;

  mutable std::mutex mutex;
  // Costs in KiB, each at least 1/kCacheCount of the whole, so both limits hold.
  QCache<QString, QImage> cache{static_cast<qsizetype>(kCacheBytes >> 10)};
  // A picture (its key and size in pixels) or a pixel size (sizeDone set) to be read.
  struct Job {
    std::string key;
    std::string path;
    int pixels = 0;
    SizeDone sizeDone;
  };
  // Newest last; workers take from the back.
  std::deque<Job> waiting;
  // Callers of the pictures waiting or being made, by key.
  std::map<std::string, std::vector<Done>> pending;
  // Workers running and not given up on, and how many of them wait for work.
  int working = 0;
  int idle = 0;
  // Wakes a waiting worker; `closing` ends them once the pictures are no longer wanted.
  std::condition_variable wake;
  bool closing = false;

  std::optional<QImage> lookup(const std::string& key) const {
    std::lock_guard lock(mutex);
    if (QImage* image = cache.object(QString::fromStdString(key))) return *image;
    return std::nullopt;
  }

  void keep(const std::string& key, const QImage& image) {
    const qsizetype minimum = cache.maxCost() / kCacheCount;
    cache.insert(QString::fromStdString(key), new QImage(image), std::max<qsizetype>(image.sizeInBytes() >> 10, minimum));
  }

  // The desktop's cached thumbnail: the smallest entry at least as large as asked for when
  // `larger` is set, else the largest entry smaller than that, enlarged to the size.
  std::optional<QImage> fromThumbnailCache(const std::string& path, std::int64_t mtime, int pixels, bool larger) const {
    const std::string cacheHome = envOr("XDG_CACHE_HOME", homeFolder() + "/.cache");
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(fileUri(path)), QCryptographicHash::Md5).toHex();
    const std::string name = hash.toStdString() + ".png";
    const std::string stamp = std::to_string(mtime);
    auto tryFolder = [&](const char* folder) {
      return readImage(cacheHome + "/thumbnails/" + folder + "/" + name, pixels, "png", stamp);
    };
    if (larger) {
      for (const auto& [folder, edge] : kCacheFolders)
        if (edge >= pixels)
          if (std::optional<QImage> image = tryFolder(folder)) return image;
      return std::nullopt;
    }
    for (auto it = std::rbegin(kCacheFolders); it != std::rend(kCacheFolders); ++it)
      if (it->second < pixels)
        if (std::optional<QImage> image = tryFolder(it->first))
          return image->scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return std::nullopt;
  }

  std::optional<QImage> fromThumbnailer(const std::string& path, int pixels) {
    if (thumbnailers.empty()) return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(qPath(path));
    const Thumbnailer* chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass)
      for (const Thumbnailer& t : thumbnailers) {
        for (const std::string& m : t.mimeTypes)
          if (pass == 0 ? type.name().toStdString() == m : type.inherits(QString::fromStdString(m))) {
            chosen = &t;
            break;
          }
        if (chosen) break;
      }
    if (!chosen) return std::nullopt;
    // A private folder for the picture, removed with whatever the thumbnailer left in it.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarvelin-thumb-XXXXXX"));
    if (!folder.isValid()) return std::nullopt;
    const std::string output = QFile::encodeName(folder.path()).toStdString() + "/thumbnail.png";
    std::vector<std::string> args;
    for (std::size_t i = 1; i < chosen->exec.size(); ++i) {
      const std::string& a = chosen->exec[i];
      std::string arg;
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] != '%' || k + 1 == a.size()) {
          arg += a[k];
          continue;
        }
        switch (a[++k]) {
          case 'i': arg += path; break;
          case 'u': arg += fileUri(path); break;
          case 'o': arg += output; break;
          case 's': arg += std::to_string(pixels); break;
          case '%': arg += '%'; break;
          default: break;  // a field code thumbnailers do not have
        }
      }
      args.push_back(std::move(arg));
    }
    ProcessOptions run;
    run.timeout = options.thumbnailerSeconds;
    run.captureOutput = false;
    ProcessResult result = Process::run(chosen->executable, args, run);
    std::optional<QImage> image;
    if (result.succeeded()) image = readImage(output, pixels);
    return image;
  }

  std::optional<QImage> make(const std::string& path, int pixels) {
    if (options.make) return options.make(path, pixels);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (std::optional<QImage> image = fromThumbnailCache(path, st.st_mtim.tv_sec, pixels, true)) return image;
    if (std::optional<QImage> image = readImage(path, pixels)) return image;
    if (std::optional<QImage> image = fromThumbnailCache(path, st.st_mtim.tv_sec, pixels, false)) return image;
    return fromThumbnailer(path, pixels);
  }

  std::optional<std::pair<int, int>> measure(const std::string& path) const {
    return options.pixelSize ? options.pixelSize(path) : Thumbs::pixelSize(path);
  }

  // Queues a job (the caller holds the lock), dropping the oldest beyond kMaxWaiting, and starts
  // a worker when fewer than kWorkers run.
  static void enqueue(const std::shared_ptr<State>& self, Job job) {
    self->waiting.push_back(std::move(job));
    while (self->waiting.size() > kMaxWaiting) {
      Job dropped = std::move(self->waiting.front());
      self->waiting.pop_front();
      self->answerNothing(dropped);
    }
    startWorker(self);
  }

  // Wakes a waiting worker, or starts one when work waits and fewer than kWorkers run (the caller
  // holds the lock).
  static void startWorker(const std::shared_ptr<State>& self) {
    if (self->waiting.empty()) return;
    if (self->idle > 0) {
      self->wake.notify_one();
      return;
    }
    if (self->working >= kWorkers) return;
    ++self->working;
    std::thread([self] { work(self); }).detach();
  }

  // Answers a job's callers with nothing (the caller holds the lock).
  void answerNothing(Job& job) {
    if (job.sizeDone) {
      MainLoop::main().post([done = std::move(job.sizeDone)] { done(std::nullopt); });
      return;
    }
    auto it = pending.find(job.key);
    if (it == pending.end()) return;
    for (Done& done : it->second) MainLoop::main().post([done = std::move(done)] { done(std::nullopt); });
    pending.erase(it);
  }

  // A worker: makes waiting pictures, newest first, then waits kIdleSeconds for more. A job that takes longer
  // than kGiveUpSeconds is given up: its callers get nothing, another worker is started in
  // this one's place, and this one ends once the job returns, if it ever does.
  static void work(const std::shared_ptr<State>& self) {
    pthread_setname_np(pthread_self(), "qvn.thumbs");
    for (;;) {
      Job job;
      {
        std::unique_lock lock(self->mutex);
        if (self->waiting.empty() && !self->closing) {
          ++self->idle;
          self->wake.wait_for(lock, std::chrono::duration<double>(kIdleSeconds),
                              [&] { return !self->waiting.empty() || self->closing; });
          --self->idle;
        }
        if (self->waiting.empty()) {
          --self->working;
          return;
        }
        job = std::move(self->waiting.back());
        self->waiting.pop_back();
      }
      enum Phase : int { running, finished, givenUp };
      auto phase = std::make_shared<std::atomic<int>>(running);
      std::weak_ptr<State> weak = self;
      Cancellable watchdog = MainLoop::main().after(kGiveUpSeconds, [weak, phase, job]() mutable {
        int expected = running;
        if (!phase->compare_exchange_strong(expected, givenUp)) return;
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->answerNothing(job);
        --state->working;
        startWorker(state);
      });
      if (job.sizeDone) {
        std::optional<std::pair<int, int>> size = self->measure(job.path);
        watchdog.cancel();
        if (phase->exchange(finished) == givenUp) return;
        MainLoop::main().post([done = std::move(job.sizeDone), size] { done(size); });
        continue;
      }
      std::optional<QImage> image = self->make(job.path, job.pixels);
      watchdog.cancel();
      if (phase->exchange(finished) == givenUp) return;
      std::vector<Done> dones;
      {
        std::lock_guard lock(self->mutex);
        if (image) self->keep(job.key, *image);
        auto it = self->pending.find(job.key);
        if (it != self->pending.end()) {
          dones = std::move(it->second);
          self->pending.erase(it);
        }
      }
      for (Done& done : dones)
        MainLoop::main().post([done = std::move(done), image] { done(image); });
    }
  }
};

Thumbs& Thumbs::shared() {
  static Thumbs* thumbs = new Thumbs;
  return *thumbs;
}

Thumbs::Thumbs() : Thumbs(Options{}) {}

Thumbs::Thumbs(Options options) : state_(std::make_shared<State>()) {
  QImageReader::setAllocationLimit(kAllocationLimitMiB);
  state_->thumbnailers = loadThumbnailers(options.thumbnailerFolders);
  state_->options = std::move(options);
}

Thumbs::~Thumbs() {
  // Waiting workers end now; one making a picture ends after it.
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->wake.notify_all();
}

std::string Thumbs::iconKey(const std::string& ext, bool isDir) { return isDir ? kFolderKey : ext; }

std::optional<std::string> Thumbs::thumbnailKey(const std::string& path, double size) {
  if (!std::isfinite(size) || size < 1 || size >= kMaxSize + 1) return std::nullopt;
  return std::to_string(static_cast<long>(size)) + "|" + path;
}

std::string Thumbs::fileUri(const std::string& path) {
  static constexpr std::string_view kKept = "!$&'()*+,-./:=@_~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      kKept.find(static_cast<char>(c)) != std::string_view::npos;
    if (kept) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> Thumbs::thumbnailerFolders() {
  std::vector<std::string> out;
  out.push_back(envOr("XDG_DATA_HOME", homeFolder() + "/.local/share") + "/thumbnailers");
  std::stringstream dirs(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty()) out.push_back(dir + "/thumbnailers");
  return out;
}

QIcon Thumbs::icon(const std::string& ext, bool isDir) {
  const std::string key = iconKey(ext, isDir);
  if (auto it = icons_.find(key); it != icons_.end()) return it->second;
  QMimeDatabase db;
  const QMimeType type = isDir ? db.mimeTypeForName(QStringLiteral("inode/directory"))
                               : db.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(ext),
                                                    QMimeDatabase::MatchExtension);
  QIcon icon;
  for (const QString& name : {type.iconName(), type.genericIconName(),
                              isDir ? QStringLiteral("folder") : QStringLiteral("application-x-generic")}) {
    if (name.isEmpty()) continue;
    icon = QIcon::fromTheme(name);
    if (!icon.isNull()) break;
  }
  if (icon.isNull()) icon = genericIcon(isDir);
  icons_.emplace(key, icon);
  return icon;
}

std::optional<QImage> Thumbs::cached(const std::string& path, double size) const {
  std::optional<std::string> key = thumbnailKey(path, size);
  if (!key) return std::nullopt;
  return state_->lookup(*key);
}

void Thumbs::thumbnail(const std::string& path, double size, Done done) {
  std::optional<std::string> key = thumbnailKey(path, size);
  std::optional<QImage> hit = key ? state_->lookup(*key) : std::nullopt;
  if (!key || hit) {
    MainLoop::main().post([done = std::move(done), hit] { done(hit); });
    return;
  }
  double scale = 2.0;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* screen = QGuiApplication::primaryScreen()) scale = screen->devicePixelRatio();
  const int pixels = static_cast<int>(std::ceil(size * scale));

  std::lock_guard lock(state_->mutex);
  auto [it, first] = state_->pending.try_emplace(*key);
  it->second.push_back(std::move(done));
  if (first) State::enqueue(state_, {*key, path, pixels, nullptr});  // else: already asked for
}

std::optional<std::pair<int, int>> Thumbs::pixelSize(const std::string& path) {
  std::unique_ptr<PictureFile> picture = openPicture(path);
  if (!picture) return std::nullopt;
  QImageReader reader(&picture->file);
  reader.setDecideFormatFromContent(true);
  // An SVG's size is only known by parsing the whole document; it has no pixels anyway.
  if (isSvg(reader.format())) return std::nullopt;
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  return std::pair{size.width(), size.height()};
}

void Thumbs::pixelSizeLater(const std::string& path, SizeDone done) {
  std::lock_guard lock(state_->mutex);
  State::enqueue(state_, {std::string(), path, 0, std::move(done)});
}

}  // namespace qvn
