#include "tests/support/FileServer.h"

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/FreePorts.h"
#include "tests/support/SyntheticVideo.h"

namespace crvn::test {

std::unique_ptr<FileServer> FileServer::start(const std::filesystem::path& folder, const Options& options) {
  const uint16_t port = options.port ? options.port : freePortRange(1);
  if (port == 0) return nullptr;
  std::vector<std::string> argv;
  if (!options.netns.empty()) argv = {"/usr/sbin/ip", "netns", "exec", options.netns};
  // The system's Python: a version manager's shim first on PATH may take
  // seconds to start on a busy machine.
  for (const char* part : {"/usr/bin/python3", "-m", "http.server"}) argv.emplace_back(part);
  argv.insert(argv.end(), {std::to_string(port), "--bind", options.address, "--directory", folder.string()});
  auto process = ChildProcess::start(argv, {.outputFile = options.outputFile});
  if (!process) return nullptr;
  std::unique_ptr<FileServer> server(new FileServer(std::move(process), options.address, port));
  // A connection alone could be one to ourselves; an HTTP answer is python's.
  const std::string probe = "curl -s -o /dev/null -w '%{http_code}' --max-time 2 " + server->baseURL() + "/";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && server->process_->isRunning()) {
    if (commandOutput(probe) == "200") return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return nullptr;
}

std::string FileServer::baseURL() const { return "http://" + address_ + ":" + std::to_string(port_); }

}  // namespace crvn::test
