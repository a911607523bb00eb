#!/usr/bin/python3
"""Loopback HTTPS stand-in for the public-IP check page and a dynamic DNS
service, for the dynamic DNS updater tests.

    dyndnsserver.py CERT KEY

"/" answers the check page with the current address; "/nic/update" the
update reply; anything else an empty 200 (the tests' markers). Commands on
standard input, each acknowledged with "OK <command>":
    IP <address>     the address the check page shows
    REPLY <text>     the body of the update reply ("\\n", "\\r": line breaks)
    STATUS <code>    the HTTP status of the update reply
    PAGESIZE <n>     a check page of n bytes, sent without a length (0: the
                     normal page)

Prints "PORT <n>" once listening, then one JSON object a line for each
request: its path and the headers the tests look at.
"""

import http.server
import json
import ssl
import sys
import threading

lock = threading.Lock()
state = {"ip": "203.0.113.5", "reply": "good 203.0.113.5", "status": 200, "pagesize": 0}


def record(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        record(json.dumps({
            "event": "request",
            "path": self.path,
            "authorization": self.headers.get("Authorization"),
            "referer": self.headers.get("Referer"),
            "user_agent": self.headers.get("User-Agent"),
        }))
        with lock:
            ip, reply, status = state["ip"], state["reply"], state["status"]
            pagesize = state["pagesize"]
        if self.path == "/" and pagesize:
            self.send_huge_page(pagesize)
            return
        if self.path == "/":
            body = ("<html><head><title>Current IP Check</title></head>"
                    "<body>Current IP Address: %s</body></html>\r\n" % ip).encode()
            status = 200
        elif self.path.startswith("/nic/update"):
            body = reply.encode()
        else:
            body, status = b"", 200
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


    def send_huge_page(self, size):
        # no length: only the bytes that arrive can tell the client
        chunk = b"x" * 65536
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Connection", "close")
            self.end_headers()
            sent = 0
            while sent < size:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        self.close_connection = True


def read_commands():
    for line in sys.stdin:
        command = line.rstrip("\n")
        name, _, value = command.partition(" ")
        with lock:
            if name == "IP":
                state["ip"] = value
            elif name == "REPLY":
                state["reply"] = value.replace("\\n", "\n").replace("\\r", "\r")
            elif name == "STATUS":
                state["status"] = int(value)
            elif name == "PAGESIZE":
                state["pagesize"] = int(value)
        record("OK " + command)


def main():
    cert, key = sys.argv[1:3]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    record("PORT %d" % server.server_address[1])
    threading.Thread(target=read_commands, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
