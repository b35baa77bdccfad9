#include "tests/corvanetvsdk/tvapps/WebOSTVPeer.h"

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
  std::filesystem::path root = source ? source : std::filesystem::path(__FILE__).parent_path() / "../../..";
  return root / "tests/peers";
}

bool hasProgram(const char* name) { return runCommand({"sh", "-c", std::string("command -v ") + name}) == 0; }

}  // namespace

std::string WebOSTVPeer::unavailableReason() {
  if (!hasProgram("node")) return "node is not installed";
  if (!hasProgram("openssl")) return "openssl is not installed";
  if (!std::filesystem::exists(peersDir() / "node_modules/ws")) return "tests/peers has no node_modules/ws (run npm install there)";
  return {};
}

bool WebOSTVPeer::makeCertificate(const std::string& cert, const std::string& key) {
  return runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=FakeWebOS", "-days",
                     "2", "-keyout", key, "-out", cert}) == 0;
}

WebOSTVPeer::WebOSTVPeer(Options options) {
  std::string cert = options.cert, key = options.key;
  if (cert.empty()) {
    cert = (dir_.path() / "cert.pem").string();
    key = (dir_.path() / "key.pem").string();
    if (!makeCertificate(cert, key)) return;
  }
  Array apps;
  for (const auto& app : options.apps) apps.push_back(Value(app));
  std::vector<std::string> argv = {"node",   (peersDir() / "webos/tv.js").string(),
                                   "--host", options.host,
                                   "--port", std::to_string(options.port),
                                   "--cert", cert,
                                   "--key",  key,
                                   "--pin",  options.pin,
                                   "--os-version", std::to_string(options.osVersion),
                                   "--apps", writeJson(Value(apps)).value_or("[]")};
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

WebOSTVPeer::~WebOSTVPeer() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void WebOSTVPeer::readLoop() {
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

void WebOSTVPeer::command(const Value& command) {
  auto text = writeJson(command);
  if (!text || in_ < 0) return;
  *text += '\n';
  if (write(in_, text->data(), text->size()) < 0) return;
}

std::optional<Value> WebOSTVPeer::waitFor(const std::function<bool(const Value&)>& match, Duration timeout) {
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

size_t WebOSTVPeer::eventCount(const std::string& event) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& e : events_) count += e["event"].stringOr("") == event;
  return count;
}

}  // namespace crvn::test
