#include "platform/audio/AudioCaptureSession.h"

#include <pulse/stream.h>

#include <cstring>

#include "platform/audio/AacEncoder.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/SampleClock.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

namespace {

constexpr uint32_t kBytesPerFrame = 2 * AudioCaptureSession::kChannels;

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
  // Told once the recording has ended without a stop.
  auto fail = [&stop, failed = failureHandler](SoundServerState state) {
    if (failed && !stop->load()) failed(state);
  };
  auto encoder = AacEncoder::create(kSampleRate, kChannels, kBitRate);
  if (!encoder) return fail(SoundServerState::running);
  // A stop ends the wait for a server that does not answer.
  SoundServerState serverState = SoundServerState::notRunning;
  auto connection = PulseConnection::open("CorvaneTV system sound", PulseConnection::kDefaultTimeout,
                                          &serverState, stop.get());
  if (!connection) return fail(serverState);

  const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, uint32_t(kSampleRate), uint8_t(kChannels)};
  pa_stream* stream = pa_stream_new(connection->context(), "CorvaneTV system sound", &sampleFormat, nullptr);
  if (!stream) return fail(SoundServerState::running);
  pa_buffer_attr attributes;
  std::memset(&attributes, 0xFF, sizeof attributes);  // (uint32_t) -1: the server's choice
  attributes.fragsize = AacEncoder::kFramesPerPacket * kBytesPerFrame;
  if (pa_stream_connect_record(stream, sourceName.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
    pa_stream_unref(stream);
    return fail(SoundServerState::running);
  }

  const size_t packetBytes = AacEncoder::kFramesPerPacket * kBytesPerFrame;
  std::vector<uint8_t> pending;
  SampleClock clock(kSampleRate);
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
    if (!connection->iterate(std::chrono::milliseconds(20))) {
      fail(connection->stateAfterFailure());
      break;
    }
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!PA_STREAM_IS_GOOD(state)) {
      fail(SoundServerState::running);
      break;
    }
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
