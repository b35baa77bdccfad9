#!/usr/bin/env python3
"""Cast receivers' device descriptions, as many receivers on one host serve
them: on port 8008 of each address given, the description of the receiver
there, named "Receiver N" with uuid UUIDPREFIX followed by N in hex (N counts
the addresses from 0). Prints "ready" once every address listens. The test
ends it by its pid.

  descriptions.py --uuid-prefix HEX ADDRESS...
"""

import argparse
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def description(name, uuid):
    return (
        '<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0">\n'
        "<specVersion><major>1</major><minor>0</minor></specVersion>\n<device>\n"
        "<deviceType>urn:dial-multiscreen-org:device:dial:1</deviceType>\n"
        f"<friendlyName>{name}</friendlyName>\n"
        "<manufacturer>Stand-in Electronics</manufacturer>\n<modelName>Chromecast</modelName>\n"
        f"<UDN>uuid:{uuid}</UDN>\n</device>\n</root>\n"
    ).encode()


def handler_for(body):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path != "/ssdp/device-desc.xml":
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--uuid-prefix", required=True)
    parser.add_argument("addresses", nargs="+")
    args = parser.parse_args()
    servers = []
    for n, address in enumerate(args.addresses):
        uuid = args.uuid_prefix + format(n, "x").rjust(32 - len(args.uuid_prefix), "0")
        servers.append(ThreadingHTTPServer((address, 8008), handler_for(description(f"Receiver {n}", uuid))))
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
