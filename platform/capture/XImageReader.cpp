#include "platform/capture/XImageReader.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

#include "platform/capture/XConnection.h"

namespace crvn {

namespace {

// Copies 32-bit ZPixmap rows into a BGRA picture with opaque alpha.
std::shared_ptr<BGRAPixelBuffer> toPicture(const uint8_t* data, size_t length, uint16_t width, uint16_t height) {
  const size_t rowBytes = size_t(width) * 4;
  if (length < rowBytes * height) return nullptr;
  auto picture = BGRAPixelBuffer::create(width, height);
  if (!picture) return nullptr;
  std::memcpy(picture->pixels.data(), data, rowBytes * height);
  for (size_t i = 3; i < picture->pixels.size(); i += 4) picture->pixels[i] = 0xFF;
  return picture;
}

bool isSupportedDepth(uint8_t depth) { return depth == 24 || depth == 32; }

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

std::shared_ptr<BGRAPixelBuffer> XImageReader::readShared(xcb_drawable_t drawable, int16_t x0, int16_t y0,
                                                          uint16_t width, uint16_t height) {
  auto cookie = xcb_shm_get_image(x.get(), drawable, x0, y0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
  XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x.get(), cookie, nullptr));
  if (!reply || !isSupportedDepth(reply->depth)) return nullptr;
  return toPicture(shmData, reply->size, width, height);
}

std::shared_ptr<BGRAPixelBuffer> XImageReader::readPlain(xcb_drawable_t drawable, int16_t x0, int16_t y0,
                                                         uint16_t width, uint16_t height) {
  auto cookie = xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x0, y0, width, height, ~0u);
  XReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x.get(), cookie, nullptr));
  if (!reply || !isSupportedDepth(reply->depth)) return nullptr;
  return toPicture(xcb_get_image_data(reply.reply), size_t(xcb_get_image_data_length(reply.reply)), width, height);
}

}  // namespace crvn
