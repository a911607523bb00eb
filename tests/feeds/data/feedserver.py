#!/usr/bin/python3
"""Loopback HTTP server for the RSS tests: serves the files of a folder.

Usage: feedserver.py FOLDER. Prints "PORT <n>" once listening, then
"REQ <path>" for every request. A missing file answers 404; a file
"<name>.status" beside "<name>" gives the status code to answer with. A
file "<name>.stall" makes the server take the request and never answer; a
file "<name>.stream" sends the body without a length and then closes.
"""

import http.server
import os
import sys
import threading
import urllib.parse

lock = threading.Lock()
# never set: a stalled request waits on it until the process ends
STALLED = threading.Event()
root = os.path.abspath(sys.argv[1])


def record(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        record("REQ " + self.path)
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        path = os.path.normpath(os.path.join(root, name))
        status = 200
        body = b"not found"
        if path.startswith(root + os.sep) and os.path.isfile(path + ".stall"):
            # holds the connection until the test ends the server
            STALLED.wait()
        if path.startswith(root + os.sep) and os.path.isfile(path + ".stream") and os.path.isfile(path):
            with open(path, "rb") as f:
                body = f.read()
            try:
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                for start in range(0, len(body), 65536):
                    self.wfile.write(body[start:start + 65536])
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        if path.startswith(root + os.sep) and os.path.isfile(path):
            with open(path, "rb") as f:
                body = f.read()
            if os.path.isfile(path + ".status"):
                with open(path + ".status") as f:
                    status = int(f.read().strip())
        else:
            status = 404
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


def exit_with_parent():
    # The test holds our standard input: when it ends, even by a crash,
    # the pipe closes and the server goes with it instead of holding
    # the test runner's output open.
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    record("PORT %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
