// The running program's speed and memory, measured from outside: e2e_speed starts the program
// in its normal mode on a private Xvfb with openbox, over a home place of a generated tree, and
// drives it as a user would, with key presses sent through the XTEST extension. It reports:
//  - typing: from the press of the 1st, 3rd and 10th character of a word to the first frame
//    that changes the panel after the search of that text was delivered, less the typing delay;
//    next to it the search's own time, which the program reports when QVN_TRACE is set;
//  - the main hot key: from its press to the first frame of the panel;
//  - resident memory (VmRSS) once the saved index is loaded, once the start-up scan settled,
//    and at the end.
// With --photos N it measures instead what browsing pictures costs: the home place is a folder
// of N photographs of 1600 × 1200, the program runs at a device pixel ratio of 2, "photo" is
// typed and Down is pressed 30 times a second for 5 s (each row's thumbnail and each selected
// photo's preview are made); resident memory before and 3 s after are compared.
// Frames are seen through the DAMAGE extension: the server reports each drawing into the panel
// as it happens, and a frame is timed when its report arrives. Run it through
// bench/e2e_speed.sh, which builds the release tree first; the options are described there.

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchTree.h"
#include "engine/IndexStore.h"
#include "engine/RootConfig.h"
#include "engine/RootIndex.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/Sys.h"
#include "platform/Trace.h"
#include "shell/SearchModel.h"
#include "tests/support/Child.h"
#include "tests/support/VirtualServer.h"
#include "tests/support/XDriver.h"

namespace {

using qvn::Trace;

double now() { return Trace::now(); }

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A measurement that cannot go on. Thrown, so that the program, openbox and Xvfb are ended on
// the way out.
struct Failure {
  std::string why;
};

[[noreturn]] void fail(const std::string& why) { throw Failure{why}; }

// ---- The program's trace lines ----

struct TraceLine {
  double t = 0;
  std::string what;  // first word after the time
  std::string rest;  // the words after that

  // The value of "key=" in rest; a "query=" value runs to the end of the line.
  std::string field(const std::string& key) const {
    std::string tag = key + "=";
    std::size_t at = rest.find(tag);
    if (at == std::string::npos) return "";
    if (at > 0 && rest[at - 1] != ' ') return "";
    std::size_t start = at + tag.size();
    if (key == "query") return rest.substr(start);
    return rest.substr(start, rest.find(' ', start) - start);
  }
  double number(const std::string& key) const {
    std::string v = field(key);
    return v.empty() ? NAN : std::strtod(v.c_str(), nullptr);
  }
};

// Reads the program's standard error file as it grows and keeps its trace lines.
class TraceFile {
 public:
  explicit TraceFile(std::string path) : path_(std::move(path)) {}

  // Takes what was added since the last call.
  void poll() {
    FILE* f = std::fopen(path_.c_str(), "r");
    if (!f) return;
    if (std::fseek(f, static_cast<long>(offset_), SEEK_SET) == 0) {
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        offset_ += n;
        partial_.append(buf, n);
      }
    }
    std::fclose(f);
    std::size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      std::string line = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      const std::string prefix = "qvn-trace ";
      if (line.rfind(prefix, 0) != 0) continue;
      TraceLine t;
      std::size_t a = prefix.size();
      std::size_t b = line.find(' ', a);
      if (b == std::string::npos) continue;
      t.t = std::strtod(line.substr(a, b - a).c_str(), nullptr);
      std::size_t c = line.find(' ', b + 1);
      t.what = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      t.rest = c == std::string::npos ? "" : line.substr(c + 1);
      lines_.push_back(std::move(t));
    }
  }
  const std::vector<TraceLine>& lines() const { return lines_; }
  // The first line of kind `what` at index `from` or later that `match` accepts.
  std::optional<std::size_t> find(const std::string& what, std::size_t from,
                                  const std::function<bool(const TraceLine&)>& match = {}) const {
    for (std::size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].what == what && (!match || match(lines_[i]))) return i;
    return std::nullopt;
  }

 private:
  std::string path_;
  std::size_t offset_ = 0;
  std::string partial_;
  std::vector<TraceLine> lines_;
};

// ---- The display ----

struct Rect {
  std::int16_t x = 0, y = 0;
  std::uint16_t w = 0, h = 0;
};

// One drawing into a watched window, as the server reported it.
struct Drawn {
  double t = 0;  // the report arrived
  xcb_window_t window = XCB_NONE;
  Rect area;     // in the window's coordinates
};

