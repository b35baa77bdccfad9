#include "platform/capture/DisplayList.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/capture/XConnection.h"

namespace crvn {

namespace {

// "Xft.dpi" of the root window's resource database, else 96.
double resourceDpi(const XConnection& x) {
  auto cookie = xcb_get_property(x.get(), 0, x.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 64 * 1024);
  XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x.get(), cookie, nullptr));
  if (!reply || reply->format != 8) return 96.0;
  std::string_view text(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                        size_t(xcb_get_property_value_length(reply.reply)));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("Xft.dpi:")) continue;
    std::string value(line.substr(8));
    char* rest = nullptr;
    double dpi = std::strtod(value.c_str(), &rest);
    if (rest != value.c_str() && dpi >= 24.0 && dpi <= 960.0) return dpi;
  }
  return 96.0;
}

std::string atomName(const XConnection& x, xcb_atom_t atom) {
  XReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(x.get(), xcb_get_atom_name(x.get(), atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.reply), size_t(xcb_get_atom_name_name_length(reply.reply)));
}

// The RandR output's own name ("HDMI-1", "eDP-1"); empty when it cannot be read.
std::string outputName(const XConnection& x, xcb_randr_output_t output) {
  XReply<xcb_randr_get_output_info_reply_t> reply(xcb_randr_get_output_info_reply(
      x.get(), xcb_randr_get_output_info(x.get(), output, XCB_CURRENT_TIME), nullptr));
  if (!reply) return {};
  return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.reply)),
                     size_t(xcb_randr_get_output_info_name_length(reply.reply)));
}

}  // namespace

std::vector<DisplayInfo> DisplayList::displays() {
  std::vector<DisplayInfo> result;
  auto x = XConnection::open();
  if (!x) return result;
  const double scale = resourceDpi(*x) / 96.0;
  if (x->hasExtension("RANDR")) {
    auto cookie = xcb_randr_get_monitors(x->get(), x->root(), 1);
    XReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(x->get(), cookie, nullptr));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* monitor = it.data;
        DisplayInfo info;
        const int outputs = xcb_randr_monitor_info_outputs_length(monitor);
        info.displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(monitor)[0] : monitor->name;
        if (outputs > 0) info.name = outputName(*x, xcb_randr_monitor_info_outputs(monitor)[0]);
        if (info.name.empty()) info.name = atomName(*x, monitor->name);
        info.x = monitor->x;
        info.y = monitor->y;
        info.width = monitor->width;
        info.height = monitor->height;
        info.primary = monitor->primary != 0;
        info.backingScaleFactor = scale;
        if (info.width > 0 && info.height > 0) result.push_back(std::move(info));
      }
    }
  }
  if (result.empty()) {
    // No RandR monitor: the whole screen is one display, numbered by its root.
    DisplayInfo info;
    info.displayID = x->root();
    info.name = "screen";
    info.width = x->screen()->width_in_pixels;
    info.height = x->screen()->height_in_pixels;
    info.primary = true;
    info.backingScaleFactor = scale;
    result.push_back(std::move(info));
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const DisplayInfo& a, const DisplayInfo& b) { return a.primary && !b.primary; });
  return result;
}

std::optional<DisplayInfo> DisplayList::displayWithID(uint32_t displayID) {
  for (auto& display : displays()) {
    if (display.displayID == displayID) return display;
  }
  return std::nullopt;
}

uint32_t DisplayList::mainDisplayID() {
  auto all = displays();
  return all.empty() ? 0 : all.front().displayID;
}

}  // namespace crvn
