/*
 * Spreads the work over turns of the main loop. afterLoading() waits for the indexes, then asks
 * for the extensions and hands them to start(), whose first turn makes the date formatters and the
 * folder icon; from there step() posts itself until the list is used up. The turns share one
 * Pending, which the posted callback keeps alive.
 */
#include "views/WarmUp.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/DateText.h"
#include "engine/IndexStatus.h"
#include "platform/MainLoop.h"
#include "shell/Thumbs.h"
#include "views/IconPixmap.h"
#include "views/ItemPreview.h"
#include "views/RowDelegate.h"

namespace qvn {

namespace {

struct Pending {
  std::vector<std::string> exts;  // the folder icon's turn first, as ""
  std::size_t next = 0;
  WarmUp::IconOf iconOf;
  std::vector<int> sides;
  qreal ratio = 1;
};

void step(std::shared_ptr<Pending> pending) {
  if (pending->next >= pending->exts.size()) return;
  // Read before next++ below: only place 0, the "" that start() puts in front, means the folder.
  // With "pdf" and "svg" the turns paint folder, pdf and svg, and a fourth finds next at 3 and
  // ends the chain.
  const bool folder = pending->next == 0;
  const QIcon icon = pending->iconOf(pending->exts[pending->next++], folder);
  for (int side : pending->sides) iconPixmap(icon, side, pending->ratio);
  MainLoop::main().post([pending] { step(pending); });
}

}  // namespace

void WarmUp::start(std::vector<std::string> exts, IconOf iconOf, std::vector<int> sides, qreal ratio) {
  auto pending = std::make_shared<Pending>();
  pending->exts.push_back("");
  pending->exts.insert(pending->exts.end(), std::make_move_iterator(exts.begin()), std::make_move_iterator(exts.end()));
  pending->iconOf = std::move(iconOf);
  pending->sides = std::move(sides);
  pending->ratio = ratio;
  MainLoop::main().post([pending] {
    DateText::shortText(1);  // any date shown makes them
    step(pending);
  });
}

void WarmUp::afterLoading(IndexStatus& status, CommonExtensions common, IconOf icons) {
  if (!icons) icons = [](const std::string& ext, bool folder) { return Thumbs::shared().icon(ext, folder); };
  auto begin = [common = std::move(common), icons = std::move(icons)] {
    common(kKinds, [icons](std::vector<std::string> exts) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      start(std::move(exts), icons, {RowDelegate::kThumbSide, ItemPreview::kIconSide},
            screen ? screen->devicePixelRatio() : 1.0);
    });
  };
  if (status.loaded()) {
    begin();
    return;
  }
  // The subscription's number is known only once subscribe() returns, so the observer reads it
  // through shared memory. While it is 0, before that or after the run has begun, a call does
  // nothing.
  auto token = std::make_shared<std::uint64_t>(0);
  *token = status.subscribe([&status, token, begin](IndexStatus::Change) {
    if (!status.loaded() || *token == 0) return;
    // A copy, because the captured begin may be destroyed together with the observer.
    auto run = begin;
    const std::uint64_t mine = std::exchange(*token, 0);
    status.unsubscribe(mine);  // may end this observer: only locals from here on
    run();
  });
}

}  // namespace qvn
