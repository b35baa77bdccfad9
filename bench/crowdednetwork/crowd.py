#!/usr/bin/env python3
"""Many Cast receivers of a crowded network, from one process: each ADDRESS
given is announced through avahi's D-Bus API (the system bus of the caller)
as a Cast receiver "Receiver N" (N counts the addresses from 0, as
tests/peers/cast/descriptions.py names them) on a host name of its own that
resolves to that address; at each --silent address a port 8008 takes
connections and never answers. Prints "published N" once avahi has
established every announcement. The bench ends it by its pid.

  crowd.py --uuid-prefix HEX [--silent ADDRESS...] --announce ADDRESS...
"""

import argparse
import resource
import socket
import sys
import threading
import time

import dbus

AVAHI = "org.freedesktop.Avahi"
IF_UNSPEC = -1
PROTO_INET = 0
PUBLISH_NO_REVERSE = 16
GROUP_ESTABLISHED = 2
# The daemon allows 32 entries a group by default: an address and a service each.
RECEIVERS_PER_GROUP = 10


def txt(*entries):
    return [dbus.Array([dbus.Byte(b) for b in entry.encode()], signature="y") for entry in entries]


def announce(addresses, uuid_prefix):
    bus = dbus.SystemBus()
    server = dbus.Interface(bus.get_object(AVAHI, "/"), "org.freedesktop.Avahi.Server")
    groups = []
    for first in range(0, len(addresses), RECEIVERS_PER_GROUP):
        group = dbus.Interface(bus.get_object(AVAHI, server.EntryGroupNew()), "org.freedesktop.Avahi.EntryGroup")
        for n in range(first, min(first + RECEIVERS_PER_GROUP, len(addresses))):
            address = addresses[n]
            host = "crowd-" + address.replace(".", "-") + ".local"
            uuid = uuid_prefix + format(n, "x").rjust(32 - len(uuid_prefix), "0")
            group.AddAddress(IF_UNSPEC, PROTO_INET, dbus.UInt32(PUBLISH_NO_REVERSE), host, address)
            group.AddService(IF_UNSPEC, PROTO_INET, dbus.UInt32(0), f"Crowd-{uuid}", "_googlecast._tcp", "",
                             host, dbus.UInt16(8009),
                             txt(f"id={uuid}", "md=Chromecast", f"fn=Receiver {n}"))
        group.Commit()
        groups.append(group)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if all(int(group.GetState()) == GROUP_ESTABLISHED for group in groups):
            return groups
        time.sleep(0.2)
    sys.exit("avahi did not establish every announcement")


def listen_silently(addresses):
    ports = []
    for address in addresses:
        port = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        port.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        port.bind((address, 8008))
        port.listen(64)  # connections are taken by the kernel, never answered
        ports.append(port)
    return ports


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--uuid-prefix", required=True)
    parser.add_argument("--silent", nargs="*", default=[])
    parser.add_argument("--announce", nargs="+", required=True)
    args = parser.parse_args()
    _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
    ports = listen_silently(args.silent)  # kept open while the process lives
    groups = announce(args.announce, args.uuid_prefix)  # withdrawn when the process ends
    print(f"published {len(args.announce)}", flush=True)
    threading.Event().wait()
    return 0 if ports or groups else 1


if __name__ == "__main__":
    sys.exit(main())