// The test's X client (windows, properties, keys through XTEST) with the DAMAGE extension on
// top, which reports each drawing into a watched window.
class Display : public qvn::test::XDriver {
 public:
  explicit Display(const std::string& name) : XDriver(name) {
    if (!ok()) fail("cannot connect to " + name + " with the XTEST extension");
    conn_ = connection();
  }

  // The window's rectangle in root coordinates; nothing once it is gone.
  std::optional<::Rect> frame(xcb_window_t w) {
    const XDriver::Rect g = geometry(w);
    if (g.width == 0 || g.height == 0) return std::nullopt;
    return ::Rect{static_cast<std::int16_t>(g.x), static_cast<std::int16_t>(g.y), static_cast<std::uint16_t>(g.width),
                static_cast<std::uint16_t>(g.height)};
  }

  // Starts the DAMAGE extension. Its requests are written out here by their wire format
  // (xcbext), as libxcb-damage's headers are not installed on this machine.
  void startDamage() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &damage_);
    if (!ext || !ext->present) fail("the X server has no DAMAGE extension");
    damageEvent_ = ext->first_event;  // DamageNotify is the extension's first event
    struct {
      std::uint8_t major = 0, minor = 0;
      std::uint16_t length = 0;
      std::uint32_t clientMajor = 1, clientMinor = 1;
    } queryVersion;
    iovec parts[3];
    parts[2] = {&queryVersion, sizeof queryVersion};
    xcb_protocol_request_t req{1, &damage_, 0, 0};  // DamageQueryVersion
    unsigned seq = xcb_send_request(conn_, XCB_REQUEST_CHECKED, parts + 2, &req);
    xcb_generic_error_t* err = nullptr;
    void* reply = xcb_wait_for_reply(conn_, seq, &err);
    if (!reply) fail("DamageQueryVersion failed");
    std::free(reply);
  }
  // Reports every drawing into `w` (and the windows inside it) as one rectangle each.
  void watch(xcb_window_t w) {
    struct {
      std::uint8_t major = 0, minor = 0;
      std::uint16_t length = 0;
      std::uint32_t damage = 0, drawable = 0;
      std::uint8_t level = 0;  // DamageReportRawRectangles
      std::uint8_t pad[3] = {0, 0, 0};
    } create;
    create.damage = xcb_generate_id(conn_);
    create.drawable = w;
    iovec parts[3];
    parts[2] = {&create, sizeof create};
    xcb_protocol_request_t req{1, &damage_, 1, 1};  // DamageCreate
    unsigned seq = xcb_send_request(conn_, XCB_REQUEST_CHECKED, parts + 2, &req);
    if (xcb_generic_error_t* err = xcb_request_check(conn_, {seq})) {
      std::free(err);
      fail("DamageCreate failed");
    }
  }
  // Waits until `deadline` for reports of drawings and adds them to `out`; returns as soon as
  // `stop` holds after one arrived.
  void pump(std::vector<Drawn>& out, double deadline, const std::function<bool()>& stop = {}) {
    for (;;) {
      bool got = false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        double t = now();
        if ((e->response_type & 0x7f) == damageEvent_) {
          // DamageNotify: type, level, sequence, drawable, damage, timestamp, area, geometry.
          const auto* b = reinterpret_cast<const std::uint8_t*>(e);
          Drawn d;
          d.t = t;
          std::memcpy(&d.window, b + 4, 4);
          std::memcpy(&d.area.x, b + 16, 2);
          std::memcpy(&d.area.y, b + 18, 2);
          std::memcpy(&d.area.w, b + 20, 2);
          std::memcpy(&d.area.h, b + 22, 2);
          out.push_back(d);
          got = true;
        }
        std::free(e);
      }
      if (xcb_connection_has_error(conn_)) fail("the X connection broke");
      if (got && stop && stop()) return;
      double left = deadline - now();
      if (left <= 0) return;
      pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
      ::poll(&p, 1, std::max(1, static_cast<int>(std::min(left, 0.05) * 1000)));
    }
  }

  void flush() { xcb_flush(conn_); }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_extension_t damage_{"DAMAGE", 0};
  std::uint8_t damageEvent_ = 0;
};

constexpr std::uint32_t kShiftL = 0xffe1, kControlL = 0xffe3, kEscape = 0xff1b, kSpace = 0x20, kDown = 0xff54;

// ---- Figures ----

