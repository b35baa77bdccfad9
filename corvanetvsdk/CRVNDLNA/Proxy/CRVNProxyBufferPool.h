#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace crvn {

// The memory all proxy connections may hold for their televisions: the
// bytes taken from upstream and not yet written to the television. Each
// connection may always hold kGuaranteedBytes, so that no peer can starve a
// television of its buffer; beyond that the connections share kSharedBytes.
// A connection that gets no more stops reading upstream until its
// television has taken enough.
class CRVNProxyBufferPool : public std::enable_shared_from_this<CRVNProxyBufferPool> {
 public:
  static constexpr uint64_t kGuaranteedBytes = 0x200000;
  static constexpr uint64_t kSharedBytes = 0x2000000;

  // One connection's share. Every operation may be called from any thread;
  // its bytes return to the pool when it is destroyed.
  class Account {
   public:
    explicit Account(std::shared_ptr<CRVNProxyBufferPool> pool) : pool_(std::move(pool)) {}
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // Takes the bytes when the account, holding at most `limit` then, and
    // the pool have room; otherwise marks the account paused.
    bool take(uint64_t bytes, uint64_t limit);
    // Gives the bytes back; true, clearing the mark, when the account was
    // paused and now holds less than `resumeBelow`.
    bool give(uint64_t bytes, uint64_t resumeBelow);
    void clearPause();
    bool paused() const;
    uint64_t held() const;

   private:
    const std::shared_ptr<CRVNProxyBufferPool> pool_;
    uint64_t held_ = 0;  // under the pool's lock
    bool paused_ = false;
  };

  std::unique_ptr<Account> openAccount() { return std::make_unique<Account>(shared_from_this()); }
  // All bytes held now, and the most ever held at once.
  uint64_t bufferedBytes() const;
  uint64_t peakBufferedBytes() const;

 private:
  static uint64_t sharedPart(uint64_t held) { return held > kGuaranteedBytes ? held - kGuaranteedBytes : 0; }

  mutable std::mutex mutex_;
  uint64_t total_ = 0;
  uint64_t shared_ = 0;
  uint64_t peak_ = 0;
};

}  // namespace crvn
