#pragma once

#include <string>
#include <string_view>

namespace crvn {

// The unguessable part of the URLs under which the streaming server serves
// what is played: the live screen stream and the file played. Each play gets
// a new token (128 bits from OpenSSL's RAND_bytes, 32 lower-case hexadecimal
// digits), carried as the query item "token"; a request without the current
// one is answered 404, from the television's address too. The token is
// never logged whole: the logger masks every "token=" item it is given, and
// the other secrets of a play in the URLs it is given (masked()).
class CRVNStreamToken {
 public:
  static constexpr const char* kClassName = "CRVNStreamToken";
  static constexpr std::string_view kQueryKey = "token";
  static constexpr size_t kLength = 32;  // hexadecimal digits
  // How many digits of a token a log line keeps, enough to tell plays apart.
  static constexpr size_t kLoggedDigits = 4;

  static std::string make();
  // The URL with the query item "token=<token>" added after its other ones.
  static std::string appendedTo(const std::string& url, std::string_view token);
  // Whether the request target's query carries `expected` as its "token"
  // item, compared in constant time; never for an empty `expected`.
  static bool isCarriedBy(std::string_view target, std::string_view expected);
  // The text with every secret of a play cut to its first kLoggedDigits
  // characters and "...": the "token=" item, and the context id or proxy
  // token after "/mirror/", "/mirror/ws/", "/hls/", "/hls_native/" and
  // "/proxy/"; each also percent-encoded ("token%3D", "%2Fhls%2F"), as in a
  // URL nested in another one.
  static std::string masked(std::string_view text);

  // The live screen stream's token: a new one for each mirroring play, made
  // by renewScreenToken(); the first one is made on first use. A mirroring's
  // token is retired at its stop: until the next renewal there is none (an
  // empty one, which no URL carries), and it never comes back. Any thread.
  static std::string screenToken();
  static std::string renewScreenToken();
  static void retireScreenToken();
};

}  // namespace crvn
