#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

namespace crvn::test {

// A local socket that a process of another user (the unprivileged "nobody",
// uid 65534) listens on, as any user of a shared computer can in a shared
// folder: it takes every connection and either never answers or answers as
// the running program does ("shown"). Needs root, to become that user; the
// process ends with the object.
class OtherUserSocket {
 public:
  static constexpr uid_t kUser = 65534;
  enum class Answer { never, shown };

  // None when this process cannot become another user (not root) or the
  // socket cannot be made.
  static std::unique_ptr<OtherUserSocket> listen(const std::filesystem::path& path, Answer answer);
  ~OtherUserSocket();
  OtherUserSocket(const OtherUserSocket&) = delete;
  OtherUserSocket& operator=(const OtherUserSocket&) = delete;

 private:
  explicit OtherUserSocket(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace crvn::test
