#pragma once

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/http/HTTPRequestHead.h"

namespace crvn {

// The reading of one request as every connection does it: Beast's parser
// with our limits, then the head as the connection keeps it.
class HTTPRequestParser {
 public:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  struct Result {
    std::optional<HTTPRequestHead> head;  // none while incomplete or when malformed
    int errorStatus = 0;                  // 400 or 505 for a malformed request
    size_t consumed = 0;                  // bytes of the request read
  };

  // Gives a new parser the limits of HTTPConnection.
  static void configure(Parser& parser);
  static HTTPRequestHead headOf(const Parser& parser);
  // The answer to a parse error, for the bytes received so far.
  static int statusForError(const boost::beast::error_code& error, std::string_view received);
  // One request from the start of the bytes.
  static Result parse(std::string_view bytes);
};

}  // namespace crvn
