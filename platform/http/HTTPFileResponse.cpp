#include "platform/http/HTTPFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace crvn {

namespace {
constexpr uint64_t kMaxRead = 1024 * 1024;
}

std::shared_ptr<HTTPFileResponse> HTTPFileResponse::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HTTPFileResponse>(new HTTPFileResponse(fd, uint64_t(info.st_size)));
}

HTTPFileResponse::~HTTPFileResponse() { ::close(fd_); }

std::optional<Data> HTTPFileResponse::readDataOfLength(uint64_t length) {
  const uint64_t count = std::min({length, length_ - offset_, kMaxRead});
  Data chunk(count);
  size_t filled = 0;
  while (filled < count) {
    const ssize_t n = pread(fd_, chunk.data() + filled, count - filled, off_t(offset_ + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += size_t(n);
  }
  if (filled < count) {
    // The file shrank or failed to read: end the body where the data ends.
    chunk.resize(filled);
    length_ = offset_ + filled;
  }
  offset_ += filled;
  return chunk;
}

}  // namespace crvn
