#pragma once

#include "platform/net/StreamClientConnection.h"

namespace crvn {

struct TlsTransport;

// A TLS client connection (TLS 1.2 or newer). The peer's certificate is not
// verified: it is meant for peers that present device certificates no public
// root signs.
using TlsClientConnection = StreamClientConnection<TlsTransport>;
extern template class StreamClientConnection<TlsTransport>;

}  // namespace crvn
