/*
 * Moves the panel and its preview on and off screen and decides when losing the keyboard means the
 * user has left. setUp creates the windows, the key map and the activation observer; until then
 * most methods do nothing. A lost keyboard leads to a deferred check that hides both windows
 * unless one of them is active again, while handOver suspends that check as the program moves the
 * keyboard between the two. Deferred jobs hold life_ weakly and do nothing once the controller is
 * gone.
 */
#include "shell/PanelController.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <vector>

#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/Trace.h"
#include "shell/ItemActions.h"
#include "shell/KeyMap.h"
#include "shell/PanelPlacement.h"
#include "shell/PreviewWindow.h"
#include "shell/SearchModel.h"
#include "shell/SearchPanel.h"
#include "shell/Thumbs.h"

namespace qvn {
namespace {

// The names Qt's X11 platform gives this program's windows in WM_CLASS: the instance is
// $RESOURCE_NAME or the executable's file name, the class the application name or else the
// executable's file name with its first letter a capital.
FrontApp::WmClass ownClass() {
  QString base;
  QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) base = QFileInfo(args.first()).fileName();
  QString instance = qEnvironmentVariable("RESOURCE_NAME");
  if (instance.isEmpty()) instance = base;
  QString className = QCoreApplication::applicationName();
  if (className.isEmpty()) {
    className = base;
    // Without an application name, an executable "prog" gives the class "Prog".
    if (!className.isEmpty() && className.at(0).isLower()) className[0] = className.at(0).toUpper();
  }
  return {instance.toStdString(), className.toStdString()};
}

bool pathExists(const std::string& path) {
  // lstat does not follow links, so a dangling link still exists and can be previewed.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

PanelController& PanelController::shared() {
  // Never deleted, so the destructor does not run for this instance at exit.
  static PanelController* instance = new PanelController(ItemActions::shared());
  return *instance;
}

PanelController::PanelController(ItemActions& actions, QObject* parent, Thumbs* thumbs)
    : QObject(parent), actions_(actions), model_(actions.model()), thumbs_(thumbs), life_(std::make_shared<PanelController*>(this)) {
  model_.setPanel(this);
}

PanelController::~PanelController() {
  // Goes first: from here on a job still queued finds its weak pointer expired and leaves the
  // half-destroyed controller alone.
  life_.reset();
  sizeStore_.cancel();
  deactivation_.cancel();
  handover_.cancel();
  if (activationToken_) Notify::remove(*activationToken_);
  // The application object may already be gone, and its filter list with it.
  if (keyMap_ && qApp) qApp->removeEventFilter(keyMap_);
  delete keyMap_;
  delete panel_;  // the preview is the panel's child
  model_.setPanel(nullptr);
}

void PanelController::setUp() {
  if (panel_) return;
  panel_ = new SearchPanel();
  // panelResized ignores this size, so the restored size is not stored again as if the user had
  // chosen it.
  placedSize_ = PanelPlacement::storedSize();
  panel_->resize(placedSize_);
  connect(panel_, &SearchPanel::deactivated, this, &PanelController::panelDeactivated);
  connect(panel_, &SearchPanel::resized, this, &PanelController::panelResized);

  preview_ = new PreviewWindow(panel_, thumbs_ ? *thumbs_ : Thumbs::shared());
  connect(preview_, &PreviewWindow::deactivated, this, &PanelController::previewDeactivated);

  FrontApp::start();
  // Seeds the last other application with the window already in front, as the observer reports
  // only later changes.
  noteActivation(FrontApp::frontmostClass());
  std::weak_ptr<PanelController*> alive = life_;
  activationToken_ = Notify::observe(kAppActivatedNotification, [alive] {
    if (std::shared_ptr<PanelController*> self = alive.lock()) (*self)->noteActivation(FrontApp::frontmostClass());
  });

  keyMap_ = new KeyMap(*this, actions_);
  // Installed on the application, the filter sees keys before the widgets they are meant for.
  qApp->installEventFilter(keyMap_);
}

void PanelController::show() {
  if (!panel_) return;
  model_.prepare(lastOtherClass_ && FrontApp::isFileManager(*lastOtherClass_));
  // A panel already on screen stays where it is and keeps its size.
  if (!panel_->isVisible()) place();
  bringUp();
}

void PanelController::showForFileManager() {
  if (!panel_) return;
  if (!panel_->isVisible()) {
    show();
    return;
  }
  bringUp();
}

void PanelController::bringUp() {
  if (Trace::on()) Trace::line("panel shown");
  // A check still queued from an earlier loss of the keyboard could otherwise hide the panel just
  // brought up.
  deactivation_.cancel();
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
  model_.requestFocus();
}

void PanelController::hide() {
  if (!panel_) return;
  deactivation_.cancel();
  handover_.cancel();
  // Hiding may cut a handover short. Its timer is cancelled above, so nothing else would clear the
  // flag, and hideUnlessActive would go on ignoring losses.
  handingOver_ = false;
  if (preview_->isVisible()) preview_->hide();
  panel_->hide();
}

void PanelController::togglePreview() {
  if (!panel_) return;
  std::optional<std::string> path = model_.selectedPath();
  if (!path || !pathExists(*path)) {
    QApplication::beep();
    return;
  }
  // Set before the branch, so the panel has the current path whether the preview opens or closes.
  panel_->setPreviewPath(*path);
  if (preview_->isVisible()) {
    closePreview();
    return;
  }
  preview_->showItem(*path);
  if (!preview_->isVisible()) {
    QRect around = panel_->geometry();
    QRect frame(QPoint(0, 0), preview_->size());
    frame.moveCenter(around.center());
    preview_->move(frame.topLeft());
  }
  // Must come before the preview is activated: that takes the keyboard from the panel, which would
  // otherwise queue a check that may hide both.
  handOver();
  preview_->show();
  preview_->raise();
  preview_->activateWindow();
}

void PanelController::closePreview() {
  if (!panel_) return;
  // Begun before the preview hides, since for a moment neither window may have the keyboard.
  handOver();
  preview_->hide();
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

void PanelController::previewSelection() {
  if (!panel_) return;
  std::optional<std::string> path = model_.selectedPath();
  if (!path) return;
  panel_->setPreviewPath(*path);
  // Only changes what the preview holds; it neither shows the window nor moves the keyboard.
  preview_->showItem(*path);
}

bool PanelController::handle(QKeyEvent* event) { return handle(event, QApplication::activeWindow()); }

bool PanelController::handle(QKeyEvent* event, QWidget* window) {
  if (!event || !keyMap_) return false;
  return keyMap_->handle(*event, window);
}

SearchPanel* PanelController::panel() const { return panel_; }

const QWidget* PanelController::panelWindow() const { return panel_; }

const QWidget* PanelController::previewWindow() const { return preview_; }

bool PanelController::visible() const { return panel_ && panel_->isVisible(); }

bool PanelController::visibleAndKey() const { return visible() && panel_->isActiveWindow(); }

void PanelController::setSettingsWindow(QWidget* window) { settingsWindow_ = window; }

QWidget* PanelController::contentHost() const { return panel_ ? panel_->contentHost() : nullptr; }

void PanelController::setContent(QWidget* view) {
  if (panel_) panel_->setContent(view);
}

void PanelController::openSettings() {
  if (onOpenSettings) onOpenSettings();
}

void PanelController::place() {
  if (!panel_) return;
  std::vector<PanelPlacement::Screen> screens;
  int primary = 0;
  QScreen* primaryScreen = QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens()) {
    // Taken before the screen is appended, so the size is the index it is about to get.
    if (s == primaryScreen) primary = int(screens.size());
    screens.push_back({s->geometry(), s->availableGeometry()});
  }
  std::optional<QRect> frame = PanelPlacement::frame(screens, primary, QCursor::pos(), panel_->size());
  if (!frame) return;
  // Qt does not make a widget smaller than its minimum. A 500 by 300 frame with a 600 by 400
  // minimum gives 600 by 400, and noting that size keeps panelResized from storing it as the
  // user's.
  placedSize_ = frame->size().expandedTo(panel_->minimumSize());
  panel_->setGeometry(*frame);
}

void PanelController::noteActivation(const std::optional<FrontApp::WmClass>& wmClass) {
  // Returning early keeps the last other application known while the panel itself is in front.
  if (!wmClass || isOwnClass(*wmClass)) return;
  const FrontApp::WmClass& c = *wmClass;
  lastOtherClass_ = c;
  if (FrontApp::isFileManager(c.instance))
    lastOtherApp_ = c.instance;
  else if (FrontApp::isFileManager(c.className))
    lastOtherApp_ = c.className;
  else
    lastOtherApp_ = c.instance.empty() ? c.className : c.instance;
}

bool PanelController::isOwnClass(const FrontApp::WmClass& wmClass) {
  // Worked out once, at the first call, so a later change of the application name is not noticed.
  static const FrontApp::WmClass own = ownClass();
  return wmClass == own;
}

void PanelController::panelDeactivated() {
  // Hiding the panel can itself take the keyboard away; there is nothing left to do then.
  if (!panel_ || !panel_->isVisible()) return;
  // The keyboard is known to have gone to the settings, so there is no need to wait for the
  // deferred check.
  if (settingsWindow_ && settingsWindow_->isActiveWindow()) {
    hide();
    return;
  }
  hideUnlessActive();
}

void PanelController::previewDeactivated() {
  if (!panel_ || !panel_->isVisible() || !preview_->isVisible()) return;
  hideUnlessActive();
}

void PanelController::hideUnlessActive() {
  deactivation_.cancel();
  // The end of the handover checks.
  if (handingOver_) return;
  std::weak_ptr<PanelController*> alive = life_;
  // Shared by the queued job and deactivation_, so that a cancel before the job runs turns it into
  // a no-op.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  deactivation_ = Cancellable(flag);
  // Posted rather than checked at once, because the window that gets the keyboard next may not be
  // active yet when this one loses it.
  MainLoop::main().post([alive, flag] {
    if (flag->load()) return;
    if (std::shared_ptr<PanelController*> self = alive.lock()) (*self)->checkStillActive();
  });
}

void PanelController::handOver() {
  deactivation_.cancel();
  // Each handover starts the full limit anew: with two of them 1 second apart, the check runs 2.5
  // seconds after the first.
  handover_.cancel();
  handingOver_ = true;
  std::weak_ptr<PanelController*> alive = life_;
  handover_ = MainLoop::main().after(kHandoverLimit, [alive] {
    std::shared_ptr<PanelController*> self = alive.lock();
    if (!self) return;
    (*self)->handingOver_ = false;
    (*self)->checkStillActive();
  });
}

void PanelController::checkStillActive() {
  // Already hidden or active again: the loss was only passing.
  if (!panel_ || !panel_->isVisible() || panel_->isActiveWindow()) return;
  // The preview keeps the panel on screen while it has the keyboard.
  if (preview_->isVisible() && preview_->isActiveWindow()) return;
  hide();
}

void PanelController::panelResized(QSize size) {
  if (size == placedSize_) return;
  // Every new size restarts the wait, so dragging an edge stores one size, 0.4 seconds after the
  // last change.
  sizeStore_.cancel();
  std::weak_ptr<PanelController*> alive = life_;
  sizeStore_ = MainLoop::main().after(kResizeSettle, [alive] {
    std::shared_ptr<PanelController*> self = alive.lock();
    if (!self || !(*self)->panel_) return;
    // Reads the size the panel has now, not the one that started the timer, and notes it so that
    // the same size is not stored twice.
    QSize now = (*self)->panel_->size();
    (*self)->placedSize_ = now;
    PanelPlacement::store(now);
  });
}

}  // namespace qvn
