#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace crvn::bench {

enum class Picture { Moving, Static };

const char* pictureName(Picture picture);

// Paints the root window of $DISPLAY until the process is ended: a textured
// picture (gradients, blocks of colour, fine lines and noise, like a desktop
// with a video in it) that pans diagonally by a few pixels each 1/30 s, or
// stands still. The X server copies each frame from a pixmap, so painting
// costs this process next to nothing. Returns an exit status.
int paintPicture(Picture picture);

// A child process: this program again, painting (the painter's CPU time
// is then not this process's). -1 on failure.
pid_t startPainter(Picture picture, const std::string& display);
// A virtual X server of that size on a free display; its pid, and ":N" in
// `display`. -1 on failure.
pid_t startXvfb(uint32_t width, uint32_t height, std::string& display);
// Ends a child started above and reaps it.
void endChild(pid_t pid);

}  // namespace crvn::bench
