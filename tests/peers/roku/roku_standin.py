#!/usr/bin/env python3
"""A Roku player stand-in for the tests: External Control Protocol on HTTP
port 8060 (description, device info, app list, channel store, launch,
keypresses), the receiver channel's command channel on TCP port 54321
(commands in, JSON status lines out, some cut in two) and SSDP answers for
"roku:ecp". Everything it was sent is listed at GET /test/events.

roku_standin.py ADDRESS STORE_ID [--not-installed] [--long-line] [--error-launch]
"""
import json
import re
import socket
import socketserver
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

ADDRESS = sys.argv[1]
STORE_ID = sys.argv[2]
FLAGS = set(sys.argv[3:])
SERIAL = "P0CRVN000001"
APP_ID = "dev"

lock = threading.Lock()
events = []
state = {"installed": "--not-installed" not in FLAGS, "status": "none", "position": 0.0, "playing_since": None}


def record(kind, **fields):
    with lock:
        events.append(dict(kind=kind, time=time.time(), **fields))


DESCRIPTION = f"""<?xml version="1.0" encoding="UTF-8" ?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:roku-com:device:player:1-0</deviceType>
<friendlyName>Test Roku</friendlyName>
<manufacturer>Roku</manufacturer>
<manufacturerURL>http://www.roku.com/</manufacturerURL>
<modelDescription>Roku Streaming Player Network Media</modelDescription>
<modelName>Roku Express</modelName>
<modelNumber>3930X</modelNumber>
<serialNumber>{SERIAL}</serialNumber>
<UDN>uuid:roku:ecp:{SERIAL}</UDN>
<serviceList><service>
<serviceType>urn:roku-com:service:ecp:1</serviceType>
<serviceId>urn:roku-com:serviceId:ecp1-0</serviceId>
<controlURL/><eventSubURL/><SCPDURL>ecp_SCPD.xml</SCPDURL>
</service></serviceList>
</device>
</root>
"""

SCPD = """<?xml version="1.0" encoding="utf-8" ?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<actionList/><serviceStateTable/>
</scpd>
"""


def app_list():
    apps = ['<app id="12" subtype="ndka" type="appl" version="4.2.81179">Netflix</app>',
            '<app id="2285" subtype="rsga" type="appl" version="6.3.1">Hulu</app>']
    if state["installed"]:
        apps.append(f'<app id="{APP_ID}" subtype="rsga" type="appl" version="1.0.1" '
                    f'store="{STORE_ID}">CorvaneTV Receiver</app>')
    return '<?xml version="1.0" encoding="UTF-8" ?>\n<apps>\n' + "\n".join(apps) + "\n</apps>\n"


class Ecp(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/xml"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urlsplit(self.path).path
        if path == "/":
            return self.answer(200, DESCRIPTION)
        if path == "/ecp_SCPD.xml":
            return self.answer(200, SCPD)
        if path == "/query/apps":
            record("query-apps")
            return self.answer(200, app_list())
        if path == "/query/device-info":
            return self.answer(200, f"<device-info><serial-number>{SERIAL}</serial-number></device-info>")
        if path == "/test/events":
            with lock:
                return self.answer(200, json.dumps(events), "application/json")
        return self.answer(404, "not found")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        parts = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(parts.query).items()}
        if parts.path == "/launch/11":
            record("install", contentID=query.get("contentID"))
            state["installed"] = True
            return self.answer(200, "")
        match = re.fullmatch(r"/launch/([^/]+)", parts.path)
        if match:
            record("launch", app=match.group(1), streamformat=query.get("streamformat"), url=query.get("url"))
            if "--error-launch" in FLAGS:
                return self.answer(503, "busy")
            return self.answer(200, "")
        match = re.fullmatch(r"/keypress/(.+)", parts.path)
        if match:
            record("keypress", key=match.group(1))
            return self.answer(200, "")
        return self.answer(404, "not found")




def position():
    if state["playing_since"] is not None:
        return state["position"] + (time.time() - state["playing_since"])
    return state["position"]


