#include "corvanetvsdk/CRVNCommon/CRVNGzipUtility.h"

#include <zlib.h>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr const char* kOperation = "+[CRVNGzipUtility gzipData:]";

const char* initErrorText(int code) {
  switch (code) {
    case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
    case Z_MEM_ERROR: return "Insufficient memory.";
    case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
    default: return "Unknown error code.";
  }
}

const char* deflateErrorText(int code) {
  switch (code) {
    case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
    case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
    case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
    case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
    case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
    case Z_ERRNO: return "Error occured while reading file.";
    default: return "Unknown error code.";
  }
}
}  // namespace

std::optional<Data> CRVNGzipUtility::gzipData(const Data& data) {
  if (data.empty()) {
    CRVNLog(nullptr, format("%s: Error: Can't compress an empty or null NSData object.", kOperation));
    return std::nullopt;
  }
  z_stream stream{};
  int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) {
    CRVNLog(nullptr, format("%s: deflateInit2() Error: \"%s\" Message: \"%s\"", kOperation, initErrorText(status),
                            stream.msg ? stream.msg : ""));
    return std::nullopt;
  }
  // deflateBound covers the worst case, gzip header and trailer included, so
  // a single finishing call always has room (small inputs grow on deflate).
  Data out(deflateBound(&stream, uLong(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = uInt(data.size());
  do {
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = uInt(out.size() - stream.total_out);
    status = deflate(&stream, Z_FINISH);
  } while (status == Z_OK);
  if (status != Z_STREAM_END) {
    CRVNLog(nullptr, format("%s: zlib error while attempting compression: \"%s\" Message: \"%s\"", kOperation,
                            deflateErrorText(status), stream.msg ? stream.msg : ""));
    deflateEnd(&stream);
    return std::nullopt;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  CRVNLog(nullptr, format("%s: Compressed file from %lu KB to %lu KB", kOperation,
                          static_cast<unsigned long>(data.size() / 1024),
                          static_cast<unsigned long>(out.size() / 1024)));
  return out;
}

}  // namespace crvn
