#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crvn {

// Which bytes percentEncode leaves as they are; every other byte becomes %XX.
enum class UrlCharacterSet {
  // ALPHA DIGIT - . _ ~ only: for one query name or value on its own, so that
  // '&', '=', '+' and '@' inside it cannot change the query's structure.
  QueryValue,
  // Everything a URL query may hold: unreserved, sub-delims !$&'()*+,;= and :@/?
  UrlQueryAllowed,
  // Escapes only what may not stand in a URL at all (controls, space,
  // " # % < > [ \ ] ^ ` { | } and non-ASCII bytes); reserved characters stay.
  Legacy,
};

// Percent-encodes the bytes of `text` outside `set`, with uppercase hex.
std::string percentEncode(std::string_view text, UrlCharacterSet set);

// Replaces every %XX escape by its byte; '+' stays '+'. Empty when a '%' is
// not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// The path of a request target: what comes before its query or fragment.
std::string_view pathOfRequestTarget(std::string_view uri);

}  // namespace crvn
