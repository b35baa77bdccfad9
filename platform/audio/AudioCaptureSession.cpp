#include "platform/audio/AudioCaptureSession.h"

#include <pulse/stream.h>

#include <cstring>
#include <deque>

#include "platform/audio/AacEncoder.h"
#include "platform/audio/PulseConnection.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

namespace {

constexpr uint32_t kBytesPerFrame = 2 * AudioCaptureSession::kChannels;
// A gap this large between the data's clock and the arrival time starts a
// new time line (the monitor delivers nothing while nothing plays).
constexpr int64_t kMaxDriftNSec = 200'000'000;

int64_t samplesToNSec(int64_t samples) { return samples * 1'000'000'000 / AudioCaptureSession::kSampleRate; }

// Host times of the recorded samples: one anchor per stretch of continuous data.
class SampleClock {
 public:
  // n frames arrived at host time `now`.
  void arrived(int64_t frames, int64_t now) {
    const int64_t expectedEnd = anchors.empty() ? 0 : timeOf(received + frames);
    if (anchors.empty() || std::llabs(expectedEnd - now) > kMaxDriftNSec) {
      anchors.push_back({received, now - samplesToNSec(frames)});
      if (anchors.size() > 16) anchors.pop_front();
    }
    received += frames;
  }
  int64_t timeOf(int64_t sample) const {
    const Anchor* best = &anchors.front();
    for (const auto& anchor : anchors)
      if (anchor.sample <= sample) best = &anchor;
    return best->time + samplesToNSec(sample - best->sample);
  }

 private:
  struct Anchor {
    int64_t sample;
    int64_t time;
  };
  std::deque<Anchor> anchors;
  int64_t received = 0;
};

}  // namespace

AudioCaptureSession::~AudioCaptureSession() { stopRunning(); }

bool AudioCaptureSession::setOutput(std::shared_ptr<DispatchQueue> queue, OutputHandler output,
                                    DropHandler dropped) {
  if (!queue || !output || !AacEncoder::create(kSampleRate, kChannels, kBitRate)) return false;
  outputQueue = std::move(queue);
  outputHandler = std::move(output);
  dropHandler = std::move(dropped);
  return true;
}

void AudioCaptureSession::removeOutput() {
  stopRunning();
  outputQueue.reset();
  outputHandler = nullptr;
  dropHandler = nullptr;
}

bool AudioCaptureSession::startRunning() {
  if (running || !outputQueue) return false;
  stopRequested = std::make_shared<std::atomic<bool>>(false);
  running = true;
  if (input) worker = std::thread([this, source = *input] { run(source); });
  return true;
}

void AudioCaptureSession::stopRunning() {
  stopRequested->store(true);
  if (worker.joinable()) worker.join();
  running = false;
}

void AudioCaptureSession::run(std::string sourceName) {
  auto stop = stopRequested;
  auto encoder = AacEncoder::create(kSampleRate, kChannels, kBitRate);
  auto connection = PulseConnection::open("CorvaneTV system sound");
  if (!encoder || !connection) return;

  const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, uint32_t(kSampleRate), uint8_t(kChannels)};
  pa_stream* stream = pa_stream_new(connection->context(), "CorvaneTV system sound", &sampleFormat, nullptr);
  if (!stream) return;
  pa_buffer_attr attributes;
  std::memset(&attributes, 0xFF, sizeof attributes);  // (uint32_t) -1: the server's choice
  attributes.fragsize = AacEncoder::kFramesPerPacket * kBytesPerFrame;
  if (pa_stream_connect_record(stream, sourceName.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
    pa_stream_unref(stream);
    return;
  }

  const size_t packetBytes = AacEncoder::kFramesPerPacket * kBytesPerFrame;
  std::vector<uint8_t> pending;
  SampleClock clock;
  auto queue = outputQueue;
  auto output = outputHandler;
  auto dropped = dropHandler;
  auto queued = queuedBuffers;
  const AudioFormatDescription format = encoder->formatDescription();

  auto deliver = [&](AacEncoder::Packet&& packet) {
    AudioSampleBuffer buffer;
    buffer.format = format;
    buffer.data = std::move(packet.data);
    buffer.presentationTime = uint64_t(std::max<int64_t>(0, clock.timeOf(packet.firstSample)));
    if (queued->load() >= kMaxQueuedBuffers) {
      if (dropped)
        queue->async([stop, dropped] {
          if (!stop->load()) dropped();
        });
      return;
    }
    queued->fetch_add(1);
    queue->async([stop, output, queued, buffer = std::move(buffer)] {
      queued->fetch_sub(1);
      if (!stop->load()) output(buffer);
    });
  };

  while (!stop->load()) {
    if (!connection->iterate(std::chrono::milliseconds(20))) break;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!PA_STREAM_IS_GOOD(state)) break;
    if (state != PA_STREAM_READY) continue;
    const void* data = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
      length -= length % kBytesPerFrame;
      if (data) {
        clock.arrived(int64_t(length / kBytesPerFrame), currentClock()->now().count());
        const auto* bytes = static_cast<const uint8_t*>(data);
        pending.insert(pending.end(), bytes, bytes + length);
      }
      pa_stream_drop(stream);
      size_t offset = 0;
      for (; pending.size() - offset >= packetBytes; offset += packetBytes) {
        for (auto& packet : encoder->encode(reinterpret_cast<const int16_t*>(pending.data() + offset)))
          deliver(std::move(packet));
      }
      pending.erase(pending.begin(), pending.begin() + ptrdiff_t(offset));
    }
  }
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

}  // namespace crvn