std::string ms(double seconds) {
  if (std::isnan(seconds)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", seconds * 1000);
  return buf;
}

double median(std::vector<double> v) {
  std::erase_if(v, [](double x) { return std::isnan(x); });
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::optional<long> procStatusKb(pid_t pid, const char* key) {
  std::optional<std::string> text = qvn::Sys::readWhole("/proc/" + std::to_string(pid) + "/status", 1 << 20);
  if (!text) return std::nullopt;
  std::size_t at = text->find(std::string(key) + ":");
  if (at == std::string::npos) return std::nullopt;
  return std::strtol(text->c_str() + at + std::strlen(key) + 1, nullptr, 10);
}

// Where a process's resident memory sits, from /proc/PID/smaps: the heap, anonymous mappings
// (the largest ones listed: the tables' columns and malloc's thread arenas are such), files.
std::string memoryBreakdown(pid_t pid) {
  std::optional<std::string> text = qvn::Sys::readWhole("/proc/" + std::to_string(pid) + "/smaps", 64 << 20);
  if (!text) return "(no smaps)";
  struct Mapping {
    std::string name;
    long sizeKb = 0, rssKb = 0;
  };
  std::vector<Mapping> maps;
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      Mapping m;
      unsigned long a = std::strtoul(line.c_str(), nullptr, 16);
      unsigned long b = std::strtoul(line.c_str() + line.find('-') + 1, nullptr, 16);
      m.sizeKb = static_cast<long>((b - a) / 1024);
      // The path is the sixth field, when there is one.
      int field = 0;
      std::size_t i = 0;
      while (i < line.size() && field < 5) {
        while (i < line.size() && line[i] != ' ') ++i;
        while (i < line.size() && line[i] == ' ') ++i;
        ++field;
      }
      m.name = line.substr(std::min(i, line.size()));
      maps.push_back(std::move(m));
    } else if (line.rfind("Rss:", 0) == 0 && !maps.empty()) {
      maps.back().rssKb = std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  long heap = 0, files = 0, anon = 0, other = 0;
  std::vector<Mapping> anons;
  for (const Mapping& m : maps) {
    if (m.name == "[heap]")
      heap += m.rssKb;
    else if (m.name.empty()) {
      anon += m.rssKb;
      anons.push_back(m);
    } else if (m.name[0] == '/')
      files += m.rssKb;
    else
      other += m.rssKb;
  }
  std::sort(anons.begin(), anons.end(), [](const Mapping& a, const Mapping& b) { return a.rssKb > b.rssKb; });
  char buf[256];
  std::snprintf(buf, sizeof buf, "heap %.1f, anonymous %.1f, files %.1f, other %.1f MB; largest anonymous (resident/size MB):",
                heap / 1024.0, anon / 1024.0, files / 1024.0, other / 1024.0);
  std::string out = buf;
  for (std::size_t i = 0; i < anons.size() && i < 10; ++i) {
    std::snprintf(buf, sizeof buf, " %.1f/%.1f", anons[i].rssKb / 1024.0, anons[i].sizeKb / 1024.0);
    out += buf;
  }
  return out;
}

struct Options {
  std::string program;
  std::size_t entries = 1'000'000;
  std::vector<std::string> words{"readme1234", "index12345"};
  std::vector<int> positions{1, 3, 10};
  int repeat = 3;
  std::size_t photos = 0;  // browse this many photographs instead of timing the typing
};

Options parse(int argc, char** argv) {
  Options o;
  auto list = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--entries")
      o.entries = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--words")
      o.words = list(value());
    else if (a == "--positions") {
      o.positions.clear();
      for (const std::string& p : list(value())) o.positions.push_back(std::atoi(p.c_str()));
    } else if (a == "--repeat")
      o.repeat = std::max(1, std::atoi(value().c_str()));
    else if (a == "--photos")
      o.photos = std::strtoull(value().c_str(), nullptr, 10);
    else if (!a.empty() && a[0] != '-' && o.program.empty())
      o.program = a;
    else
      fail("unknown argument " + a);
  }
  for (const std::string& w : o.words)
    for (char c : w)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
        fail("words are typed with unshifted keys only: lower-case letters and digits (\"" + w + "\")");
  if (o.program.empty())
    fail("usage: e2e_speed PROGRAM [--entries N] [--words W1,W2] [--positions 1,3,10] [--repeat R] [--photos N]");
  return o;
}

// ---- The run ----

class Run {
 public:
  Run(Options options, const std::string& display, qvn::test::Child& app, std::string errFile, std::string home)
      : o_(std::move(options)), x_(display), app_(app), trace_(std::move(errFile)), home_(std::move(home)) {
    x_.startDamage();
  }

  // Polls the trace until `done` holds or `seconds` pass.
  bool waitTrace(const std::function<bool()>& done, double seconds) {
    double end = now() + seconds;
    while (now() < end) {
      trace_.poll();
      if (done()) return true;
      if (!app_.running()) fail("the program ended early; its standard error:\n" + app_.err());
      x_.pump(drawn_, now() + 0.01);
    }
    trace_.poll();
    return done();
  }

  // The program's biggest viewable top-level window, by _NET_CLIENT_LIST and _NET_WM_PID.
  std::optional<xcb_window_t> findPanel() {
    std::optional<xcb_window_t> best;
    std::uint32_t bestArea = 0;
    for (std::uint32_t w : x_.cardinals(x_.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
      std::vector<std::uint32_t> pid = x_.cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
      if (pid.empty() || static_cast<pid_t>(pid[0]) != app_.pid() || !x_.viewable(w)) continue;
      std::optional<Rect> r = x_.frame(w);
      if (r && std::uint32_t(r->w) * r->h > bestArea) {
        bestArea = std::uint32_t(r->w) * r->h;
        best = w;
      }
    }
    return best;
  }

  // The text caret's blinking draws a few pixels' wide strip; it is not a frame of a result.
  static bool isCaret(const Drawn& d) { return d.area.w <= 4; }

  // Waits until the panel drew nothing but the caret for `quiet` seconds (at most `limit`).
  void settle(double quiet = 0.25, double limit = 5) {
    double since = now(), end = since + limit;
    while (now() < end && now() - since < quiet) {
      std::size_t n = drawn_.size();
      x_.pump(drawn_, std::min(end, since + quiet));
      for (std::size_t i = n; i < drawn_.size(); ++i)
        if (!isCaret(drawn_[i])) since = drawn_[i].t;
    }
    trace_.poll();
  }

  void typeKey(std::uint32_t keysym) {
    xcb_keycode_t code = x_.keycode(keysym);
    if (!code) fail("no key types keysym " + std::to_string(keysym));
    x_.fakeKey(code, true);
    x_.fakeKey(code, false);
  }

  double statusMb(const char* key) {
    std::optional<long> kb = procStatusKb(app_.pid(), key);
    return kb ? double(*kb) / 1024 : NAN;
  }

  void start() {
    if (!waitTrace([&] { return trace_.find("loaded", 0).has_value(); }, 300))
      fail("the program did not report its loaded index; its standard error:\n" + app_.err());
    rssLoaded_ = statusMb("VmRSS");
    const TraceLine& loaded = trace_.lines()[*trace_.find("loaded", 0)];
    entries_ = static_cast<std::int64_t>(loaded.number("entries"));
    std::printf("index loaded: %lld entries; VmRSS %.1f MB right after\n  %s\n", static_cast<long long>(entries_),
                rssLoaded_, memoryBreakdown(app_.pid()).c_str());
    std::fflush(stdout);
    // The start-up scan of the home place replaces the loaded table; wait for it to settle.
    double scanStart = now();
    if (!waitTrace([&] { return trace_.find("scanned", 0, [&](const TraceLine& l) {
                            return l.field("place") == home_;
                          }).has_value(); },
                   600))
      fail("the start-up scan of the home place did not end");
    double scanEnd = now();
    waitTrace([] { return false; }, 3);
    rssScanned_ = statusMb("VmRSS");
    hwmScanned_ = statusMb("VmHWM");
    std::printf("start-up scan done %.1f s later; VmRSS %.1f MB 3 s after it (VmHWM %.1f MB)\n  %s\n",
                scanEnd - scanStart, rssScanned_, hwmScanned_, memoryBreakdown(app_.pid()).c_str());
    std::fflush(stdout);

    if (!waitTrace([&] {
          panel_ = findPanel();
          return panel_.has_value();
        }, 30))
      fail("the panel did not show");
    std::optional<Rect> r = x_.frame(*panel_);
    if (!r) fail("the panel has no geometry");
    panelRect_ = *r;
    x_.watch(*panel_);
    settle();
    std::printf("panel: window 0x%x, %ux%u at %d,%d; keyboard focus on 0x%x\n", *panel_, panelRect_.w,
                panelRect_.h, panelRect_.x, panelRect_.y, x_.focus());
    std::fflush(stdout);
  }

  struct Typed {
    std::string text;
    double latency = NAN;    // press to the result's frame, less the typing delay
    double search = NAN;     // the search's own time
    double runWait = NAN;    // press to the search's start, less the typing delay
    double handOver = NAN;   // the search's end to its delivery on the main thread
    double paint = NAN;      // delivery to the frame
    // The paint split by the program's own lines: the delivery's work on the main thread, the
    // wait for the frame, the frame's painting and flush, and the flush to the X server's drawing.
    double deliver = NAN, toFrame = NAN, frame = NAN, shown = NAN;
    double echo = NAN;       // press to the first drawing (the typed character)
    Rect area;               // the first rectangle of the result's frame
    long long total = -1;
    bool sameAsBefore = false;
  };

  // Types `word`'s first k-1 characters, waits for their result, then measures the k-th.
  Typed typeAt(const std::string& word, int k) {
    Typed out;
    out.text = word.substr(0, static_cast<std::size_t>(k));
    // Empty the field (Escape clears the text) and let the home list settle.
    if (!field_.empty()) {
      typeKey(kEscape);
      x_.flush();
      field_.clear();
      settle(0.3);
    }
    long long before = -1;
    if (k > 1) {
      std::size_t from = trace_.lines().size();
      std::string prefix = word.substr(0, static_cast<std::size_t>(k - 1));
      for (char c : prefix) {
        typeKey(static_cast<unsigned char>(c));
        x_.flush();
        x_.pump(drawn_, now() + 0.01);
      }
      field_ = prefix;
      std::optional<std::size_t> got;
      if (!waitTrace([&] { return (got = trace_.find("search", from, [&](const TraceLine& l) {
                                     return l.field("query") == prefix;
                                   })).has_value(); }, 30))
        fail("no search for \"" + prefix + "\"");
      before = static_cast<long long>(trace_.lines()[*got].number("total"));
    }
    settle();
    std::size_t from = trace_.lines().size();
    std::size_t first = drawn_.size();

    const double press = now();
    typeKey(static_cast<unsigned char>(word[static_cast<std::size_t>(k - 1)]));
    x_.flush();
    field_ = out.text;
    std::optional<std::size_t> line, frame;
    auto found = [&] {
      trace_.poll();
      if (!line) line = trace_.find("search", from, [&](const TraceLine& l) { return l.field("query") == out.text; });
      if (!line) return false;
      double delivered = trace_.lines()[*line].t;
      for (std::size_t i = first; i < drawn_.size(); ++i)
        if (drawn_[i].t > delivered && !isCaret(drawn_[i])) {
          frame = i;
          return true;
        }
      return now() > delivered + 1.0;
    };
    double deadline = press + 30;
    while (now() < deadline && !found()) x_.pump(drawn_, std::min(deadline, now() + 0.005), found);
    if (!line) fail("no search for \"" + out.text + "\"");
    const TraceLine& l = trace_.lines()[*line];
    const double delay = qvn::SearchModel::kTypingDelay;
    out.total = static_cast<long long>(l.number("total"));
    out.sameAsBefore = out.total == before;
    out.search = l.number("end") - l.number("ran");
    out.runWait = l.number("ran") - press - delay;
    out.handOver = l.t - l.number("end");
    for (std::size_t i = first; i < drawn_.size(); ++i)
      if (!isCaret(drawn_[i])) {
        out.echo = drawn_[i].t - press;
        break;
      }
    if (frame) {
      out.latency = drawn_[*frame].t - press - delay;
      out.paint = drawn_[*frame].t - l.t;
      out.area = drawn_[*frame].area;
      // The frame's own line is written after its flush, so it may come a little after the drawing.
      waitTrace([&] {
        std::optional<std::size_t> d = trace_.find("delivered", *line);
        return d && trace_.find("frame", *d, [&](const TraceLine& fl) {
          return fl.number("start") >= trace_.lines()[*d].t;
        });
      }, 0.2);
      std::optional<std::size_t> d = trace_.find("delivered", *line);
      if (d) {
        const TraceLine& dl = trace_.lines()[*d];
        out.deliver = dl.t - dl.number("start");
        std::optional<std::size_t> f =
            trace_.find("frame", *d, [&](const TraceLine& fl) { return fl.number("start") >= dl.t; });
        if (f) {
          const TraceLine& fl = trace_.lines()[*f];
          out.toFrame = fl.number("start") - dl.t;
          out.frame = fl.t - fl.number("start");
          out.shown = drawn_[*frame].t - fl.t;
        }
      }
    }
    settle();
    return out;
  }

  struct HotKeyRun {
    double first = NAN;     // press to the first frame of the panel
    double settled = NAN;   // press to the last drawing before the panel stood still
    double toAction = NAN;  // press to the panel's show on the main thread
    double grabbed = NAN;   // press to the hot key's arrival in the program
  };

  HotKeyRun hotKey() {
    HotKeyRun out;
    // Hide the panel: Escape with an empty field and no chips hides it.
    if (!field_.empty()) {
      typeKey(kEscape);
      x_.flush();
      field_.clear();
      settle(0.3);
    }
    typeKey(kEscape);
    x_.flush();
    double end = now() + 5;
    while (x_.viewable(*panel_) && now() < end) x_.pump(drawn_, now() + 0.01);
    if (x_.viewable(*panel_)) fail("Escape did not hide the panel");
    settle(0.3);
    std::size_t from = trace_.lines().size();
    xcb_keycode_t shift = x_.keycode(kShiftL), ctrl = x_.keycode(kControlL), space = x_.keycode(kSpace);
    x_.fakeKey(shift, true);
    x_.fakeKey(ctrl, true);
    x_.sync();
    x_.pump(drawn_, now());
    std::size_t first = drawn_.size();
    const double press = now();
    x_.fakeKey(space, true);
    x_.fakeKey(space, false);
    x_.fakeKey(ctrl, false);
    x_.fakeKey(shift, false);
    x_.flush();
    x_.pump(drawn_, press + 5, [&] { return true; });
    if (drawn_.size() > first) {
      out.first = drawn_[first].t - press;
      settle(0.3);
      for (std::size_t i = first; i < drawn_.size(); ++i)
        if (!isCaret(drawn_[i])) out.settled = drawn_[i].t - press;
    }
    trace_.poll();
    if (std::optional<std::size_t> shown = trace_.find("panel", from)) out.toAction = trace_.lines()[*shown].t - press;
    if (std::optional<std::size_t> key = trace_.find("hotkey", from)) out.grabbed = trace_.lines()[*key].t - press;
    if (!x_.viewable(*panel_)) fail("the hot key did not show the panel");
    return out;
  }

  // Types "photo", then holds Down (30 presses a second) for 5 s through the photographs.
  void browsePhotos() {
    waitTrace([] { return false; }, 3);
    const double before = statusMb("VmRSS");
    for (char c : std::string("photo")) {
      typeKey(static_cast<unsigned char>(c));
      x_.flush();
      settle(0.05, 1);
    }
    settle(1, 20);
    const double startAt = now();
    int presses = 0;
    while (now() - startAt < 5) {
      typeKey(kDown);
      x_.flush();
      ++presses;
      x_.pump(drawn_, startAt + presses / 30.0);
      if (!app_.running()) fail("the program ended early; its standard error:\n" + app_.err());
    }
    settle(0.5, 30);
    waitTrace([] { return false; }, 3);
    const double after = statusMb("VmRSS");
    std::printf("\n== browsing %zu photographs at a device pixel ratio of 2 (MB; goal: at most 100 MB more) ==\n",
                o_.photos);
    std::printf("before typing              %8.1f\n", before);
    std::printf("3 s after %d presses of Down %8.1f  (+%.1f) %s  (VmHWM %.1f)\n  %s\n", presses, after, after - before,
                after - before <= 100 ? "ok" : "OVER", statusMb("VmHWM"), memoryBreakdown(app_.pid()).c_str());
    std::printf("\ngoals: memory %s\n", after - before <= 100 ? "met" : "MISSED");
  }

  void report() {
    std::printf("\n== typing (ms; latency = press to the result's frame less the %.0f ms typing delay; "
                "goal = search + 16 ms) ==\n",
                qvn::SearchModel::kTypingDelay * 1000);
    std::printf("%-12s %3s %8s %8s %8s %4s %9s %9s %7s %7s %8s  %s\n", "text", "k", "latency", "search", "goal",
                "ok", "run-wait", "hand-over", "paint", "echo", "total", "first rectangle drawn");
    std::printf("%-12s %3s %8s %8s %8s %4s %9s %9s %7s %7s\n", "", "", "", "", "", "", "deliver", "to-frame",
                "frame", "shown");
    bool allTyping = true;
    for (const std::string& word : o_.words) {
      for (int k : o_.positions) {
        if (k < 1 || static_cast<std::size_t>(k) > word.size()) continue;
        std::vector<Typed> runs;
        for (int r = 0; r < o_.repeat; ++r) runs.push_back(typeAt(word, k));
        std::vector<double> lat, search;
        for (const Typed& t : runs) {
          double goal = t.search + 0.016;
          bool ok = !std::isnan(t.latency) && t.latency <= goal;
          allTyping = allTyping && ok;
          char area[64] = "no frame after the delivery";
          if (!std::isnan(t.latency))
            std::snprintf(area, sizeof area, "%ux%u at %d,%d", t.area.w, t.area.h, t.area.x, t.area.y);
          std::printf("%-12s %3d %8s %8s %8s %4s %9s %9s %7s %7s %8lld  %s%s\n", t.text.c_str(), k,
                      ms(t.latency).c_str(), ms(t.search).c_str(), ms(goal).c_str(), ok ? "yes" : "NO",
                      ms(t.runWait).c_str(), ms(t.handOver).c_str(), ms(t.paint).c_str(), ms(t.echo).c_str(),
                      t.total, area, t.sameAsBefore ? " (same total as the text before)" : "");
          std::printf("%-12s %3s %8s %8s %8s %4s %9s %9s %7s %7s\n", "", "", "", "", "", "", ms(t.deliver).c_str(),
                      ms(t.toFrame).c_str(), ms(t.frame).c_str(), ms(t.shown).c_str());
          lat.push_back(t.latency);
          search.push_back(t.search);
        }
        std::printf("%-12s %3d %8s %8s   medians\n", runs.front().text.c_str(), k, ms(median(lat)).c_str(),
                    ms(median(search)).c_str());
        std::fflush(stdout);
      }
    }

    std::printf("\n== main hot key (ms from the press of Space, Shift and Ctrl held; goal: first frame <= 50) ==\n");
    std::printf("%4s %8s %8s %9s %8s %4s\n", "run", "first", "settled", "in-program", "shown", "ok");
    std::vector<double> firsts;
    bool allHot = true;
    for (int r = 0; r < o_.repeat; ++r) {
      HotKeyRun h = hotKey();
      bool ok = !std::isnan(h.first) && h.first <= 0.050;
      allHot = allHot && ok;
      firsts.push_back(h.first);
      std::printf("%4d %8s %8s %9s %8s %4s\n", r + 1, ms(h.first).c_str(), ms(h.settled).c_str(),
                  ms(h.grabbed).c_str(), ms(h.toAction).c_str(), ok ? "yes" : "NO");
      std::fflush(stdout);
    }
    std::printf("median first frame %s ms\n", ms(median(firsts)).c_str());

    // Memory freed by the searches goes back after a short idle time (IndexStore::kTrimDelay).
    waitTrace([] { return false; }, qvn::IndexStore::kTrimDelay + 1);
    double rssEnd = statusMb("VmRSS");
    double goalMb = (100.0 * static_cast<double>(entries_)) / (1024 * 1024) + 80;
    std::printf("\n== resident memory (MB; goal: 100 bytes per entry + 80 MB = %.1f MB for %lld entries) ==\n",
                goalMb, static_cast<long long>(entries_));
    std::printf("right after loading the index  %8.1f  %s\n", rssLoaded_, rssLoaded_ <= goalMb ? "ok" : "OVER");
    std::printf("3 s after the start-up scan    %8.1f  %s  (VmHWM %.1f)\n", rssScanned_,
                rssScanned_ <= goalMb ? "ok" : "OVER", hwmScanned_);
    std::printf("idle after the measurements    %8.1f  %s  (VmHWM %.1f)\n  %s\n", rssEnd,
                rssEnd <= goalMb ? "ok" : "OVER", statusMb("VmHWM"), memoryBreakdown(app_.pid()).c_str());
    std::printf("\ngoals: typing %s, hot key %s, memory %s\n", allTyping ? "met" : "MISSED", allHot ? "met" : "MISSED",
                rssLoaded_ <= goalMb && rssScanned_ <= goalMb && rssEnd <= goalMb ? "met" : "MISSED");
  }

 private:
  Options o_;
  Display x_;
  qvn::test::Child& app_;
  TraceFile trace_;
  std::string home_;
  std::string field_;
  std::vector<Drawn> drawn_;
  std::optional<xcb_window_t> panel_;
  Rect panelRect_;
  std::int64_t entries_ = 0;
  double rssLoaded_ = NAN, rssScanned_ = NAN, hwmScanned_ = NAN;
};

// A folder of `count` photographs of 1600 × 1200 ("photo-0001.jpg" …): gradients with a few
// shapes, different in each, at JPEG quality 85. Made once beside the generated trees and kept.
std::string generatedPhotos(std::size_t count) {
  const std::string root = qvn::bench::treeDir(count) + "-photos";
  const std::string marker = root + "/.complete";
  if (::access(marker.c_str(), F_OK) == 0) return root;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::fprintf(stderr, "making %zu photographs in %s ...\n", count, root.c_str());
  QImage image(1600, 1200, QImage::Format_RGB32);
  for (std::size_t i = 0; i < count; ++i) {
    const int hue = static_cast<int>((i * 37) % 360);
    QLinearGradient ground(0, 0, 1600, 1200);
    ground.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    ground.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 200, 90));
    QPainter p(&image);
    p.fillRect(image.rect(), ground);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 12; ++k) {
      p.setBrush(QColor::fromHsv((hue + k * 29) % 360, 220, 200, 180));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF((i * 131 + k * 197) % 1600, (i * 71 + k * 113) % 1200), 40 + k * 17, 30 + k * 11);
    }
    p.end();
    char name[32];
    std::snprintf(name, sizeof name, "/photo-%04zu.jpg", i + 1);
    if (!image.save(QString::fromStdString(root + name), "jpeg", 85)) fail("cannot write a photograph");
  }
  std::ofstream(marker) << "complete\n";
  return root;
}

