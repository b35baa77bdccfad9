#!/usr/bin/env python3
"""An upstream server for tests of the streaming proxy, on --bind and --port.
Every answer closes its connection.
  /icy/<n>           "ICY 200 OK" with Shoutcast headers, then n bytes of
                     the body pattern
  /endless           HTTP/1.1 200 video/mp2t with an endless body, written
                     as fast as the client takes it
  /redirect?to=<url> 302 with "Location: <url>" (percent-decoded)
  /bigheader/<n>     HTTP/1.1 200 with a header block of about n bytes and a
                     short body
Body byte i is i % 251, so that a test can check what it got. Each request is
logged as a JSON line {"path", "headers": [[name, value]]}. The test ends it
by its pid."""

import argparse
import json
import socketserver
import threading
import urllib.parse

CONFIG = {}
LOCK = threading.Lock()
PATTERN = bytes(i % 251 for i in range(251 * 261))  # whole periods of the pattern


def log(entry):
    with LOCK, open(CONFIG["log"], "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def body(length):
    data = bytearray()
    while len(data) < length:
        data += PATTERN
    return bytes(data[:length])


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            request_line = self.rfile.readline(65536).decode("latin-1").strip()
            headers = []
            while True:
                line = self.rfile.readline(65536).decode("latin-1")
                if line in ("\r\n", "\n", ""):
                    break
                name, _, value = line.partition(":")
                headers.append([name.strip(), value.strip()])
            parts = request_line.split(" ")
            if len(parts) < 2:
                return
            path = parts[1]
            log({"path": path, "headers": headers})
            self.answer(path)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, path):
        target, _, query = path.partition("?")
        if target.startswith("/icy/"):
            head = ("ICY 200 OK\r\nicy-name: Test Radio\r\nicy-genre: Test\r\n"
                    "content-type: audio/mpeg\r\nicy-br: 128\r\n\r\n")
            self.wfile.write(head.encode() + body(int(target[5:])))
        elif target == "/endless":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n")
            while True:
                self.wfile.write(PATTERN)
        elif target == "/redirect":
            location = urllib.parse.parse_qs(query).get("to", [""])[0]
            self.wfile.write(("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n" % location).encode())
        elif target.startswith("/bigheader/"):
            size = int(target[len("/bigheader/"):])
            lines = "".join("X-Filler-%d: %s\r\n" % (i, "f" * 1000) for i in range(size // 1000 + 1))
            self.wfile.write(("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100\r\n%s"
                              "Connection: close\r\n\r\n" % lines).encode() + body(100))
        else:
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        self.wfile.flush()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    CONFIG["log"] = args.log
    with Server((args.bind, args.port), Handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
