#pragma once

#include "platform/net/StreamClientConnection.h"

namespace crvn {

struct PlainTransport;

// A plain TCP client connection.
using TcpClientConnection = StreamClientConnection<PlainTransport>;
extern template class StreamClientConnection<PlainTransport>;

}  // namespace crvn
