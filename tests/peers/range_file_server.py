#!/usr/bin/env python3
"""A small HTTP/1.1 file server for tests, with byte ranges. It serves one
file under several paths that choose how the first answer behaves:
  /<name>          the file, honouring a single "Range: bytes=a-b" or "bytes=-n"
  /stall/<name>    the first answer sends --cut bytes of the body, then hangs
  /cut/<name>      the first answer sends --cut bytes of the body, then closes
  /chunked/<name>  the file with chunked transfer coding, no length
  /cutwhole/<name> every answer is the whole file, whatever the range; the
                   first sends --cut bytes of it, then closes
Each request is logged as a JSON line {"path", "range"}; a stalled answer
adds {"event": "stalled"} once its bytes are written. The test ends it by
its pid."""

import argparse
import json
import re
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONFIG = {}
LOCK = threading.Lock()
FIRST_SEEN = set()
STOP = threading.Event()


def log(entry):
    with LOCK:
        with open(CONFIG["log"], "a") as out:
            out.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def answer(self, head):
        range_header = self.headers.get("Range")
        log({"path": self.path, "range": range_header})
        parts = self.path.split("?")[0].strip("/").split("/")
        mode = parts[0] if len(parts) == 2 else ""
        with LOCK:
            first = mode not in FIRST_SEEN
            FIRST_SEEN.add(mode)
        data = CONFIG["data"]
        if mode == "chunked":
            self.send_response(200)
            self.send_header("Content-Type", "video/mp4")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if not head:
                for i in range(0, len(data), 4096):
                    piece = data[i:i + 4096]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            return
        start, end = 0, len(data) - 1
        status = 200
        match = re.fullmatch(r"bytes=(\d*)-(\d*)", range_header or "")
        if mode == "cutwhole":
            pass
        elif match and match.group(1):
            start = int(match.group(1))
            if match.group(2):
                end = min(end, int(match.group(2)))
            status = 206
        elif match and match.group(2):
            start = max(0, len(data) - int(match.group(2)))
            status = 206
        if start > end:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(status)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(end - start + 1))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", "\"peer\"")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
        self.end_headers()
        if head:
            return
        body = data[start:end + 1]
        if first and mode in ("stall", "cut", "cutwhole"):
            self.wfile.write(body[:CONFIG["cut"]])
            self.wfile.flush()
            if mode in ("cut", "cutwhole"):
                self.close_connection = True
                return
            log({"event": "stalled"})
            STOP.wait()
            return
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cut", type=int, default=65536)
    args = parser.parse_args()
    with open(args.file, "rb") as source:
        CONFIG.update(data=source.read(), log=args.log, cut=args.cut)
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer.allow_reuse_address = True
    server = ThreadingHTTPServer((args.bind, args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
