#include "tests/support/CastReceiverPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/values/Json.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

namespace {

std::filesystem::path peersDir() {
  const char* source = std::getenv("CRVN_SOURCE_DIR");
  std::filesystem::path root = source ? source : std::filesystem::path(__FILE__).parent_path() / "../..";
  return root / "tests/peers";
}

bool hasProgram(const char* name) { return runCommand({"sh", "-c", std::string("command -v ") + name}) == 0; }

}  // namespace

std::string CastReceiverPeer::unavailableReason() {
  if (!hasProgram("node")) return "node is not installed";
  if (!hasProgram("openssl")) return "openssl is not installed";
  if (!std::filesystem::exists(peersDir() / "node_modules/castv2"))
    return "tests/peers has no node_modules (run npm install there)";
  return {};
}

CastReceiverPeer::CastReceiverPeer(Options options) {
  const auto key = (dir_.path() / "key.pem").string();
  const auto cert = (dir_.path() / "cert.pem").string();
  if (runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=FakeCast", "-days", "2",
                  "-keyout", key, "-out", cert}) != 0)
    return;
  std::vector<std::string> argv = {"node",     (peersDir() / "cast/receiver.js").string(),
                                   "--host",   options.host,
                                   "--cert",   cert,
                                   "--key",    key,
                                   "--app-id", options.appId,
                                   "--name",   options.name,
                                   "--uuid",   options.uuid,
                                   "--load-state", options.loadState,
                                   "--manufacturer", options.manufacturer};
  if (!options.autoLaunch) argv.push_back("--no-auto-launch");
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp("node", args.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  reader_ = std::thread([this] { readLoop(); });
  ready_ = waitFor([](const Value& event) { return event["event"].stringOr("") == "ready"; }).has_value();
}

CastReceiverPeer::~CastReceiverPeer() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void CastReceiverPeer::readLoop() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(out_, buffer, sizeof buffer);
    if (count <= 0) break;
    pending.append(buffer, static_cast<size_t>(count));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      auto event = parseJson(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
      if (!event) continue;
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(*event));
      changed_.notify_all();
    }
  }
}

void CastReceiverPeer::command(const Value& command) {
  auto text = writeJson(command);
  if (!text || in_ < 0) return;
  *text += '\n';
  if (write(in_, text->data(), text->size()) < 0) return;
}

std::optional<Value> CastReceiverPeer::waitFor(const std::function<bool(const Value&)>& match, Duration timeout) {
  std::unique_lock lock(mutex_);
  size_t checked = 0;
  std::optional<Value> found;
  changed_.wait_for(lock, timeout, [&] {
    for (; checked < events_.size(); ++checked) {
      if (match(events_[checked])) {
        found = events_[checked];
        return true;
      }
    }
    return false;
  });
  return found;
}

size_t CastReceiverPeer::eventCount(const std::string& event) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& entry : events_) count += entry["event"].stringOr("") == event;
  return count;
}

std::vector<Value> CastReceiverPeer::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<Value> result;
  for (const auto& event : events_)
    if (event["event"].stringOr("") == "message") result.push_back(event);
  return result;
}

std::vector<Value> CastReceiverPeer::messagesOfType(const std::string& ns, const std::string& type) const {
  std::vector<Value> result;
  auto match = castMessage(ns, type);
  for (const auto& event : messages())
    if (match(event)) result.push_back(event);
  return result;
}

std::function<bool(const Value&)> castMessage(const std::string& ns, const std::string& type) {
  return [ns, type](const Value& event) {
    if (event["event"].stringOr("") != "message" || event["namespace"].stringOr("") != ns) return false;
    auto payload = parseJson(event["data"].stringOr(""));
    return payload && (*payload)["type"].stringOr("") == type;
  };
}

}  // namespace crvn::test
