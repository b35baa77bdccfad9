#!/usr/bin/env python3
"""An HTTP/1.1 peer for tests of redirect handling, on 127.0.0.1 and a free
port (written to --port-file). Every answer closes its connection.
  /media.mp4               200 video/mp4 with DLNA content features and an
                           endless body
  /upper.mp4               200 with header names in other cases and no body
  /plain                   200 without a content type
  /missing                 404 text/plain
  /page.html               200 text/html; charset=utf-8, a short page
  /endless.html            200 text/html, an endless page
  /status/<code>/<rest>    <code> with "Location: /<rest>"
  /hops/<n>/<rest>         302 to /hops/<n-1>/<rest>, the last one to /<rest>
  /location/<target>       302 with "Location: <target>" (percent-decoded)
  /nolocation              302 without a Location
  /silent                  reads the request and never answers
Each request is logged as a JSON line {"path", "headers": [[name, value]]};
when the client goes away during an endless or silent answer the peer logs
{"event": "closed", "path", "sent": bytes of body written}. The test ends it
by its pid."""

import argparse
import json
import os
import socketserver
import threading
import urllib.parse

CONFIG = {}
LOCK = threading.Lock()
BLOCK = b"\0" * 65536


def log(entry):
    with LOCK, open(CONFIG["log"], "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            self.answer()
        except OSError:
            pass

    def read_request(self):
        line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
        headers = []
        while len(headers) < 200:
            text = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
            if not text:
                break
            name, _, value = text.partition(":")
            headers.append([name, value.strip()])
        parts = line.split(" ")
        return (parts[1] if len(parts) == 3 else ""), headers

    def head(self, status, headers):
        lines = [f"HTTP/1.1 {status} Status"] + [f"{name}: {value}" for name, value in headers]
        lines.append("Connection: close")
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        self.wfile.flush()

    def endless(self, path):
        sent = 0
        try:
            while True:
                self.wfile.write(BLOCK)
                self.wfile.flush()
                sent += len(BLOCK)
        except OSError:
            log({"event": "closed", "path": path, "sent": sent})

    def answer(self):
        path, headers = self.read_request()
        log({"path": path, "headers": headers})
        parts = path.lstrip("/").split("/", 2)
        if path == "/media.mp4":
            self.head(200, [("Content-Type", "video/mp4"),
                            ("contentFeatures.dlna.org", "DLNA.ORG_OP=01;DLNA.ORG_CI=0")])
            self.endless(path)
        elif path == "/upper.mp4":
            self.head(200, [("CONTENT-TYPE", "video/mp4"), ("CONTENTFEATURES.DLNA.ORG", "DLNA.ORG_OP=10"),
                            ("Content-Length", "0")])
        elif path == "/plain":
            self.head(200, [("Content-Length", "0")])
        elif path == "/missing":
            body = b"not here"
            self.head(404, [("Content-Type", "text/plain"), ("Content-Length", str(len(body)))])
            self.wfile.write(body)
        elif path == "/page.html":
            body = b"<html><body>moved on</body></html>"
            self.head(200, [("Content-Type", "text/html; charset=utf-8"), ("Content-Length", str(len(body)))])
            self.wfile.write(body)
        elif path == "/endless.html":
            self.head(200, [("Content-Type", "text/html")])
            self.endless(path)
        elif parts[0] == "status" and len(parts) == 3:
            self.head(int(parts[1]), [("Location", "/" + parts[2]), ("Content-Length", "0")])
        elif parts[0] == "hops" and len(parts) == 3:
            left = int(parts[1]) - 1
            target = f"/hops/{left}/{parts[2]}" if left > 0 else "/" + parts[2]
            self.head(302, [("Location", target), ("Content-Length", "0")])
        elif parts[0] == "location" and len(parts) >= 2:
            target = urllib.parse.unquote(path[len("/location/"):])
            self.head(302, [("Location", target), ("Content-Length", "0")])
        elif path == "/nolocation":
            self.head(302, [("Content-Length", "0")])
        elif path == "/silent":
            self.connection.recv(1)  # returns when the client closes
            log({"event": "closed", "path": path, "sent": 0})
        else:
            self.head(400, [("Content-Length", "0")])


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    CONFIG["log"] = args.log
    server = Server(("127.0.0.1", 0), Handler)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as out:
        out.write(f"{server.server_address[1]}\n")
    os.replace(temporary, args.port_file)
    server.serve_forever(poll_interval=0.05)


if __name__ == "__main__":
    main()
