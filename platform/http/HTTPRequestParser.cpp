#include "platform/http/HTTPRequestParser.h"

#include <boost/asio/buffer.hpp>
#include <cctype>
#include <string>

#include "platform/http/HTTPConnection.h"

namespace crvn {

namespace http = boost::beast::http;

namespace {

// Whether the request line is well formed but names an HTTP version other
// than 1.0 and 1.1 ("GET / HTTP/2.0").
bool asksOtherVersion(std::string_view bytes) {
  const std::string_view line = bytes.substr(0, bytes.find("\r\n"));
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last || line.find(' ', first + 1) != last) return false;
  const std::string_view version = line.substr(last + 1);
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && std::isdigit((unsigned char)version[5]) &&
         version[6] == '.' && std::isdigit((unsigned char)version[7]);
}

}  // namespace

void HTTPRequestParser::configure(Parser& parser) {
  parser.header_limit(HTTPConnection::kMaxHeaderBytes);
  parser.body_limit(HTTPConnection::kMaxBodyBytes);
}

HTTPRequestHead HTTPRequestParser::headOf(const Parser& parser) {
  const auto& message = parser.get();
  HTTPRequestHead request;
  request.method = std::string(message.method_string());
  request.uri = std::string(message.target());
  request.version = message.version();
  request.keepAlive = message.keep_alive();
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return request;
}

int HTTPRequestParser::statusForError(const boost::beast::error_code& error, std::string_view received) {
  return error == http::error::bad_version && asksOtherVersion(received) ? 505 : 400;
}

HTTPRequestParser::Result HTTPRequestParser::parse(std::string_view bytes) {
  Result result;
  Parser parser;
  configure(parser);
  parser.eager(true);
  boost::beast::error_code error;
  while (result.consumed < bytes.size() && !parser.is_done()) {
    const size_t used =
        parser.put(boost::asio::buffer(bytes.data() + result.consumed, bytes.size() - result.consumed), error);
    if (error == http::error::need_more) return result;
    if (error) {
      result.errorStatus = statusForError(error, bytes);
      return result;
    }
    if (used == 0) break;
    result.consumed += used;
  }
  if (parser.is_done()) result.head = headOf(parser);
  return result;
}

}  // namespace crvn
