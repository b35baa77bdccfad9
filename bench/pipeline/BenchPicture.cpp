#include "bench/pipeline/BenchPicture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace crvn::bench {

namespace {

constexpr int kPanX = 6, kPanY = 2;  // pixels per frame
constexpr long kFramePeriodNs = 1000000000L / 30;

uint32_t hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

// One tile of the picture, 32-bit pixels (B, G, R, unused).
std::vector<uint32_t> texture(uint32_t width, uint32_t height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t block = hash(x / 48, y / 48);
      int r = int(x * 255 / width), g = int(y * 255 / height),
          b = int(128 + 100 * std::sin(double(x + y) / 90.0));
      switch (block % 4) {
        case 0:  // a flat block of colour
          r = int(block >> 8 & 0xFF), g = int(block >> 16 & 0xFF), b = int(block >> 24);
          break;
        case 1: {  // a noisy block, like film grain
          const int noise = int(hash(x, y) % 49) - 24;
          r += noise, g += noise, b -= noise;
          break;
        }
        default:  // the gradient
          break;
      }
      if (x % 64 == 0 || y % 40 == 0) r = g = b = 24;  // fine lines, like a window's edges and text rules
      auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
      pixels[size_t(y) * width + x] = clamp(b) | clamp(g) << 8 | clamp(r) << 16;
    }
  }
  return pixels;
}

}  // namespace

const char* pictureName(Picture picture) { return picture == Picture::Moving ? "moving" : "static"; }

int paintPicture(Picture picture) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  const uint32_t width = screen->width_in_pixels, height = screen->height_in_pixels;
  // The tile four times over, so that any window of the display's size
  // within the first tile's span shows a seamless picture.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, uint16_t(width * 2), uint16_t(height * 2));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t noExposures = 0;
  xcb_create_gc(c, gc, pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  const std::vector<uint32_t> tile = texture(width, height);
  const uint32_t maxBytes = std::min<uint32_t>(xcb_get_maximum_request_length(c), 1u << 20) * 4 - 64;
  const uint32_t rowsPerRequest = std::max<uint32_t>(1, maxBytes / (width * 4));
  for (uint32_t ty = 0; ty < 2; ++ty)
    for (uint32_t tx = 0; tx < 2; ++tx)
      for (uint32_t y = 0; y < height; y += rowsPerRequest) {
        const uint32_t rows = std::min(rowsPerRequest, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(rows),
                      int16_t(tx * width), int16_t(ty * height + y), 0, screen->root_depth, rows * width * 4,
                      reinterpret_cast<const uint8_t*>(tile.data() + size_t(y) * width));
      }
  auto show = [&](uint64_t frame) {
    const auto x = int16_t(frame * kPanX % width), y = int16_t(frame * kPanY % height);
    xcb_copy_area(c, pixmap, screen->root, gc, x, y, 0, 0, uint16_t(width), uint16_t(height));
    // A round trip, so that frames never queue up in the server.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  show(0);
  if (picture == Picture::Static) {
    for (;;) pause();
  }
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (uint64_t frame = 1; !xcb_connection_has_error(c); ++frame) {
    next.tv_nsec += kFramePeriodNs;
    if (next.tv_nsec >= 1000000000L) next.tv_sec += 1, next.tv_nsec -= 1000000000L;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    show(frame);
  }
  return 1;
}

pid_t startPainter(Picture picture, const std::string& display) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "bench_pipeline", "--paint", pictureName(picture), "--display", display.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

pid_t startXvfb(uint32_t width, uint32_t height, std::string& display) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = fork();
  if (pid == 0) {
    // Descriptor 3 for the server, without close-on-exec.
    if (fds[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(fds[1], 3);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  for (int waited = 0; waited < 100 && number.find('\n') == std::string::npos; ++waited) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    endChild(pid);
    return -1;
  }
  display = ":" + std::to_string(std::atoi(number.c_str()));
  return pid;
}

void endChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace crvn::bench
