#!/usr/bin/env python3
"""A hostile UPnP host for tests, run inside a test's own network namespace.

It announces devices by SSDP NOTIFY (multicast from each address given, a
bounded number of rounds) and serves their descriptions over HTTP on each:

  nested  each device's description holds devices nested four levels deep,
          each with 32 services whose descriptions are about 250 KB
  hang    the HTTP port accepts connections and never answers
  squat   each device's description is a plain, valid media renderer
  forge   announcements name ever new devices at made-up paths, as forged
          ones would, plus devices of a kind nobody uses; every GET is logged

Every HTTP request it answers is logged to standard output as one line
"GET <path> <bytes sent>"; a line "ready <port>" comes for each address, and
"announced" follows the first round of announcements."""

import argparse
import socket
import socketserver
import sys
import threading
import time

SSDP = ("239.255.255.250", 1900)
LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def nested_description(uuid, fan_out, services):
    counter = [0]

    def device(depth):
        number = counter[0]
        counter[0] += 1
        text = ("<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
                "<friendlyName>Nested %d</friendlyName><UDN>uuid:%s-%d</UDN><serviceList>"
                % (number, uuid, number))
        kinds = ("AVTransport", "ConnectionManager", "RenderingControl")
        for service in range(services):
            text += ("<service><serviceType>urn:schemas-upnp-org:service:%s:1</serviceType>"
                     "<SCPDURL>/scpd/%d/%d.xml</SCPDURL><controlURL>/c</controlURL></service>"
                     % (kinds[service % 3], number, service))
        text += "</serviceList>"
        if depth < 3:
            text += "<deviceList>" + "".join(device(depth + 1) for _ in range(fan_out)) + "</deviceList>"
        return text + "</device>"

    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
            + device(0) + "</root>")


def renderer_description(uuid):
    services = "".join(
        "<service><serviceType>urn:schemas-upnp-org:service:%s:1</serviceType>"
        "<serviceId>urn:upnp-org:serviceId:%s</serviceId><SCPDURL>/scpd/%s.xml</SCPDURL>"
        "<controlURL>/control/%s</controlURL><eventSubURL>/event/%s</eventSubURL></service>"
        % (kind, kind, kind, kind, kind)
        for kind in ("AVTransport", "ConnectionManager", "RenderingControl"))
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
            "<friendlyName>Squatter</friendlyName><UDN>uuid:%s</UDN><serviceList>%s</serviceList>"
            "</device></root>" % (uuid, services))


PLAIN_SCPD = ('<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><serviceStateTable>'
              "<stateVariable><name>Volume</name><dataType>ui2</dataType></stateVariable>"
              "</serviceStateTable></scpd>")
LARGE_SCPD = PLAIN_SCPD.replace("</scpd>", "<!--" + "x" * (250 * 1024) + "--></scpd>")


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        mode = self.server.mode
        if mode == "hang":
            # Accepts and stays silent until the peer gives up or the test ends.
            log("accepted")
            while self.rfile.read(1024):
                pass
            return
        request_line = self.rfile.readline(4096).decode("latin-1").split()
        while self.rfile.readline(4096) not in (b"\r\n", b"\n", b""):
            pass
        if len(request_line) < 2:
            return
        path = request_line[1]
        body = self.body_for(path)
        status = "200 OK" if body is not None else "404 Not Found"
        body = (body or "").encode()
        head = ("HTTP/1.1 %s\r\nContent-Type: text/xml\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                % (status, len(body))).encode()
        try:
            self.wfile.write(head + body)
        except OSError:
            pass
        log("GET %s %d" % (path, len(body)))

    def body_for(self, path):
        mode = self.server.mode
        if path.startswith("/dev/") and path.endswith("/description.xml"):
            uuid = path.split("/")[2]
            return nested_description(uuid, 3, 32) if mode == "nested" else renderer_description(uuid)
        if path.startswith("/scpd/"):
            return LARGE_SCPD if mode == "nested" else PLAIN_SCPD
        return None


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def notify(sock, location, uuid, nt, max_age):
    usn = "uuid:%s::%s" % (uuid, nt)
    message = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=%d\r\n"
               "LOCATION: %s\r\nNT: %s\r\nNTS: ssdp:alive\r\nSERVER: Linux UPnP/1.0 Hostile/1\r\n"
               "USN: %s\r\n\r\n" % (max_age, location, nt, usn))
    sock.sendto(message.encode(), SSDP)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["nested", "hang", "squat", "forge"])
    parser.add_argument("--address", required=True, action="append",
                        help="an address to serve and announce from (repeatable)")
    parser.add_argument("--devices", type=int, default=64)
    parser.add_argument("--rate", type=float, default=50, help="announcements a second")
    parser.add_argument("--rounds", type=int, default=1, help="times each device is announced")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()

    hosts = []
    for address in args.address:
        server = Server((address, 0), Handler)
        server.mode = args.mode
        port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
        log("ready %d" % port)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
        sock.bind((address, 0))
        hosts.append((address, port, sock))

    for round_number in range(args.rounds):
        for device in range(args.devices):
            for index, (address, port, sock) in enumerate(hosts):
                number = device if args.mode != "forge" else round_number * args.devices + device
                uuid = "hostile-%s-%d" % (args.mode, number)
                if len(hosts) > 1:
                    uuid += "-%d" % index
                if args.mode == "forge":
                    location = "http://%s:%d/forged/%s" % (address, port, uuid)
                else:
                    location = "http://%s:%d/dev/%s/description.xml" % (address, port, uuid)
                notify(sock, location, uuid, "upnp:rootdevice", 86400)
                if args.mode == "forge":
                    notify(sock, location, uuid + "-light", "urn:example:device:Light:1", 86400)
                time.sleep(1.0 / args.rate)
        if round_number == 0:
            log("announced")
    # Serves until the test ends it (SIGTERM), at most --lifetime seconds.
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
