#include "platform/tls/TlsClientConnection.h"

#include <boost/asio/ssl.hpp>

#include "platform/net/StreamClientConnectionImpl.h"

namespace crvn {

namespace ssl = boost::asio::ssl;

// A TLS stream over a TCP socket, open once the client handshake is done.
struct TlsTransport {
  explicit TlsTransport(boost::asio::io_context& io) : context(ssl::context::tls_client), stream(io, configured(context)) {}

  static ssl::context& configured(ssl::context& context) {
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context.set_verify_mode(ssl::verify_none);
    return context;
  }

  template <class Handler>
  void handshake(Handler&& done) {
    stream.async_handshake(ssl::stream_base::client, std::forward<Handler>(done));
  }
  static bool isEnd(const boost::system::error_code& error) {
    return error == boost::asio::error::eof || error == ssl::error::stream_truncated;
  }

  ssl::context context;
  ssl::stream<boost::asio::ip::tcp::socket> stream;
};

template class StreamClientConnection<TlsTransport>;

}  // namespace crvn
