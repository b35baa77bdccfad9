#include "app/ui/SingleInstance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/paths/Paths.h"

namespace crvn {

namespace {
constexpr int kConnectTimeoutMs = 1000;
}  // namespace

QString SingleInstance::socketPath() {
  const auto folder = paths::temporaryDirectory();
  return QString::fromStdString((folder / ("corvanetv-" + std::to_string(getuid()) + ".socket")).string());
}

bool SingleInstance::handOverToRunningInstance(const QString& path) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  // The connection itself is the request; nothing is read from it.
  socket.write("reopen\n");
  socket.waitForBytesWritten(kConnectTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen(std::function<void()> reopen, const QString& path) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // No program answered on it: a socket file left by a killed run.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    CRVNLog(this, "WARNING: cannot listen for other launches: " + server_->errorString().toStdString());
    server_.reset();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, reopen = std::move(reopen)] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      socket->disconnectFromServer();
      CRVNLog(this, "Another launch of the program: show the running one");
      reopen();
    }
  });
  return true;
}

void SingleInstance::close() {
  if (server_) server_->close();
}

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

}  // namespace crvn
