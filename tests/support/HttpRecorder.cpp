#include "tests/support/HttpRecorder.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/values/Json.h"

extern char** environ;

namespace crvn::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStepPause = 10ms;

std::filesystem::path scriptPath() {
  const std::filesystem::path relative = "tests/peers/http_recorder.py";
  if (const char* source = std::getenv("CRVN_SOURCE_DIR"); source && *source) return source / relative;
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "peers/http_recorder.py";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Starts argv[0] from PATH with stdin from `stdinFd` (or /dev/null) and, when
// `outputFile` is given, stdout and stderr into it. -1 on failure.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, const std::filesystem::path& outputFile) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  SpawnActions spawnActions;
  auto* actions = &spawnActions.actions;
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(actions, stdinFd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Reaps the child if it ends within `timeout`; its wait status, or empty.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;  // not our child any more
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kStepPause);
  }
}

std::string describeExit(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

std::string decodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (length < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  const size_t padding = size_t(std::count(text.end() - 2, text.end(), '='));
  out.resize(size_t(length) - padding);
  return out;
}

// The peer logs header text as Latin-1 characters, which JSON carries as
// UTF-8; this gives back the bytes that were on the wire.
std::string latin1Bytes(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

std::optional<RecordedRequest> parseRecord(const std::string& line) {
  const auto json = parseJson(line);
  if (!json) return std::nullopt;
  const auto* method = (*json)["method"].asString();
  const auto* path = (*json)["path"].asString();
  const auto* body = (*json)["body_b64"].asString();
  const auto* headers = (*json)["headers"].asArray();
  if (!method || !path || !body || !headers) return std::nullopt;
  RecordedRequest record{latin1Bytes(*method), latin1Bytes(*path), {}, decodeBase64(*body)};
  for (const auto& pair : *headers) {
    const auto* fields = pair.asArray();
    if (!fields || fields->size() != 2 || !(*fields)[0].asString() || !(*fields)[1].asString()) return std::nullopt;
    record.headers.emplace_back(latin1Bytes(*(*fields)[0].asString()), latin1Bytes(*(*fields)[1].asString()));
  }
  return record;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

HttpRecorder::HttpRecorder(HttpRecorderOptions options) : tls_(options.tls) {
  if (dir_.path().empty()) {
    error_ = "could not create a temporary folder";
    return;
  }
  if (tls_ && !makeCertificate()) return;
  if (!start(options)) stop();
}

HttpRecorder::~HttpRecorder() { stop(); }

bool HttpRecorder::makeCertificate() {
  const auto output = dir_.path() / "openssl.out";
  const pid_t pid = spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                           (dir_.path() / "key.pem").string(), "-out", caFile()},
                          -1, output);
  if (pid < 0) {
    error_ = "could not run openssl";
    return false;
  }
  auto status = waitForExit(pid, 60s);
  if (!status) {
    kill(pid, SIGKILL);
    status = waitForExit(pid, 5s);
  }
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    error_ = "openssl could not make a certificate: " + readFile(output);
    return false;
  }
  return true;
}

bool HttpRecorder::start(const HttpRecorderOptions& options) {
  const auto portFile = dir_.path() / "port";
  // The system's Python: a version manager's shim first on PATH may take
  // seconds to start on a busy machine.
  std::vector<std::string> args = {"/usr/bin/python3",
                                   scriptPath().string(),
                                   "--port-file",
                                   portFile.string(),
                                   "--log",
                                   (dir_.path() / "requests.jsonl").string(),
                                   "--status",
                                   std::to_string(options.status),
                                   "--body",
                                   options.body,
                                   "--exit-on-stdin-eof"};
  if (tls_) args.insert(args.end(), {"--tls-cert", caFile(), "--tls-key", (dir_.path() / "key.pem").string()});
  for (const auto& header : options.responseHeaders) args.insert(args.end(), {"--header", header});

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = "could not make a pipe";
    return false;
  }
  pid_ = spawn(args, pipeFds[0], {});
  close(pipeFds[0]);
  stdinPipe_ = pipeFds[1];
  if (pid_ < 0) {
    error_ = "could not run python3";
    return false;
  }

  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    // The peer renames the file into place once it listens, so it is whole.
    if (std::ifstream in(portFile); in && (in >> port_) && port_ != 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "the HTTP recorder " + describeExit(status) + " before listening";
      return false;
    }
    std::this_thread::sleep_for(kStepPause);
  }
  error_ = "the HTTP recorder did not listen within 30 s";
  return false;
}

std::string HttpRecorder::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string HttpRecorder::caFile() const { return tls_ ? (dir_.path() / "cert.pem").string() : std::string(); }

std::vector<RecordedRequest> HttpRecorder::requests() const {
  std::vector<RecordedRequest> records;
  std::ifstream log(dir_.path() / "requests.jsonl");
  for (std::string line; std::getline(log, line);)
    if (auto record = parseRecord(line)) records.push_back(std::move(*record));
  return records;
}

void HttpRecorder::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!waitForExit(pid_, 5s)) {
      kill(pid_, SIGKILL);
      waitForExit(pid_, 5s);
    }
    pid_ = -1;
  }
  if (stdinPipe_ >= 0) {
    close(stdinPipe_);
    stdinPipe_ = -1;
  }
}

}  // namespace crvn::test
