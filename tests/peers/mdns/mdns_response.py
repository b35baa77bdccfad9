#!/usr/bin/env python3
"""One unicast mDNS response about a service instance, sent from SOURCE port
5353 to TARGET port 5353, as any host on the link can send it.

  announce  PTR of the service type naming the instance, SRV (cache-flush) to
            --host-name and --port, TXT (cache-flush) with the --txt strings,
            and an A record (cache-flush) of --host-name to SOURCE; TTL 120
  goodbye   the PTR alone, with TTL 0

Prints "sent N bytes" once the datagram has gone."""

import argparse
import socket
import struct

CACHE_FLUSH = 0x8000
IN = 1
PTR, TXT, SRV, A = 12, 16, 33, 1


def dns_name(name):
    encoded = b""
    for label in name.rstrip(".").split("."):
        data = label.encode()
        encoded += bytes([len(data)]) + data
    return encoded + b"\0"


def record(name, kind, klass, ttl, rdata):
    return dns_name(name) + struct.pack("!HHIH", kind, klass, ttl, len(rdata)) + rdata


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["announce", "goodbye"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--instance", required=True)
    parser.add_argument("--type", default="_googlecast._tcp.local")
    parser.add_argument("--host-name", default="")
    parser.add_argument("--port", type=int, default=8009)
    parser.add_argument("--txt", action="append", default=[])
    args = parser.parse_args()

    full = args.instance + "." + args.type
    if args.mode == "goodbye":
        answers = [record(args.type, PTR, IN, 0, dns_name(full))]
    else:
        txt = b"".join(bytes([len(item.encode())]) + item.encode() for item in args.txt) or b"\0"
        answers = [
            record(args.type, PTR, IN, 120, dns_name(full)),
            record(full, SRV, IN | CACHE_FLUSH, 120, struct.pack("!HHH", 0, 0, args.port) + dns_name(args.host_name)),
            record(full, TXT, IN | CACHE_FLUSH, 120, txt),
            record(args.host_name, A, IN | CACHE_FLUSH, 120, socket.inet_aton(args.source)),
        ]
    datagram = struct.pack("!HHHHHH", 0, 0x8400, 0, len(answers), 0, 0) + b"".join(answers)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_TTL, 255)
    sock.bind((args.source, 5353))
    sock.sendto(datagram, (args.target, 5353))
    print("sent %d bytes" % len(datagram), flush=True)


if __name__ == "__main__":
    main()
