// Links: crvn_platform
// libFuzzer target: the request path of the HTTP server fed with what a peer
// could send. The bytes are read as a request head (with the connection's
// limits); its "Range" header is resolved against a length, its target is
// percent-decoded and resolved to a file under a document root. The raw
// bytes also go to the range and path readers directly. A resolved file must
// lie under the root, and ranges must be ascending, disjoint and inside the body.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/http/HTTPByteRanges.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPRequestParser.h"
#include "platform/net/UrlEncoding.h"

namespace fs = std::filesystem;
using namespace crvn;

namespace {

// A small document root with a file, a folder with an index and a link that
// leaves the root; removed when the process ends.
struct DocumentRoot {
  DocumentRoot() {
    folder = fs::temp_directory_path() / ("crvn-fuzz-root-" + std::to_string(getpid()));
    fs::create_directories(folder / "media" / "folder");
    std::ofstream(folder / "media" / "movie.mp4") << "movie";
    std::ofstream(folder / "media" / "folder" / "index.html") << "<html></html>";
    std::ofstream(folder / "secret.txt") << "secret";
    std::error_code ignored;
    fs::create_symlink(folder / "secret.txt", folder / "media" / "link.txt", ignored);
    root = fs::canonical(folder / "media");
  }
  ~DocumentRoot() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder, root;
};

void checkRanges(std::string_view header, uint64_t length) {
  const auto parsed = HTTPByteRanges::parse(header, length);
  uint64_t previousEnd = 0;
  bool first = true;
  for (const auto& range : parsed.ranges()) {
    if (range.first > range.last || range.last >= length) std::abort();
    if (!first && range.first <= previousEnd + 1) std::abort();  // not coalesced
    previousEnd = range.last;
    first = false;
  }
}

void checkPath(const fs::path& root, const std::string& uri) {
  const auto resolved = HTTPConnection::resolveFileURI(root, uri, [](const std::string&) {});
  if (!resolved) return;
  auto part = resolved->begin();
  for (const auto& component : root)
    if (part == resolved->end() || *part++ != component) std::abort();  // left the root
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DocumentRoot documentRoot;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const uint64_t length = size == 0 ? 0 : 1 + (uint64_t(data[0]) << 8 | data[size - 1]);

  checkRanges(bytes, length);
  (void)percentDecode(bytes);
  if (size <= 4096) checkPath(documentRoot.root, std::string(bytes));

  const auto result = HTTPRequestParser::parse(bytes);
  if (!result.head) return 0;
  const HTTPRequestHead& head = *result.head;
  (void)head.headerText();
  if (const auto range = head.header("Range")) checkRanges(*range, length);
  checkPath(documentRoot.root, head.uri);
  return 0;
}
