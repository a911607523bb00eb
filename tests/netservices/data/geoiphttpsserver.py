#!/usr/bin/python3
"""Loopback HTTPS stand-in for the GeoIP database download host.

Usage: geoiphttpsserver.py CERT KEY ROOT

Answers GET PATH from the files below ROOT:
  ROOT/PATH           200 with the file's bytes
  ROOT/PATH.redirect  302 to the file's text
  ROOT/PATH.length    200 announcing that many bytes, then 1 MiB and close
  ROOT/PATH.hold      waits for a "RELEASE" line on standard input first
anything else is 404. Prints "PORT <n>" once listening, "REQ <path>" when a
request arrives and "END <path>" once its answer is sent.
"""

import os
import ssl
import sys
import threading

import http.server

from recordinghttpserver import Handler as RecordingHandler, record

releases = threading.Semaphore(0)


def read_releases():
    for line in sys.stdin:
        if line.strip() == "RELEASE":
            releases.release()


class Handler(RecordingHandler):
    root = "."

    def do_GET(self):
        try:
            super().do_GET()
        except ssl.SSLError:
            # the client stopped the transfer (its size limit)
            self.close_connection = True

    def answer(self, path):
        local = os.path.join(self.root, path.lstrip("/"))
        if ".." in path.split("/"):
            self.send_body(b"bad path", 400)
            return
        if os.path.exists(local + ".hold"):
            # bounded: a test that never releases still ends
            releases.acquire(timeout=60)
        if os.path.exists(local + ".redirect"):
            with open(local + ".redirect") as f:
                location = f.read().strip()
            self.redirect(location)
        elif os.path.exists(local + ".length"):
            with open(local + ".length") as f:
                length = f.read().strip()
            self.send_response(200)
            self.send_header("Content-Length", length)
            self.end_headers()
            for _ in range(16):
                self.wfile.write(b"\0" * 65536)
                self.wfile.flush()
            self.close_connection = True
        elif os.path.isfile(local):
            with open(local, "rb") as f:
                self.send_body(f.read(), 200, [("Content-Type", "application/gzip")])
        else:
            self.send_body(b"not found", 404)


def main():
    cert, key, root = sys.argv[1:4]
    Handler.root = root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=read_releases, daemon=True).start()
    record("PORT %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
