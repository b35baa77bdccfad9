// The program's entry: the Qt application loop with the application shell.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <functional>
#include <iostream>
#include <thread>

#include "app/engine/AppDelegate.h"
#include "app/engine/ApplicationFolders.h"
#include "app/engine/DMRManager.h"
#include "app/engine/MediaConverter.h"
#include "app/engine/MediaPlaybackControl.h"
#include "app/engine/MirroringEngine.h"
#include "app/ui/CommandLineOptions.h"
#include "app/ui/DisplayConnectionWatch.h"
#include "app/ui/ProgramEnd.h"
#include "app/ui/QtApplicationWindows.h"
#include "app/ui/QtMainQueue.h"
#include "app/ui/SingleInstance.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/memory/AllocatorSettings.h"
#include "platform/text/Format.h"

namespace {

// A standard stream that is closed, or a pipe whose reader went
// (`corvanetv 2>&1 | head -1`), never ends the program: a write to it, or to a
// socket whose peer closed, fails instead of raising SIGPIPE. A closed
// descriptor is opened on /dev/null, so that no file or socket opened later
// takes its number and receives what is meant for standard error.
void guardStandardStreams() {
  signal(SIGPIPE, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread is made: the arenas are limited as they are created.
  crvn::AllocatorSettings::apply();
  guardStandardStreams();
  if (const auto status = crvn::CommandLineOptions::handle(argc, argv, std::cout)) return *status;

  // Ctrl-C, SIGTERM and SIGHUP (the terminal it runs in closed) are taken by
  // one thread of ours and become the quit command; every thread created
  // later inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Without any display (a server, a CI machine) the program still runs its
  // device layer: its windows go to Qt's offscreen platform.
  const bool headless = !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM");
  if (headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(crvn::AppDelegate::applicationName()));
  QApplication::setQuitOnLastWindowClosed(false);
  // A later launch hands over to the running program, wherever that one
  // listens, before it starts a server or touches the log, and ends. Launches
  // at the same moment take turns: one of them runs.
  crvn::SingleInstance singleInstance;
  std::string turnNote, folderNote, handOverNote;
  singleInstance.waitForTurn(&turnNote);
  const QString instanceSocket = crvn::SingleInstance::socketPath(&folderNote);
  if (crvn::SingleInstance::handOverToAnyRunningInstance(crvn::SingleInstance::socketPathsInUse(),
                                                         &handOverNote))
    return 0;
  // This launch runs: its log says why it found no program to hand over to,
  // or why it keeps its socket elsewhere.
  for (const auto& note : {turnNote, folderNote, handOverNote})
    if (!note.empty()) crvn::CRVNLog(nullptr, "WARNING: " + note);
  std::function<void()> reopen;
  singleInstance.listen(
      [&reopen] {
        if (reopen) reopen();
      },
      instanceSocket);
  const auto qtMainQueue = crvn::QtMainQueue::create();
  crvn::setMainQueue(qtMainQueue);
  if (headless) crvn::CRVNLog(nullptr, "No display: running without windows", true);
  crvn::CRVNDeviceLayerWiring::install(crvn::ApplicationFolders::httpServerRootDirectory().value_or(std::filesystem::path()));

  crvn::QtApplicationWindows windows(crvn::WindowServices{crvn::MirroringEngine::sharedInstance(),
                                                          crvn::DMRManager::sharedInstance(),
                                                          crvn::MediaPlaybackControl::deviceLayer()});
  crvn::AppDelegate appDelegate(windows);
  // From the quit's start a later launch runs on its own.
  windows.controller().setQuitHandler([&appDelegate, &singleInstance] {
    singleInstance.close();
    appDelegate.quit();
  });
  windows.controller().observeUpdateAvailability(&appDelegate.isUpdateAvailable);
  reopen = [&appDelegate] { appDelegate.applicationShouldHandleReopen(); };
  // The main view's first use of the device-selection facade starts the device layer.
  crvn::MediaConverter::sharedInstance().setCodecSupport(crvn::DMRManager::sharedInstance());

  // The X server went away (the session ended): what runs on the TV stops,
  // the log is closed, and the program ends without Qt's exit.
  crvn::DisplayConnectionWatch::install([&windows, &appDelegate, &singleInstance, qtMainQueue] {
    crvn::CRVNLog(nullptr, "The X server went away: stop and quit", true);
    singleInstance.close();
    appDelegate.quitBegins();
    bool stopped = false;
    windows.controller().stopActivitiesWithCompletionBlock([&stopped] { stopped = true; });
    if (!qtMainQueue->runTasksUntil([&stopped] { return stopped; }, std::chrono::seconds(5)))
      crvn::CRVNLog(nullptr, "The stop did not complete: quit anyway", true);
    appDelegate.applicationWillTerminate();
    crvn::CRVNLog(nullptr, "Quit after the end of the X session", true);
    crvn::ProgramEnd::now(0);
  });

  std::thread([stopSignals, &appDelegate, &singleInstance] {
    int received = 0;
    sigwait(&stopSignals, &received);
    // At once, whatever the main thread is doing: a later launch starts a
    // program of its own, and a wait for the sound server under way ends
    // by the quit's limit.
    singleInstance.refuseHandOvers();
    appDelegate.quitBegins();
    crvn::mainQueue().async([&appDelegate, &singleInstance, received] {
      crvn::CRVNLog(nullptr, crvn::format("Stopping on signal %d", received), true);
      singleInstance.close();
      appDelegate.quit();
    });
  }).detach();

  crvn::mainQueue().async([&appDelegate] { appDelegate.applicationDidFinishLaunching(); });
  const int status = QApplication::exec();
  // The end of the X session must not run the end again from here on.
  crvn::DisplayConnectionWatch::disarm();
  reopen = nullptr;
  appDelegate.applicationWillTerminate();
  singleInstance.close();
  // The program's threads may still run (requests, probes, timers): nothing
  // they reach is destroyed under them.
  crvn::ProgramEnd::now(status);
}