void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

int measure(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (o.program.find('/') == std::string::npos) o.program = "./" + o.program;
  std::printf("command:");
  for (int i = 0; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");

  // The home place: a generated tree, kept for later runs (see bench/BenchTree.h).
  double t0 = now();
  const std::string home = o.photos ? generatedPhotos(o.photos) : qvn::bench::generatedTree(o.entries);
  std::printf("home: %s (%.1f s to get)\n", home.c_str(), now() - t0);

  char tmpl[] = "/tmp/qvn-e2e-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("cannot make a temporary folder");
  const std::string work = tmpl;
  for (const char* d : {"config", "data", "runtime", "cache"}) ::mkdir((work + "/" + d).c_str(), 0700);
  std::printf("work folder: %s (removed after a complete run)\n", work.c_str());

  setEnv("XDG_CONFIG_HOME", work + "/config");
  // The place list and the saved index of the home place, as a run before this one left them,
  // so that the program loads the index at start.
  qvn::Defaults::set("roots", qvn::RootConfig::encodeList({qvn::RootConfig{home, true, false}}));
  t0 = now();
  {
    std::unique_ptr<qvn::RootIndex> index = qvn::RootIndex::scan(
        home, nullptr, true, [] { return false; }, [](std::int64_t) {});
    const std::string dir = work + "/data/Quarvelin/Index";
    std::filesystem::create_directories(dir);
    if (!qvn::AtomicFile::write(dir + "/" + qvn::IndexStore::indexFileName(home), index->encoded().view()))
      fail("cannot write the index file");
    std::printf("saved index: %lld entries (%.1f s to scan)\n", static_cast<long long>(index->aliveCount()),
                now() - t0);
  }
  std::fflush(stdout);

  qvn::test::VirtualServer server("1280x800x24");
  if (!server.valid()) fail("Xvfb did not start");
  setEnv("DISPLAY", server.display());
  setEnv("HOME", home);
  setEnv("XDG_CONFIG_HOME", work + "/config");
  setEnv("XDG_DATA_HOME", work + "/data");
  setEnv("XDG_CACHE_HOME", work + "/cache");
  setEnv("XDG_RUNTIME_DIR", work + "/runtime");
  setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + work + "/no-bus");
  setEnv("QVN_APPEARANCE", "light");
  setEnv("LANG", "C.UTF-8");
  for (const char* v : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QVN_SUPPORT", "XDG_SESSION_TYPE", "LANGUAGE",
                        "LC_ALL", "LC_MESSAGES", "SESSION_MANAGER"})
    ::unsetenv(v);

  qvn::test::Child wm({"/usr/bin/openbox", "--sm-disable"}, work + "/openbox.err");
  {
    Display probe(server.display());
    double end = now() + 20;
    while (!probe.windowManagerRunning() && now() < end) sleepFor(0.05);
    if (!probe.windowManagerRunning()) fail("openbox did not start");
  }

  setEnv("QVN_TRACE", "1");
  if (o.photos) setEnv("QT_SCALE_FACTOR", "2");
  const std::string errFile = work + "/quarvelin.err";
  qvn::test::Child app({o.program}, errFile);
  ::unsetenv("QVN_TRACE");
  ::unsetenv("QT_SCALE_FACTOR");
  if (!app.started()) fail("cannot start " + o.program);

  {
    Run run(o, server.display(), app, errFile, home);
    run.start();
    if (o.photos) {
      run.browsePhotos();
    } else {
      run.report();
    }
  }
  app.signal(SIGTERM);
  app.wait();
  wm.signal(SIGTERM);
  wm.wait();
  server.kill();
  qvn::test::removeTree(work);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "e2e_speed: %s\n", f.why.c_str());
    return 1;
  }
}
