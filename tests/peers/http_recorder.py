#!/usr/bin/env python3
"""An HTTP/1.1 (or HTTPS) peer for tests: answers every request with one
configured status and body, and logs each request as a JSON line:
{"method", "path", "headers": [[name, value], ...], "body_b64"}.
Header names are logged exactly as they arrived on the wire."""

import argparse
import base64
import json
import os
import signal
import socketserver
import ssl
import sys
import threading
from http import HTTPStatus

MAX_HEADER_LINES = 200
MAX_LINE = 65536


class BadRequest(Exception):
    pass


def read_line(stream):
    line = stream.readline(MAX_LINE + 1)
    if len(line) > MAX_LINE:
        raise BadRequest("line too long")
    return line


def read_chunked(stream):
    body = bytearray()
    while True:
        size_line = read_line(stream).split(b";", 1)[0].strip()
        if not size_line:
            raise BadRequest("missing chunk size")
        size = int(size_line, 16)
        if size == 0:
            while read_line(stream) not in (b"\r\n", b"\n", b""):
                pass  # trailers
            return bytes(body)
        body += stream.read(size)
        read_line(stream)


def header_value(headers, name):
    for key, value in headers:
        if key.lower() == name:
            return value
    return None


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            while self.handle_one():
                pass
        except (OSError, ssl.SSLError, BadRequest, ValueError):
            pass  # a client that went away or sent garbage ends its connection

    def handle_one(self):
        request_line = read_line(self.rfile)
        if not request_line:
            return False
        parts = request_line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3:
            raise BadRequest("bad request line")
        method, path, version = parts

        headers = []
        while True:
            line = read_line(self.rfile)
            if line in (b"\r\n", b"\n", b""):
                break
            if len(headers) >= MAX_HEADER_LINES:
                raise BadRequest("too many headers")
            text = line.decode("latin-1").rstrip("\r\n")
            if text[:1] in (" ", "\t") and headers:
                headers[-1][1] += " " + text.strip()
                continue
            name, _, value = text.partition(":")
            headers.append([name, value.strip(" \t")])

        if (header_value(headers, "expect") or "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
        if "chunked" in (header_value(headers, "transfer-encoding") or "").lower():
            body = read_chunked(self.rfile)
        else:
            body = self.rfile.read(int(header_value(headers, "content-length") or 0))

        self.server.record({
            "method": method,
            "path": path,
            "headers": headers,
            "body_b64": base64.b64encode(body).decode("ascii"),
        })

        config = self.server.config
        keep_alive = version == "HTTP/1.1" and (header_value(headers, "connection") or "").lower() != "close"
        head = [f"HTTP/1.1 {config.status} {reason(config.status)}",
                f"Content-Length: {len(config.body)}",
                "Connection: " + ("keep-alive" if keep_alive else "close")]
        head += config.header
        self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
        if method != "HEAD":
            self.wfile.write(config.body)
        self.wfile.flush()
        return keep_alive


def reason(status):
    try:
        return HTTPStatus(status).phrase
    except ValueError:
        return "Status"


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, config, tls_context):
        self.config = config
        self.log_lock = threading.Lock()
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        if self.tls_context:
            # The handshake runs on the connection's own thread, at its first read.
            sock = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def record(self, entry):
        line = json.dumps(entry) + "\n"
        with self.log_lock, open(self.config.log, "a", encoding="utf-8") as log:
            log.write(line)
            log.flush()

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="")
    parser.add_argument("--header", action="append", default=[], help='an extra response header, "Name: value"')
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the starting process went away)")
    config = parser.parse_args()
    config.body = os.fsencode(config.body)  # the bytes as given on the command line

    tls_context = None
    if config.tls_cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(config.tls_cert, config.tls_key)

    # Every thread inherits the blocked signals; the main thread takes them with sigwait.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    server = Server(config, tls_context)
    if config.exit_on_stdin_eof:
        def watch_stdin():
            while os.read(0, 4096):
                pass
            os.kill(os.getpid(), signal.SIGTERM)
        threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    port = server.server_address[1]
    temporary = config.port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(temporary, config.port_file)

    signal.sigwait(stop_signals)
    server.shutdown()
    server.server_close()
    # Connection threads may be blocked mid-read; end without waiting for them,
    # but never in the middle of a log line.
    with server.log_lock:
        os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
