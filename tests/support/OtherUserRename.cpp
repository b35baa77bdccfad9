#include "tests/support/OtherUserRename.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/support/OtherUserSocket.h"

namespace crvn::test {

std::optional<bool> OtherUserRename::replace(const std::filesystem::path& file, const std::string& text) {
  if (::geteuid() != 0) return std::nullopt;
  // Everything the other user's process needs is made here: after the fork
  // of a threaded process it makes only system calls.
  std::vector<std::string> way;  // the file, its folder, that one's folder, ... up to "/"
  for (std::filesystem::path at = file.lexically_normal(); at.has_relative_path(); at = at.parent_path())
    way.push_back(at.string());
  std::vector<std::string> moved;
  for (const auto& path : way) moved.push_back(path + ".taken");

  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const uid_t user = OtherUserSocket::kUser;
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    for (size_t level = 0; level < way.size(); ++level) {
      if (::rename(way[level].c_str(), moved[level].c_str()) != 0) continue;
      for (size_t folder = level; folder > 0; --folder)
        if (::mkdir(way[folder].c_str(), 0777) != 0) ::_exit(3);
      const int out = ::open(way[0].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (out < 0 || ::write(out, text.data(), text.size()) != ssize_t(text.size())) ::_exit(3);
      ::close(out);
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == 2) return std::nullopt;
  return WEXITSTATUS(status) != 1;
}

}  // namespace crvn::test
