#!/usr/bin/python3
"""Hostile web clients for the web server tests, on loopback only.

trickle PORT ADDRESSES PER_ADDRESS INTERVAL DURATION
    Opens PER_ADDRESS connections from each source address and sends one byte
    of a request head every INTERVAL seconds for DURATION seconds. Prints
    "ready" once every connection was tried, then one JSON summary line:
    for each connection whether it was served at all, when it was closed
    (seconds after its first byte) and the first bytes it received.

logins PORT ADDRESSES PASSWORD
    One login with the given password from each source address, all at once.
    Prints one JSON line with the status lines and bodies received.
"""

import json
import selectors
import socket
import sys
import threading
import time

HEAD = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"p" * 200 + b"\r\n\r\n"


def trickle(port, addresses, per_address, interval, duration):
    selector = selectors.DefaultSelector()
    conns = []
    for address in addresses:
        for _ in range(per_address):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind((address, 0))
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", port))
            conn = {"sock": sock, "sent": 0, "first": None, "closed": None, "data": b""}
            conns.append(conn)
            # in small batches: a burst overflows the listen backlog, and a
            # connection the kernel held back is accepted seconds later
            if len(conns) % 20 == 0:
                time.sleep(0.05)

    # A burst of connections overflows the listen backlog and the kernel
    # retries the dropped ones later: wait until each one got through.
    pending = selectors.DefaultSelector()
    for conn in conns:
        pending.register(conn["sock"], selectors.EVENT_WRITE, conn)
    deadline = time.monotonic() + 30
    while pending.get_map() and time.monotonic() < deadline:
        for key, _ in pending.select(timeout=0.1):
            pending.unregister(key.fileobj)
    for conn in conns:
        selector.register(conn["sock"], selectors.EVENT_READ, conn)
    print("ready", flush=True)

    start = time.monotonic()
    next_send = start
    while time.monotonic() - start < duration:
        now = time.monotonic()
        if now >= next_send:
            for conn in conns:
                if conn["closed"] is None and conn["sent"] < len(HEAD) - 4:
                    try:
                        conn["sock"].send(HEAD[conn["sent"]:conn["sent"] + 1])
                        if conn["first"] is None:
                            conn["first"] = now
                        conn["sent"] += 1
                    except OSError:
                        pass
            next_send += interval
        for key, _ in selector.select(timeout=0.05):
            conn = key.data
            try:
                data = conn["sock"].recv(4096)
            except OSError:
                data = b""
            if data:
                conn["data"] += data
            if not data:
                conn["closed"] = time.monotonic()
                selector.unregister(conn["sock"])
                conn["sock"].close()

    result = []
    for conn in conns:
        first = conn["first"]
        closed = conn["closed"]
        result.append({
            "closed": closed is not None,
            # from its first byte, or from the start for one refused before it could send any
            "closedAfter": None if closed is None else round(closed - (first if first is not None else start), 3),
            "reply": conn["data"][:40].decode("latin-1"),
            "sent": conn["sent"],
        })
        if closed is None:
            conn["sock"].close()
    print(json.dumps(result), flush=True)


def logins(port, addresses, password):
    body = ("username=keeper&password=" + password).encode()
    request = (b"POST /api/v2/auth/login HTTP/1.1\r\nHost: 127.0.0.1:" + str(port).encode()
               + b"\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: "
               + str(len(body)).encode() + b"\r\n\r\n" + body)
    replies = [None] * len(addresses)
    barrier = threading.Barrier(len(addresses))

    def one(index, address):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((address, 0))
        sock.settimeout(60)
        sock.connect(("127.0.0.1", port))
        barrier.wait()
        sock.sendall(request)
        data = b""
        try:
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        sock.close()
        replies[index] = data.decode("latin-1")

    threads = [threading.Thread(target=one, args=(i, a)) for i, a in enumerate(addresses)]
    print("ready", flush=True)
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(json.dumps([{"status": r.split("\r\n", 1)[0], "body": r.split("\r\n\r\n", 1)[-1]} for r in replies]), flush=True)


def main():
    mode = sys.argv[1]
    port = int(sys.argv[2])
    addresses = sys.argv[3].split(",")
    if mode == "trickle":
        trickle(port, addresses, int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]))
    elif mode == "logins":
        logins(port, addresses, sys.argv[4])


if __name__ == "__main__":
    main()
