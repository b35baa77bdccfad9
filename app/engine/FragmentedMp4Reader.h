#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crvn {

// Follows a fragmented MP4 byte stream as it is written, in chunks of any
// size, and reads from each complete movie fragment its sequence number
// (mfhd) and one track's timing (tfdt, trun, with tfhd defaults).
class FragmentedMp4Reader {
 public:
  explicit FragmentedMp4Reader(uint32_t trackID) : trackID(trackID) {}

  void append(std::span<const uint8_t> bytes);

  // Movie fragments seen complete so far.
  int64_t fragmentCount() const { return _fragmentCount; }
  // The sequence number of the last movie fragment, 0 before the first.
  int64_t sequenceNumber() const { return _sequenceNumber; }
  // Decode time of the track's first sample in the last fragment that held
  // the track, and the decode time after its last sample.
  int64_t trackFragmentStart() const { return _trackFragmentStart; }
  int64_t trackDuration() const { return _trackDuration; }
  // Whether the track's first sample in the last fragment that held the track
  // is a sync sample (true when the fragment gives no sample flags).
  bool trackFragmentStartsWithSyncSample() const { return _trackFragmentStartsWithSyncSample; }
  // Samples of the track in every fragment so far.
  int64_t trackSampleCount() const { return _trackSampleCount; }
  // The stream broke the box structure; nothing more is read.
  bool isMalformed() const { return malformed; }

 private:
  void parseMovieFragment(std::span<const uint8_t> body);
  void parseTrackFragment(std::span<const uint8_t> body);

  static constexpr size_t kMaxMovieFragmentSize = 16 * 1024 * 1024;
  const uint32_t trackID;
  std::vector<uint8_t> boxHeader;   // bytes of the current box header read so far
  uint64_t boxRemaining = 0;        // body bytes of the current box still to come
  bool collectingMovieFragment = false;
  std::vector<uint8_t> movieFragment;
  bool malformed = false;
  int64_t _fragmentCount = 0;
  int64_t _sequenceNumber = 0;
  int64_t _trackFragmentStart = 0;
  int64_t _trackDuration = 0;
  int64_t _trackSampleCount = 0;
  bool _trackFragmentStartsWithSyncSample = false;
};

}  // namespace crvn
