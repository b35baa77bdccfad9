#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crvn {

// Whether a play request is of the live screen stream, told from its URL as
// this program makes it: never from a word in the URL, since a file plays
// whatever its name or folder ("mirror-holiday.mp4", "black_mirror/...").
class CRVNScreenStreamURL {
 public:
  static constexpr std::string_view kScheme = "mirror";
  static constexpr size_t kContextIDLength = 40;

  // The mirroring's own URL: the scheme "mirror", in any case
  // ("mirror://RizEvuzed?alias=CAST").
  static bool hasMirrorScheme(std::string_view url);
  // The screen stream as the local streaming server serves it to a receiver
  // application: the server's URL (`serverURL`, "http://host:port"), then
  // "/mirror/" or "/mirror/ws/" and a stream context's id (kContextIDLength
  // lower-case hexadecimal digits), and nothing after.
  static bool isServedScreenStream(std::string_view url, std::string_view serverURL);
  // Either of the two; the second only while the server has a URL.
  static bool isScreenStream(std::string_view url, const std::optional<std::string>& serverURL);
  // The mirroring of the software encoder: the mirroring's URL with the query
  // item "noHWEncoder=true".
  static bool isWithoutHWEncoder(std::string_view url);
};

}  // namespace crvn
