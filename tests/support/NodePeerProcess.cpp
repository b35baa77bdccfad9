#include "tests/support/NodePeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/values/Json.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

namespace {

bool hasProgram(const char* name) { return runCommand({"sh", "-c", std::string("command -v ") + name}) == 0; }

}  // namespace

std::filesystem::path NodePeerProcess::peersDir() {
  const char* source = std::getenv("CRVN_SOURCE_DIR");
  std::filesystem::path root = source ? source : std::filesystem::path(__FILE__).parent_path() / "../..";
  return root / "tests/peers";
}

std::string NodePeerProcess::unavailableReason(const std::string& npmModule) {
  if (!hasProgram("node")) return "node is not installed";
  if (!hasProgram("openssl")) return "openssl is not installed";
  if (!std::filesystem::exists(peersDir() / "node_modules" / npmModule))
    return "tests/peers has no node_modules/" + npmModule + " (run npm install there)";
  return {};
}

bool NodePeerProcess::start(const std::string& script, const std::vector<std::string>& args,
                            const std::string& netns) {
  std::vector<std::string> argv = {"node", (peersDir() / script).string()};
  if (!netns.empty()) argv.insert(argv.begin(), {"/usr/sbin/ip", "netns", "exec", netns});
  argv.insert(argv.end(), args.begin(), args.end());
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (pid_ < 0) return false;
  reader_ = std::thread([this] { readLoop(); });
  return true;
}

NodePeerProcess::~NodePeerProcess() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void NodePeerProcess::readLoop() {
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

void NodePeerProcess::send(const Value& command) {
  auto text = writeJson(command);
  if (!text || in_ < 0) return;
  *text += '\n';
  if (write(in_, text->data(), text->size()) < 0) return;
}

std::optional<Value> NodePeerProcess::waitFor(const std::function<bool(const Value&)>& match, Duration timeout) {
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

std::vector<Value> NodePeerProcess::events(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Value> result;
  for (const auto& event : events_)
    if (event["event"].stringOr("") == kind) result.push_back(event);
  return result;
}

}  // namespace crvn::test
