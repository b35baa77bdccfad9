#include "platform/net/ListenerBlock.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace crvn {

namespace {

std::optional<uint32_t> ipv4(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

}  // namespace

bool ListenerBlock::block(const std::string& address, TimePoint until) {
  const auto parsed = ipv4(address);
  if (!parsed) return false;
  const auto known = until_.find(*parsed);
  if (known != until_.end()) {
    known->second = std::max(known->second, until);
    return true;
  }
  if (until_.size() >= kMaxAddresses) return false;
  until_.emplace(*parsed, until);
  changed_ = true;
  return true;
}

bool ListenerBlock::unblock(const std::string& address) {
  const auto parsed = ipv4(address);
  if (!parsed || !until_.erase(*parsed)) return false;
  changed_ = true;
  return true;
}

std::optional<TimePoint> ListenerBlock::expire(TimePoint now) {
  std::optional<TimePoint> next;
  for (auto entry = until_.begin(); entry != until_.end();) {
    if (entry->second <= now) {
      entry = until_.erase(entry);
      changed_ = true;
      continue;
    }
    if (!next || entry->second < *next) next = entry->second;
    ++entry;
  }
  return next;
}

bool ListenerBlock::apply(int listeningSocket, std::error_code* error) {
  if (!changed_) return true;
  const auto taken = [&](bool ok) {
    if (ok) {
      changed_ = false;
    } else if (error) {
      *error = std::error_code(errno, std::system_category());
    }
    return ok;
  };
  if (until_.empty()) {
    const int none = 0;
    // A socket that never took a filter has none to take off.
    return taken(setsockopt(listeningSocket, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none) == 0 ||
                 errno == ENOENT);
  }
  // The source address of the IPv4 header, compared with the addresses kept
  // out. The kernel compares with a constant that it reads as signed in two
  // instructions, so the addresses from 128.0.0.0 on are compared without
  // their top bit, apart from the others: one instruction an address. Each
  // part compares in groups that each end in one drop (a comparison jumps
  // at most 255 instructions ahead).
  constexpr uint32_t kTopBit = 0x80000000u;
  constexpr size_t kGroup = 250;
  std::vector<sock_filter> code{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_NET_OFF + 12)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kTopBit, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),  // to the low part, once its start is known
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~kTopBit),
  };
  const auto compareWith = [&](auto first, auto last) {
    for (size_t left = size_t(std::distance(first, last)); left > 0;) {
      const size_t group = std::min(left, kGroup);
      for (size_t i = 0; i < group; ++i, ++first)
        code.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, first->first & ~kTopBit, static_cast<uint8_t>(group - i), 0));
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
      left -= group;
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF));
  };
  const auto high = until_.lower_bound(kTopBit);
  compareWith(high, until_.end());
  code[2].k = static_cast<uint32_t>(code.size() - 3);
  compareWith(until_.begin(), high);
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  // Replaces the filter the socket has, if any, at once; a refused one leaves it.
  const bool ok = setsockopt(listeningSocket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
  applied_ = applied_ || ok;
  return taken(ok);
}

void ListenerBlock::release(int acceptedSocket) const {
  if (!applied_) return;
  const int none = 0;
  setsockopt(acceptedSocket, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
}

}  // namespace crvn
