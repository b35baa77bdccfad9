#!/usr/bin/env python3
"""Sends one SSDP NOTIFY of a device to the SSDP group from a given address,
as the device at that address (or anyone who writes its address) does.

ssdp_notify.py --source ADDRESS --uuid UUID --nt NT --nts ssdp:alive|ssdp:byebye
               [--location URL] [--max-age SECONDS]

Run it in the namespace that holds ADDRESS, with a multicast route there."""

import argparse
import socket

SSDP = ("239.255.255.250", 1900)

parser = argparse.ArgumentParser()
parser.add_argument("--source", required=True)
parser.add_argument("--uuid", required=True)
parser.add_argument("--nt", required=True)
parser.add_argument("--nts", required=True, choices=["ssdp:alive", "ssdp:byebye"])
parser.add_argument("--location", default="")
parser.add_argument("--max-age", type=int, default=1800)
args = parser.parse_args()

lines = ["NOTIFY * HTTP/1.1", "HOST: 239.255.255.250:1900", "NT: " + args.nt, "NTS: " + args.nts,
         "USN: uuid:" + args.uuid + "::" + args.nt]
if args.nts == "ssdp:alive":
    lines += ["CACHE-CONTROL: max-age=%d" % args.max_age, "LOCATION: " + args.location,
              "SERVER: Linux/3.8.13 UPnP/1.0 Cast/1.0"]
message = "\r\n".join(lines) + "\r\n\r\n"

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.source))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
sock.bind((args.source, 0))
sock.sendto(message.encode(), SSDP)
sock.close()