class Channel(socketserver.BaseRequestHandler):
    def command(self, command, send_status):
        record("command", text=command)
        if command == "action/pause":
            state["position"] = position(); state["playing_since"] = None; state["status"] = "paused"
        elif command == "action/resume":
            state["playing_since"] = time.time(); state["status"] = "playing"
        elif command.startswith("action/seek "):
            try:
                state["position"] = float(command.split()[1])
            except (IndexError, ValueError):
                return
            if state["playing_since"] is not None:
                state["playing_since"] = time.time()
        elif command == "action/stop":
            state["position"] = 0.0; state["playing_since"] = None; state["status"] = "stopped"
        elif command == "GET position":
            send_status()

    def handle(self):
        record("channel-connected")
        sock = self.request
        sock.settimeout(0.1)
        send_lock = threading.Lock()
        alive = [True]
        cut = [False]

        def send_status():
            line = json.dumps({"status": state["status"], "session": "session-1",
                               "position": round(position(), 1), "duration": 120}) + "\n"
            data = line.encode()
            with send_lock:
                cut[0] = not cut[0]
                if cut[0]:
                    sock.sendall(data[: len(data) // 2])
                    time.sleep(0.03)
                    sock.sendall(data[len(data) // 2:])
                else:
                    sock.sendall(data)

        def ticker():
            try:
                if "--long-line" in FLAGS:
                    with send_lock:
                        sock.sendall(b'{"status":"error","pad":"' + b"x" * 40000 + b'"}\n')
                while alive[0]:
                    if state["status"] != "none":
                        send_status()
                    time.sleep(0.25)
            except OSError:
                pass

        threading.Thread(target=ticker, daemon=True).start()
        pending = b""
        try:
            while True:
                try:
                    data = sock.recv(4096)
                except socket.timeout:
                    data = None
                if data == b"":
                    break
                if data:
                    pending += data
                # Commands come without separators: a piece is whole once the
                # next one starts, or once the sender has paused.
                pieces = re.split(rb"(?=action/|GET position)", pending)
                pieces = [p for p in pieces if p]
                if data is not None and pieces:
                    pending = pieces.pop()
                else:
                    pending = b""
                for piece in pieces:
                    self.command(piece.decode(errors="replace").strip(), send_status)
                if len(pending) > 65536:
                    pending = b""
        finally:
            alive[0] = False
            record("channel-closed")


class ReusingTCPServer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def ssdp():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", 1900))
    membership = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ADDRESS))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    while True:
        data, sender = sock.recvfrom(8192)
        text = data.decode(errors="replace")
        if not text.startswith("M-SEARCH"):
            continue
        target = ""
        for line in text.split("\r\n"):
            if line.lower().startswith("st:"):
                target = line[3:].strip()
        if target.lower() not in ("roku:ecp", "ssdp:all"):
            continue
        record("m-search", target=target)
        answer = ("HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n"
                  f"USN: uuid:roku:ecp:{SERIAL}\r\nExt: \r\nServer: Roku/9.0.0 UPnP/1.0 Roku/9.0.0\r\n"
                  f"LOCATION: http://{ADDRESS}:8060/\r\n\r\n")
        sock.sendto(answer.encode(), sender)


def main():
    # The launch starts the receiver channel: its command channel then listens.
    state["status"] = "none"
    http = ThreadingHTTPServer((ADDRESS, 8060), Ecp)
    http.daemon_threads = True
    channel = ReusingTCPServer((ADDRESS, 54321), Channel)
    threading.Thread(target=channel.serve_forever, daemon=True).start()
    threading.Thread(target=ssdp, daemon=True).start()
    print("ready", flush=True)
    http.serve_forever()


original_post = Ecp.do_POST


def post_and_play(self):
    original_post(self)
    if re.fullmatch(r"/launch/[^/]+", urlsplit(self.path).path) and urlsplit(self.path).path != "/launch/11":
        if "--error-launch" not in FLAGS:
            state["status"] = "playing"; state["position"] = 0.0; state["playing_since"] = time.time()


Ecp.do_POST = post_and_play

if __name__ == "__main__":
    main()
