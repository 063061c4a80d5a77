#!/usr/bin/env python3
"""hello.py BASE NAME: opens the bench's socket at BASE (http://HOST:PORT)
as a page does, and exits 0 when its hello lists the scenario NAME (the
installed panel-host found its shipped scenarios), 1 otherwise."""
import base64
import json
import os
import socket
import sys
from urllib.parse import urlparse


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("the bench closed the socket")
        data += chunk
    return data


def main():
    base, name = sys.argv[1], sys.argv[2]
    url = urlparse(base)
    sock = socket.create_connection((url.hostname, url.port), timeout=20)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(
        (
            f"GET /ws HTTP/1.1\r\nHost: {url.hostname}:{url.port}\r\nUpgrade: websocket\r\n"
            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
        ).encode()
    )
    head = b""
    while b"\r\n\r\n" not in head:
        head += read_exact(sock, 1)
    if b" 101 " not in head.split(b"\r\n", 1)[0]:
        print(head.decode(errors="replace"), file=sys.stderr)
        return 1
    # Messages until the hello (text frames; the server's are not masked).
    for _ in range(50):
        first, second = read_exact(sock, 2)
        length = second & 0x7F
        if length == 126:
            length = int.from_bytes(read_exact(sock, 2), "big")
        elif length == 127:
            length = int.from_bytes(read_exact(sock, 8), "big")
        payload = read_exact(sock, length)
        if first & 0x0F != 1:
            continue
        message = json.loads(payload)
        if message.get("type") == "hello":
            scenarios = message.get("scenarios", [])
            if name in scenarios:
                return 0
            print(f"hello lists the scenarios {scenarios}, not {name}", file=sys.stderr)
            return 1
    print("no hello", file=sys.stderr)
    return 1


sys.exit(main())
