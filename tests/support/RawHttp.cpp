#include "tests/support/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace crvn::test {

namespace {
// A receive with a time-out is not restarted after the process was stopped
// (by a debugger taking its stacks, say): it is made again.
ssize_t receive(int fd, void* buffer, size_t length) {
  ssize_t n;
  while ((n = recv(fd, buffer, length, 0)) < 0 && errno == EINTR) {
  }
  return n;
}

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
  });
}
}  // namespace

std::optional<std::string> RawHttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (sameName(key, name)) return value;
  return std::nullopt;
}

std::vector<std::string> RawHttpResponse::headerNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

RawHttpConnection::RawHttpConnection(uint16_t port) : RawHttpConnection(port, std::string()) {}

RawHttpConnection::RawHttpConnection(uint16_t port, const std::string& sourceAddress)
    : RawHttpConnection(port, sourceAddress, "127.0.0.1") {}

RawHttpConnection::RawHttpConnection(uint16_t port, const std::string& sourceAddress,
                                     const std::string& targetAddress) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  timeval timeout{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (!sourceAddress.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, targetAddress.c_str(), &address.sin_addr) != 1 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawHttpConnection::~RawHttpConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawHttpConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

void RawHttpConnection::shutdownWrite() { shutdown(fd_, SHUT_WR); }

std::string RawHttpConnection::readAll() {
  std::string all = std::move(pending_);
  pending_.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = receive(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, size_t(n));
  }
  return all;
}

std::string RawHttpConnection::readBytes(size_t count) {
  char buffer[65536];
  while (pending_.size() < count) {
    const ssize_t n = receive(fd_, buffer, std::min(sizeof buffer, count - pending_.size()));
    if (n <= 0) break;
    pending_.append(buffer, size_t(n));
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, out.size());
  return out;
}

bool RawHttpConnection::peerClosed() {
  if (!pending_.empty()) return false;
  char byte;
  const ssize_t n = receive(fd_, &byte, 1);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string RawHttpConnection::readHead() {
  char buffer[4096];
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = receive(fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, size_t(n));
  }
  std::string head = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  return head;
}

std::optional<RawHttpResponse> RawHttpConnection::readResponse() {
  const std::string head = readHead();
  if (head.empty()) return std::nullopt;
  RawHttpResponse response = parseRawResponse(head);
  if (const auto length = response.header("Content-Length")) response.body = readBytes(std::stoull(*length));
  return response;
}

RawHttpResponse parseRawResponse(const std::string& bytes) {
  RawHttpResponse response;
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  response.head = bytes.substr(0, end + 2);
  response.body = bytes.substr(end + 4);
  size_t line = response.head.find("\r\n");
  const std::string statusLine = response.head.substr(0, line);
  if (statusLine.size() >= 12) response.status = std::atoi(statusLine.c_str() + 9);
  while (line + 2 < response.head.size()) {
    const size_t next = response.head.find("\r\n", line + 2);
    const std::string text = response.head.substr(line + 2, next - line - 2);
    const size_t colon = text.find(": ");
    if (colon != std::string::npos)
      response.headers.emplace_back(text.substr(0, colon), text.substr(colon + 2));
    line = next;
  }
  return response;
}

RawHttpResponse rawExchange(uint16_t port, std::string_view request) {
  RawHttpConnection connection(port);
  if (!connection.connected() || !connection.send(request)) return {};
  return parseRawResponse(connection.readAll());
}

std::optional<std::string> dechunk(std::string_view body) {
  std::string out;
  for (;;) {
    const size_t lineEnd = body.find("\r\n");
    if (lineEnd == std::string_view::npos) return std::nullopt;
    char* end = nullptr;
    const std::string sizeText(body.substr(0, lineEnd));
    const unsigned long long size = std::strtoull(sizeText.c_str(), &end, 16);
    if (end == sizeText.c_str()) return std::nullopt;
    body.remove_prefix(lineEnd + 2);
    if (size == 0) return body.substr(0, 2) == "\r\n" ? std::optional(out) : std::nullopt;
    if (body.size() < size + 2 || body.substr(size, 2) != "\r\n") return std::nullopt;
    out.append(body.substr(0, size));
    body.remove_prefix(size + 2);
  }
}

}  // namespace crvn::test
