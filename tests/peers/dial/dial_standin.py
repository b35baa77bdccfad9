#!/usr/bin/env python3
"""A DIAL device stand-in for the tests: SSDP answers for the DIAL search
target, a device description whose answer carries an Application-URL, and
the DIAL application resources (state, launch). Launching the receiver
application runs the command given after "--receiver" with the launching
host's address, the device's uuid and address and a URL to report to (POST
/test/report), so that a receiver stand-in can connect back. Everything it
was sent is listed at GET /test/events.

dial_standin.py ADDRESS APP_NAME [--foreign-app-url] [--max-age N] [--receiver CMD...]
"""
import json
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

ADDRESS = sys.argv[1]
APP_NAME = sys.argv[2]
ARGS = sys.argv[3:]
RECEIVER = ARGS[ARGS.index("--receiver") + 1:] if "--receiver" in ARGS else []
FLAGS = ARGS[: ARGS.index("--receiver")] if "--receiver" in ARGS else ARGS
MAX_AGE = int(FLAGS[FLAGS.index("--max-age") + 1]) if "--max-age" in FLAGS else 1800
PORT = 8009
UUID = "a5c2f0d4-0000-4e0e-8f0e-0123456789ab"

lock = threading.Lock()
events = []
state = {"app": "stopped", "receiver": None}


def record(kind, **fields):
    with lock:
        events.append(dict(kind=kind, time=time.time(), **fields))


DESCRIPTION = f"""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:dial-multiscreen-org:device:dial:1</deviceType>
<friendlyName>Test Fire TV</friendlyName>
<manufacturer>Amazon</manufacturer>
<modelName>AFTMM</modelName>
<UDN>uuid:{UUID}</UDN>
<serviceList><service>
<serviceType>urn:dial-multiscreen-org:service:dial:1</serviceType>
<serviceId>urn:dial-multiscreen-org:serviceId:dial</serviceId>
<controlURL>/ssdp/notfound</controlURL><eventSubURL>/ssdp/notfound</eventSubURL>
<SCPDURL>/dial.xml</SCPDURL>
</service></serviceList>
</device>
</root>
"""


def app_url():
    host = "10.77.0.9" if "--foreign-app-url" in FLAGS else ADDRESS
    return f"http://{host}:{PORT}/apps/"


class Dial(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/xml", headers=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def app_state(self):
        return (f'<?xml version="1.0" encoding="UTF-8"?>\n<service xmlns="urn:dial-multiscreen-org:schemas:dial">'
                f"<name>{APP_NAME}</name><options allowStop=\"true\"/><state>{state['app']}</state></service>")

    def do_GET(self):
        path = urlsplit(self.path).path
        if path == "/dd.xml":
            return self.answer(200, DESCRIPTION, headers=[("Application-URL", app_url())])
        if path == "/dial.xml":
            return self.answer(200, '<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0">'
                                    '<specVersion><major>1</major><minor>0</minor></specVersion>'
                                    '<actionList/><serviceStateTable/></scpd>')
        if path == "/test/events":
            with lock:
                return self.answer(200, json.dumps(events), "application/json")
        if path.startswith("/apps/"):
            name = unquote(path[len("/apps/"):])
            record("app-state", name=name)
            if name != APP_NAME:
                return self.answer(404, "<html>Error 404 Not Found</html>", "text/html")
            return self.answer(200, self.app_state())
        return self.answer(404, "not found", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode(errors="replace") if length else ""
        path = urlsplit(self.path).path
        if path == "/test/report":
            fields = json.loads(body)
            record(fields.pop("kind", "report"), **fields)
            return self.answer(200, "", "text/plain")
        if path.startswith("/apps/"):
            name = unquote(path[len("/apps/"):])
            record("launch", name=name, body=body)
            if name != APP_NAME:
                return self.answer(404, "not found", "text/plain")
            if state["app"] != "running":
                state["app"] = "running"
                if RECEIVER:
                    report = f"http://{ADDRESS}:{PORT}/test/report"
                    state["receiver"] = subprocess.Popen(RECEIVER + [self.client_address[0], UUID, ADDRESS, report])
            return self.answer(201, "", "text/plain", headers=[("Location", f"http://{ADDRESS}:{PORT}/apps/{name}/run")])
        return self.answer(404, "not found", "text/plain")


def ssdp():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", 1900))
    membership = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ADDRESS))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    target_name = "urn:dial-multiscreen-org:device:dial:1"
    while True:
        data, sender = sock.recvfrom(8192)
        text = data.decode(errors="replace")
        if not text.startswith("M-SEARCH"):
            continue
        target = ""
        for line in text.split("\r\n"):
            if line.lower().startswith("st:"):
                target = line[3:].strip()
        if target.lower() not in (target_name, "ssdp:all"):
            continue
        record("m-search", target=target)
        answer = (f"HTTP/1.1 200 OK\r\nCache-Control: max-age={MAX_AGE}\r\nST: {target_name}\r\n"
                  f"USN: uuid:{UUID}\r\nExt: \r\nServer: Linux/4.9 UPnP/1.0 Stand-in/1.0\r\n"
                  f"LOCATION: http://{ADDRESS}:{PORT}/dd.xml\r\n\r\n")
        sock.sendto(answer.encode(), sender)


def main():
    http = ThreadingHTTPServer((ADDRESS, PORT), Dial)
    http.daemon_threads = True
    threading.Thread(target=ssdp, daemon=True).start()
    # Stopped by the test: the receiver it launched goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    try:
        http.serve_forever()
    finally:
        if state["receiver"]:
            state["receiver"].terminate()


if __name__ == "__main__":
    main()
