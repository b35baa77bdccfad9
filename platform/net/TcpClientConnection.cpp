#include "platform/net/TcpClientConnection.h"

#include "platform/net/StreamClientConnectionImpl.h"

namespace crvn {

// A TCP socket, open as soon as it is connected.
struct PlainTransport {
  explicit PlainTransport(boost::asio::io_context& io) : stream(io) {}

  template <class Handler>
  void handshake(Handler&& done) {
    done(boost::system::error_code());
  }
  static bool isEnd(const boost::system::error_code& error) { return error == boost::asio::error::eof; }

  boost::asio::ip::tcp::socket stream;
};

template class StreamClientConnection<PlainTransport>;

}  // namespace crvn
