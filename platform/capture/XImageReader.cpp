#include "platform/capture/XImageReader.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/capture/XConnection.h"

namespace crvn {

namespace {

// Copies 32-bit ZPixmap rows into a BGRA picture with opaque alpha, in one
// pass (the X server leaves the top byte of a 24-bit pixel undefined).
bool copyOpaque(const uint8_t* data, size_t length, BGRAPixelBuffer& picture) {
  const size_t rowBytes = size_t(picture.width) * 4;
  const size_t bytes = rowBytes * picture.height;
  if (length < bytes || picture.pixels.size() < bytes) return false;
  uint8_t* out = picture.pixels.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time (the compiler does not vectorise the loop below at
  // the project's optimisation level; a frame is 8 MiB at 1080p).
  const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; i + 16 <= bytes; i += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(pixels, opaque));
  }
#endif
  // Little-endian B, G, R, A: alpha is the top byte of each 32-bit pixel.
  for (; i < bytes; i += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, data + i, 4);
    pixel |= 0xFF000000u;
    std::memcpy(out + i, &pixel, 4);
  }
  return true;
}

}  // namespace

XImageReader::XImageReader(XConnection& connection) : x(connection) {
  if (!x.hasExtension("MIT-SHM")) return;
  XReply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(x.get(), xcb_shm_query_version(x.get()), nullptr));
  shmAvailable = bool(version);
}

XImageReader::~XImageReader() { releaseSegment(); }

void XImageReader::releaseSegment() {
  if (segment) {
    xcb_shm_detach(x.get(), segment);
    xcb_flush(x.get());
    segment = 0;
  }
  if (shmData) {
    shmdt(shmData);
    shmData = nullptr;
  }
  shmSize = 0;
}

bool XImageReader::ensureSegment(size_t bytes) {
  if (shmData && shmSize >= bytes) return true;
  releaseSegment();
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  xcb_shm_seg_t seg = xcb_generate_id(x.get());
  xcb_generic_error_t* error = xcb_request_check(x.get(), xcb_shm_attach_checked(x.get(), seg, uint32_t(id), 0));
  // Marked for removal now: the segment goes away once both sides detach.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    free(error);
    shmdt(data);
    return false;
  }
  segment = seg;
  shmData = static_cast<uint8_t*>(data);
  shmSize = bytes;
  return true;
}

std::shared_ptr<BGRAPixelBuffer> XImageReader::read(xcb_drawable_t drawable, int16_t x0, int16_t y0, uint16_t width,
                                                    uint16_t height) {
  if (width == 0 || height == 0) return nullptr;
  if (shmAvailable && ensureSegment(size_t(width) * height * 4)) {
    auto picture = readShared(drawable, x0, y0, width, height);
    if (picture) return picture;
  }
  return readPlain(drawable, x0, y0, width, height);
}

uint8_t* XImageReader::readInPlace(xcb_drawable_t drawable, int16_t x0, int16_t y0, uint16_t width, uint16_t height) {
  const size_t bytes = size_t(width) * height * 4;
  if (width == 0 || height == 0 || !shmAvailable || !ensureSegment(bytes)) return nullptr;
  auto cookie = xcb_shm_get_image(x.get(), drawable, x0, y0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
  XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x.get(), cookie, nullptr));
  if (!reply || !readsDepth(reply->depth) || reply->size < bytes) return nullptr;
  return shmData;
}

std::shared_ptr<BGRAPixelBuffer> XImageReader::readShared(xcb_drawable_t drawable, int16_t x0, int16_t y0,
                                                          uint16_t width, uint16_t height) {
  auto cookie = xcb_shm_get_image(x.get(), drawable, x0, y0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
  XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x.get(), cookie, nullptr));
  if (!reply || !readsDepth(reply->depth)) return nullptr;
  auto picture = pictures.acquire(width, height);
  return picture && copyOpaque(shmData, size_t(reply->size), *picture) ? picture : nullptr;
}

std::shared_ptr<BGRAPixelBuffer> XImageReader::readPlain(xcb_drawable_t drawable, int16_t x0, int16_t y0,
                                                         uint16_t width, uint16_t height) {
  auto cookie = xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x0, y0, width, height, ~0u);
  XReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x.get(), cookie, nullptr));
  if (!reply || !readsDepth(reply->depth)) return nullptr;
  auto picture = pictures.acquire(width, height);
  return picture && copyOpaque(xcb_get_image_data(reply.reply), size_t(xcb_get_image_data_length(reply.reply)),
                               *picture)
             ? picture
             : nullptr;
}

}  // namespace crvn
