#include "tests/support/Chromium.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/net/HttpClient.h"
#include "tests/support/FreePorts.h"

extern char** environ;

namespace crvn::test {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(200);
}

HeadlessChromium::HeadlessChromium() {
  if (access("/usr/bin/chromium", X_OK) != 0 || access("/usr/bin/chromedriver", X_OK) != 0) {
    error_ = "chromium or chromedriver is not installed";
    return;
  }
  port_ = freePortRange(1);
  const std::string portArgument = "--port=" + std::to_string(port_);
  const char* argv[] = {"/usr/bin/chromedriver", portArgument.c_str(), "--silent", nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group: the browser joins it
  posix_spawnattr_setpgroup(&attributes, 0);
  const int status = posix_spawn(&driver_, argv[0], nullptr, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    driver_ = -1;
    error_ = "chromedriver did not start";
    return;
  }
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    const auto answer = call("GET", "/status", {});
    ready = answer && nlohmann::json::parse(*answer, nullptr, false)
                          .value("value", nlohmann::json::object())
                          .value("ready", false);
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready) {
    error_ = "chromedriver did not become ready";
    return;
  }
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"goog:chromeOptions",
           {{"binary", "/usr/bin/chromium"},
            {"args",
             {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", "--disable-breakpad", "--autoplay-policy=no-user-gesture-required",
              "--user-data-dir=" + profile_.path().string()}}}}}}}}};
  const auto answer = call("POST", "/session", capabilities.dump());
  const auto json = answer ? nlohmann::json::parse(*answer, nullptr, false) : nlohmann::json();
  if (json.is_object() && json.contains("value") && json["value"].is_object() &&
      json["value"].contains("sessionId") && json["value"]["sessionId"].is_string())
    session_ = json["value"]["sessionId"].get<std::string>();
  else
    error_ = "no browser session: " + answer.value_or("no answer");
}

HeadlessChromium::~HeadlessChromium() {
  if (!session_.empty()) call("DELETE", "/session/" + session_, {});
  if (driver_ > 0) {
    kill(-driver_, SIGTERM);
    waitpid(driver_, nullptr, 0);
    kill(-driver_, SIGKILL);  // whatever of the browser is left in the group
  }
}

std::optional<std::string> HeadlessChromium::call(const std::string& method, const std::string& path,
                                                  const std::string& body) {
  HttpRequest request;
  request.method = method;
  request.url = "http://127.0.0.1:" + std::to_string(port_) + path;
  request.body = body;
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  request.timeout = std::chrono::seconds(60);
  const HttpResponse response = HttpClient::perform(request);
  if (!response.transportOk()) return std::nullopt;
  return response.body;
}

bool HeadlessChromium::navigate(const std::string& url) {
  if (!ok()) return false;
  const auto answer = call("POST", "/session/" + session_ + "/url", nlohmann::json{{"url", url}}.dump());
  return answer && nlohmann::json::parse(*answer, nullptr, false).value("value", nlohmann::json(1)).is_null();
}

std::optional<std::string> HeadlessChromium::execute(const std::string& script) {
  if (!ok()) return std::nullopt;
  const auto answer = call("POST", "/session/" + session_ + "/execute/sync",
                           nlohmann::json{{"script", script}, {"args", nlohmann::json::array()}}.dump());
  if (!answer) return std::nullopt;
  const auto json = nlohmann::json::parse(*answer, nullptr, false);
  if (!json.is_object() || !json.contains("value")) return std::nullopt;
  return json["value"].dump();
}

bool HeadlessChromium::waitUntil(const std::string& script, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (execute(script) == "true") return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

}  // namespace crvn::test
