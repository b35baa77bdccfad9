#include "app/ui/DisplayConnectionWatch.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QThread>
#include <atomic>

namespace crvn {

namespace {

QtMessageHandler gPreviousHandler = nullptr;
std::function<void()> gEndProgram;
std::atomic<bool> gEnding{false};

bool connectionBroken() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  return connection && xcb_connection_has_error(connection) != 0;
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (gPreviousHandler) gPreviousHandler(type, context, message);
  if (!qGuiApp || QThread::currentThread() != qGuiApp->thread() || !connectionBroken()) return;
  if (gEnding.exchange(true)) return;
  gEndProgram();
}

}  // namespace

void DisplayConnectionWatch::install(std::function<void()> endProgram) {
  if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return;
  gEndProgram = std::move(endProgram);
  gPreviousHandler = qInstallMessageHandler(onQtMessage);
}

void DisplayConnectionWatch::disarm() {
  gEnding = true;
  if (!gEndProgram) return;
  qInstallMessageHandler(gPreviousHandler);
  gEndProgram = nullptr;
}

}  // namespace crvn
