// Prints how long a Cast receiver's description takes to parse as it grows:
// the device element's entries are collected in linear time, so the time
// per element stays flat. The largest document is far above what a fetch
// accepts (ChromecastDevice::kMaxDescriptionBytes).
#include <chrono>
#include <cstdio>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

namespace {

std::string document(int elements) {
  std::string xml = "<?xml version=\"1.0\"?><root><device><friendlyName>Bench</friendlyName>";
  for (int i = 0; i < elements; ++i) xml += "<e" + std::to_string(i) + ">x</e" + std::to_string(i) + ">";
  return xml + "</device></root>";
}

}  // namespace

int main() {
  std::printf("%10s %10s %12s %14s\n", "elements", "bytes", "parse ms", "ns/element");
  for (int elements : {1000, 10000, 40000, 160000}) {
    const std::string xml = document(elements);
    const auto start = std::chrono::steady_clock::now();
    const auto parsed = crvn::ChromecastDevice::parseDescription(xml);
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!parsed || parsed->size() != size_t(elements) + 1) {
      std::fprintf(stderr, "unexpected parse result at %d elements\n", elements);
      return 1;
    }
    std::printf("%10d %10zu %12.1f %14.1f\n", elements, xml.size(), took, took * 1e6 / elements);
  }
  return 0;
}
