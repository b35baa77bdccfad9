#!/usr/bin/env python3
"""A Fire TV receiver application stand-in, started by the DIAL stand-in's
launch: it finds the websocket server on the launching host (ports 9001 to
9010), says it is connected, and on a PLAY instruction fetches the stream
and reports playing. It reports each step to the DIAL stand-in.

receiver_standin.py SERVER_ADDRESS DEVICE_UUID DEVICE_HOST REPORT_URL
"""
import base64
import json
import os
import socket
import struct
import sys
import time
import urllib.request

SERVER, UUID, HOST, REPORT = sys.argv[1:5]


def report(kind, **fields):
    data = json.dumps(dict(kind=kind, **fields)).encode()
    try:
        urllib.request.urlopen(urllib.request.Request(REPORT, data=data, method="POST"), timeout=5).read()
    except OSError:
        pass


def connect():
    for port in range(9001, 9011):
        try:
            sock = socket.create_connection((SERVER, port), timeout=2)
        except OSError:
            continue
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall((f"GET / HTTP/1.1\r\nHost: {SERVER}:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                break
            head += chunk
        if head.startswith(b"HTTP/1.1 101"):
            return sock
        sock.close()
    return None


def send_text(sock, text):
    payload = text.encode()
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    else:
        header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def read_text(sock):
    while True:
        first, second = read_exact(sock, 2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", read_exact(sock, 2))[0]
        elif length == 127:
            length = struct.unpack(">Q", read_exact(sock, 8))[0]
        payload = read_exact(sock, length)
        opcode = first & 0x0F
        if opcode == 0x1:
            return payload.decode(errors="replace")
        if opcode == 0x8:
            raise OSError("closed by the server")


def status(sock, message):
    send_text(sock, json.dumps({"uuid": UUID, "host": HOST, "message": message}))


def main():
    sock = None
    for _ in range(50):
        sock = connect()
        if sock:
            break
        time.sleep(0.2)
    if not sock:
        report("receiver-no-server")
        return
    sock.settimeout(None)
    report("receiver-connected")
    status(sock, {"msg": "connected"})
    while True:
        try:
            text = read_text(sock)
        except OSError:
            report("receiver-closed")
            return
        try:
            instruction = json.loads(text)
        except ValueError:
            continue
        report("receiver-instruction", instruction=instruction)
        if instruction.get("command") == "PLAY":
            uri = instruction.get("uri", "")
            received = 0
            try:
                with urllib.request.urlopen(uri, timeout=5) as stream:
                    report("receiver-stream-open", uri=uri, status=stream.status)
                    received = len(stream.read(65536))
            except OSError as error:
                report("receiver-fetch-failed", uri=uri, error=str(error))
                continue
            report("receiver-playing", uri=uri, bytes=received)
            status(sock, {"msg": "status", "status": "playing"})


if __name__ == "__main__":
    main()
