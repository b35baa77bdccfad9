#include "app/ui/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "app/ui/InstanceSocketFolder.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/paths/PrivateFolder.h"

namespace crvn {

namespace {
constexpr int kConnectTimeoutMs = 1000;
// A running program answers as soon as its loop runs; one that is busy longer
// reads the request later and shows itself then.
constexpr int kAnswerTimeoutMs = 3000;
// A program that quits closes its socket right after it leaves a launch
// unanswered; no launch waits longer than this for it.
constexpr auto kQuittingProgramLimit = std::chrono::seconds(2);
constexpr const char* kShownAnswer = "shown\n";

std::string socketName() { return "corvanetv-" + std::to_string(getuid()) + ".socket"; }

// The user id of the program at the other end, or none when the system does not tell.
std::optional<uid_t> peerUser(const QLocalSocket& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}
}  // namespace

QString SingleInstance::socketPath(std::string* note) {
  const auto folder = InstanceSocketFolder::find(note);
  if (!folder) return {};
  return QString::fromStdString((*folder / socketName()).string());
}

std::vector<QString> SingleInstance::socketPathsInUse() {
  std::vector<QString> paths;
  for (const auto& folder : InstanceSocketFolder::foldersInUse())
    paths.push_back(QString::fromStdString((folder / socketName()).string()));
  return paths;
}

bool SingleInstance::handOverToAnyRunningInstance(const std::vector<QString>& paths, std::string* whyNot) {
  std::string notes;
  for (const QString& path : paths) {
    std::string note;
    if (handOverToRunningInstance(path, &note)) return true;
    if (!note.empty()) notes += (notes.empty() ? "" : "; ") + note;
  }
  if (whyNot) *whyNot = notes;
  return false;
}

bool SingleInstance::waitForTurn(std::string* whyNot) {
  endTurn();
  std::string why;
  auto folder = paths::PrivateFolder::cacheFolder();
  if (!folder) folder = InstanceSocketFolder::find();
  const std::filesystem::path file = folder ? *folder / kTurnFileName : std::filesystem::path();
  if (!folder)
    why = "no folder of this user's own for it";
  else if ((turn_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) < 0)
    why = file.string() + ": " + std::strerror(errno);
  const auto limit = std::chrono::steady_clock::now() + kTurnLimit;
  while (why.empty() && ::flock(turn_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      why = file.string() + ": " + std::strerror(errno);
    else if (std::chrono::steady_clock::now() >= limit)
      why =
          "an earlier launch did not hand over or listen within " + std::to_string(kTurnLimit.count()) + " s";
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!why.empty()) endTurn();
  if (whyNot) *whyNot = why.empty() ? why : "launches at the same moment are not kept apart: " + why;
  return why.empty();
}

void SingleInstance::endTurn() {
  if (turn_ < 0) return;
  ::close(turn_);
  turn_ = -1;
}

bool SingleInstance::handOverToRunningInstance(const QString& path, std::string* whyNot) {
  if (path.isEmpty()) return false;
  const auto limit = std::chrono::steady_clock::now() + kQuittingProgramLimit;
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    // A request goes only to a program of this user: another user's socket
    // at the name is neither told anything nor believed.
    const auto peer = peerUser(socket);
    if (!peer || *peer != getuid()) {
      if (whyNot)
        *whyNot = "the program at " + QFile::encodeName(path).toStdString() + " is " +
                  (peer ? "the user with id " + std::to_string(*peer) + "'s" : "of an unknown user") +
                  ", not this user's: it is not handed over to";
      return false;
    }
    socket.write("reopen\n");
    socket.waitForBytesWritten(kConnectTimeoutMs);
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerTimeoutMs)) answer += socket.readAll();
    answer += socket.readAll();
    if (answer.startsWith(kShownAnswer)) return true;
    // Still connected and silent: a busy program, which shows itself later.
    if (socket.state() == QLocalSocket::ConnectedState) return true;
    // Closed unanswered: the program quits. Its socket goes in a moment; a
    // launch that listened before would lose its own to that program's end.
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool SingleInstance::listen(std::function<void()> reopen, const QString& path) {
  // A launch that waits for its turn finds this program's socket from now on, or none.
  struct TurnEnds {
    SingleInstance& instance;
    ~TurnEnds() { instance.endTurn(); }
  } turnEnds{*this};
  if (path.isEmpty()) {
    CRVNLog(this, "WARNING: cannot listen for other launches: no folder of this user's own for the socket");
    return false;
  }
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The socket is made under a name of this process's and then renamed to
  // the path, over a file that no program answered on (left by a killed run,
  // or by a program that quits): the server knows only the first name, so
  // that its end never removes the file of a program that listens there
  // since.
  const QString ownName = path + QStringLiteral(".%1").arg(getpid());
  QLocalServer::removeServer(ownName);
  path_ = QFile::encodeName(path).toStdString();
  std::string error;
  if (!server_->listen(ownName))
    error = server_->errorString().toStdString();
  else if (::rename(QFile::encodeName(ownName).constData(), path_.c_str()) != 0)
    error = std::strerror(errno);
  if (!error.empty()) {
    CRVNLog(this, "WARNING: cannot listen for other launches: " + error);
    server_.reset();
    return false;
  }
  struct stat made {};
  if (::stat(path_.c_str(), &made) == 0) {
    device_ = uint64_t(made.st_dev);
    inode_ = uint64_t(made.st_ino);
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, reopen = std::move(reopen)] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (refusing_) {
        CRVNLog(this, "Another launch of the program while this one quits: it starts on its own");
        // The socket goes before the launch finds its request unanswered.
        server_->close();
        socket->abort();
        socket->deleteLater();
        return;
      }
      // The launch closes the connection once it has read the answer: a
      // close from this end could reach it first, and its socket would drop
      // the answer with the connection, so that it would ask again.
      socket->write(kShownAnswer);
      CRVNLog(this, "Another launch of the program: show the running one");
      reopen();
    }
  });
  return true;
}

void SingleInstance::refuseHandOvers() {
  refusing_ = true;
  // At once, without the GUI thread, which may be busy: a later launch finds
  // no program to hand over to. A connection already made is refused when
  // the GUI thread takes it.
  // Looked at once: once this file is gone and the server closed, a later
  // program's socket at the path may be given its inode number again.
  const uint64_t inode = inode_.exchange(0);
  struct stat found {};
  if (inode != 0 && ::stat(path_.c_str(), &found) == 0 && uint64_t(found.st_dev) == device_ &&
      uint64_t(found.st_ino) == inode)
    ::unlink(path_.c_str());
}

void SingleInstance::close() {
  refuseHandOvers();
  if (server_) server_->close();
}

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() { endTurn(); }

}  // namespace crvn
