#include "tests/support/RelayServicePeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

std::string RelayServicePeer::unavailableReason() {
  if (!hasProgram("node")) return "node is not installed";
  if (!hasProgram("openssl")) return "openssl is not installed";
  if (!std::filesystem::exists(peersDir() / "node_modules/ws"))
    return "tests/peers has no node_modules/ws (run npm install there)";
  return {};
}

RelayServicePeer::RelayServicePeer(const Dict& playerProperties) {
  const auto key = (dir_.path() / "key.pem").string();
  const auto cert = caFile();
  // A self-signed certificate for the address, which serves as its own CA.
  if (runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Relay stand-in", "-days",
                  "2", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}) != 0)
    return;
  std::vector<std::string> argv = {"node",     (peersDir() / "relay/relay.js").string(),
                                   "--cert",   cert,
                                   "--key",    key,
                                   "--props",  writeJson(playerProperties).value_or("{}"),
                                   "--stream", streamFile().string()};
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
  if (auto ready = waitFor(relayEvent("ready"))) port_ = int((*ready)["port"].intOr(0));
}

RelayServicePeer::~RelayServicePeer() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void RelayServicePeer::readLoop() {
  std::string pending;
  char buffer[65536];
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

void RelayServicePeer::command(const std::string& cmd, const Dict& extra) {
  Dict command = extra;
  command.set("cmd", cmd);
  auto text = writeJson(command);
  if (!text || in_ < 0) return;
  *text += '\n';
  if (write(in_, text->data(), text->size()) < 0) return;
}

std::optional<Value> RelayServicePeer::waitFor(const std::function<bool(const Value&)>& match, Duration timeout) {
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

std::vector<Value> RelayServicePeer::events(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Value> result;
  for (const auto& event : events_)
    if (event["event"].stringOr("") == kind) result.push_back(event);
  return result;
}

std::function<bool(const Value&)> relayEvent(const std::string& kind) {
  return [kind](const Value& event) { return event["event"].stringOr("") == kind; };
}

}  // namespace crvn::test
