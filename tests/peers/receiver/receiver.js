'use strict';

// Reads CMAF fragments framed as "CORV" + length (u32) + startCTS, duration,
// sequence number, flags (u64 each, little-endian) + fragment, every byte
// XOR-ed with one mask byte, and feeds them to a Media Source SourceBuffer.
(function () {
  const params = new URLSearchParams(location.search);
  const src = params.get('src') || '/spiegel?chunked=true';
  const mask = parseInt(params.get('mask') || '0x5A') & 0xff;
  const codecs = params.get('codecs') || 'avc1.4d401e';
  const HEADER = 40;

  const result = {
    state: 'starting',   // starting, streaming, ended, error
    error: null,
    frames: 0,
    initSegments: 0,
    bytes: 0,
    currentTime: 0,
    buffered: 0,
    readyState: 0,
    arrivals: [],        // [{sequenceNumber, startCTS, flags, receivedAt}] for latency figures
  };
  window.receiverResult = result;
  const video = document.getElementById('video');
  const output = document.getElementById('result');

  function show() {
    result.currentTime = video.currentTime;
    result.readyState = video.readyState;
    result.buffered = video.buffered.length ? video.buffered.end(video.buffered.length - 1) : 0;
    output.textContent = JSON.stringify(result, (key, value) => key === 'arrivals' ? value.length : value);
  }
  function fail(message) {
    if (result.error === null) result.error = String(message);
    result.state = 'error';
    show();
  }

  function littleEndian(bytes, offset, count) {
    let value = 0;
    for (let i = count - 1; i >= 0; --i) value = value * 256 + bytes[offset + i];
    return value;
  }

  // Undoes the mask and cuts whole frames out of the bytes received so far.
  class FrameReader {
    constructor(onFrame) {
      this.pending = new Uint8Array(0);
      this.onFrame = onFrame;
    }
    push(chunk) {
      for (let i = 0; i < chunk.length; ++i) chunk[i] ^= mask;
      const joined = new Uint8Array(this.pending.length + chunk.length);
      joined.set(this.pending, 0);
      joined.set(chunk, this.pending.length);
      let offset = 0;
      while (joined.length - offset >= HEADER) {
        if (joined[offset] !== 0x43 || joined[offset + 1] !== 0x4f || joined[offset + 2] !== 0x52 ||
            joined[offset + 3] !== 0x56) {
          throw new Error('frame does not begin with CORV at byte ' + (result.bytes + offset));
        }
        const length = littleEndian(joined, offset + 4, 4);
        if (joined.length - offset - HEADER < length) break;
        this.onFrame({
          startCTS: littleEndian(joined, offset + 8, 8),
          duration: littleEndian(joined, offset + 16, 8),
          sequenceNumber: littleEndian(joined, offset + 24, 8),
          flags: littleEndian(joined, offset + 32, 8),
          fragment: joined.slice(offset + HEADER, offset + HEADER + length),
        });
        offset += HEADER + length;
      }
      this.pending = joined.slice(offset);
    }
  }

  async function run() {
    if (!window.MediaSource || !MediaSource.isTypeSupported('video/mp4; codecs="' + codecs + '"')) {
      throw new Error('video/mp4 with ' + codecs + ' is not supported');
    }
    const source = new MediaSource();
    video.src = URL.createObjectURL(source);
    await new Promise((resolve) => source.addEventListener('sourceopen', resolve, { once: true }));
    const buffer = source.addSourceBuffer('video/mp4; codecs="' + codecs + '"');
    const queue = [];
    const append = () => {
      if (buffer.updating || queue.length === 0) return;
      buffer.appendBuffer(queue.shift());
    };
    buffer.addEventListener('updateend', () => {
      // Start at the first buffered moment, gently, once.
      if (video.buffered.length && video.currentTime < video.buffered.start(0)) {
        video.currentTime = video.buffered.start(0);
      }
      if (video.paused && video.readyState >= 2) video.play().catch(fail);
      append();
      show();
    });
    buffer.addEventListener('error', () => fail('SourceBuffer error'));

    const reader = new FrameReader((frame) => {
      result.frames += 1;
      if (frame.flags & 4) result.initSegments += 1;
      result.arrivals.push({ sequenceNumber: frame.sequenceNumber, startCTS: frame.startCTS,
                             flags: frame.flags, receivedAt: performance.now() });
      queue.push(frame.fragment);
      append();
    });
    const response = await fetch(src);
    if (!response.ok) throw new Error('HTTP ' + response.status);
    result.state = 'streaming';
    const body = response.body.getReader();
    for (;;) {
      const { value, done } = await body.read();
      if (done) break;
      reader.push(value);
      result.bytes += value.length;
    }
    result.state = 'ended';
    show();
  }

  video.addEventListener('error', () => fail('media error ' + (video.error ? video.error.code + ' ' +
                                                                 video.error.message : '')));
  video.addEventListener('timeupdate', show);
  run().catch(fail);
})();
