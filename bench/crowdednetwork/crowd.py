#!/usr/bin/env python3
"""The TV and many other Cast receivers of a crowded network, announced from
their own host as a real network's are: this process starts a system bus and
an avahi-daemon of its own on INTERFACE (run it in a mount namespace of its
own: it mounts empty /run/dbus and /run/avahi-daemon), and announces through
them each ADDRESS given as a Cast receiver "Receiver N" (N counts the
addresses from 0, as tests/peers/cast/descriptions.py names them) on a host
name of its own that resolves to that address, and the TV before or after
them. At each --silent address a port 8008 takes connections and never
answers. Prints "published N" once avahi has established every
announcement. The bench ends it by its pid; its daemons end with it.

  unshare -m crowd.py --interface IF --uuid-prefix HEX --tv ADDRESS NAME UUID SERVICE [--tv-last]
                      [--silent ADDRESS...] [--announce ADDRESS...]
"""

import argparse
import ctypes
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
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
PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(what)
        time.sleep(0.05)


def start_daemons(interface):
    """A system bus and an avahi-daemon on the interface, in this mount namespace."""
    for folder in ("/run/dbus", "/run/avahi-daemon"):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", folder], check=True)
    daemons = [subprocess.Popen(["dbus-daemon", "--system", "--nofork"], preexec_fn=die_with_parent)]
    wait_for(lambda: os.path.exists("/run/dbus/system_bus_socket"), 30, "the crowd's system bus did not start")
    config = os.path.join(tempfile.mkdtemp(prefix="crowd-avahi-"), "avahi-daemon.conf")
    with open(config, "w") as out:
        out.write(f"[server]\nhost-name=crowd-host\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces={interface}\n"
                  "[wide-area]\nenable-wide-area=no\n"
                  "[publish]\npublish-addresses=no\npublish-hinfo=no\npublish-workstation=no\n")
    daemons.append(subprocess.Popen(["avahi-daemon", "--no-drop-root", "--no-chroot", "-f", config],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=die_with_parent))

    def answers():
        return subprocess.run(["avahi-browse", "-at", "-p"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    wait_for(answers, 30, "the crowd's avahi-daemon does not answer")
    return daemons


def txt(*entries):
    return [dbus.Array([dbus.Byte(b) for b in entry.encode()], signature="y") for entry in entries]


def add_receiver(group, host, address, service, uuid, name):
    group.AddAddress(IF_UNSPEC, PROTO_INET, dbus.UInt32(PUBLISH_NO_REVERSE), host, address)
    group.AddService(IF_UNSPEC, PROTO_INET, dbus.UInt32(0), service, "_googlecast._tcp", "", host,
                     dbus.UInt16(8009), txt(f"id={uuid}", "md=Chromecast", f"fn={name}"))


def announce(addresses, uuid_prefix, tv, tv_last):
    bus = dbus.SystemBus()
    server = dbus.Interface(bus.get_object(AVAHI, "/"), "org.freedesktop.Avahi.Server")

    def new_group():
        return dbus.Interface(bus.get_object(AVAHI, server.EntryGroupNew()), "org.freedesktop.Avahi.EntryGroup")

    def announce_tv():
        address, name, uuid, service = tv
        group = new_group()
        add_receiver(group, "stand-in.local", address, service, uuid, name)
        group.Commit()
        return group

    groups = [] if tv_last else [announce_tv()]
    for first in range(0, len(addresses), RECEIVERS_PER_GROUP):
        group = new_group()
        for n in range(first, min(first + RECEIVERS_PER_GROUP, len(addresses))):
            address = addresses[n]
            uuid = uuid_prefix + format(n, "x").rjust(32 - len(uuid_prefix), "0")
            add_receiver(group, "crowd-" + address.replace(".", "-") + ".local", address, f"Crowd-{uuid}",
                         uuid, f"Receiver {n}")
        group.Commit()
        groups.append(group)
    if tv_last:
        groups.append(announce_tv())
    wait_for(lambda: all(int(group.GetState()) == GROUP_ESTABLISHED for group in groups), 300,
             "avahi did not establish every announcement")
    return groups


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
    parser.add_argument("--interface", required=True)
    parser.add_argument("--uuid-prefix", required=True)
    parser.add_argument("--tv", nargs=4, required=True, metavar=("ADDRESS", "NAME", "UUID", "SERVICE"))
    parser.add_argument("--tv-last", action="store_true")
    parser.add_argument("--silent", nargs="*", default=[])
    parser.add_argument("--announce", nargs="*", default=[])
    args = parser.parse_args()
    _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
    daemons = start_daemons(args.interface)

    def end(*_):
        for daemon in daemons:
            daemon.terminate()
        for daemon in daemons:
            daemon.wait()
        os._exit(0)
    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    ports = listen_silently(args.silent)  # kept open while the process lives
    groups = announce(args.announce, args.uuid_prefix, args.tv, args.tv_last)
    print(f"published {len(args.announce) + 1}", flush=True)
    threading.Event().wait()
    return 0 if ports or groups else 1


if __name__ == "__main__":
    sys.exit(main())
