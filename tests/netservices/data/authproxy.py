#!/usr/bin/python3
"""Loopback HTTP proxy that wants a user name and password (Basic).

authproxy.py USER PASSWORD: prints "PORT <n>" once listening, then per
request "DENIED <url>" when the credentials are missing or wrong (answered
407) or "REQ <url> <user>" when it forwards the request to its origin and
relays the answer.
"""

import base64
import http.client
import http.server
import sys
import threading
import urllib.parse

lock = threading.Lock()


def record(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def credentials(self):
        value = self.headers.get("Proxy-Authorization", "")
        scheme, _, encoded = value.partition(" ")
        if scheme.lower() != "basic":
            return None
        try:
            user, _, password = base64.b64decode(encoded).decode().partition(":")
        except ValueError:
            return None
        return user, password

    def do_GET(self):
        url = self.path
        if self.credentials() != (self.server.user, self.server.password):
            record("DENIED " + url)
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="loopback"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        record("REQ %s %s" % (url, self.server.user))
        target = urllib.parse.urlsplit(url)
        connection = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
        path = target.path + (("?" + target.query) if target.query else "")
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-authorization", "proxy-connection")}
        connection.request("GET", path or "/", headers=headers)
        answer = connection.getresponse()
        body = answer.read()
        connection.close()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("content-length", "transfer-encoding", "connection"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.user, server.password = sys.argv[1], sys.argv[2]
    server.daemon_threads = True
    record("PORT %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
