#!/usr/bin/python3
"""Loopback HTTP server for the download manager tests.

Prints "PORT <n>" once listening, then "REQ <path>" when a request arrives
and "END <path>" once its answer is sent, so the test can see the order in
which requests reach the server.

With a folder as its argument it also serves the files of that folder
under "/files/<name>".
"""

import http.server
import os
import re
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
files_folder = None


def record(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_body(b"", 302, [("Location", location)])

    def do_GET(self):
        path = self.path
        record("REQ " + path)
        try:
            self.answer(path)
        except (BrokenPipeError, ConnectionResetError):
            # The client stopped the transfer (a size limit, a cancel).
            self.close_connection = True
        finally:
            record("END " + path)

    def answer(self, path):
        if path.startswith("/files/") and files_folder:
            name = urllib.parse.unquote(path[len("/files/"):])
            file_path = os.path.join(files_folder, os.path.basename(name))
            if os.path.isfile(file_path):
                with open(file_path, "rb") as f:
                    self.send_body(f.read(), 200, [("Content-Type", "application/x-bittorrent")])
                return
        if path.startswith("/redirect-to?"):
            # any target, given percent-encoded in the query
            self.redirect(urllib.parse.unquote(path[len("/redirect-to?"):]))
            return
        m = re.fullmatch(r"/announce/(\d+)", path)
        if m:
            # a size announced that never arrives: the client must stop on
            # the announcement alone
            self.send_response(200)
            self.send_header("Content-Length", m.group(1))
            self.end_headers()
            self.wfile.write(b"d8:announce")
            self.wfile.flush()
            time.sleep(2)
            self.close_connection = True
            return
        m = re.fullmatch(r"/slow-redirect/(\d+)", path)
        if m:
            # each step takes its time: only a limit on the whole job ends it
            n = int(m.group(1))
            time.sleep(0.3)
            if n == 0:
                self.send_body(b"arrived")
            else:
                self.redirect("/slow-redirect/%d" % (n - 1))
            return
        m = re.fullmatch(r"/redirect/(\d+)", path)
        if m:
            n = int(m.group(1))
            if n == 0:
                self.send_body(b"arrived")
            else:
                self.redirect("/redirect/%d" % (n - 1))
            return
        if path == "/start-rel":
            self.redirect("/rel/a/b")
        elif path == "/rel/a/b":
            self.redirect("c")
        elif path == "/rel/a/c":
            self.send_body(b"relative")
        elif path == "/to-slow":
            self.redirect("/slow/redirected")
        elif path == "/magnet":
            self.redirect("MAGNET:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567")
        elif path == "/to-file":
            self.redirect("file:///etc/hostname")
        elif path == "/to-data":
            self.redirect("data:text/plain,hello")
        elif path == "/to-ftp":
            self.redirect("ftp://127.0.0.1/x")
        elif path == "/length/101":
            self.send_body(b"x" * 101)
        elif path == "/length/100":
            self.send_body(b"y" * 100)
        elif path == "/chunked/150":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for _ in range(3):
                self.wfile.write(b"32\r\n" + b"z" * 50 + b"\r\n")
                self.wfile.flush()
                # chunks that arrive apart are the input: the client must
                # stop on the bytes so far, with the total still unknown
                time.sleep(0.05)
            self.wfile.write(b"0\r\n\r\n")
        elif path.startswith("/slow/"):
            # a slow answer is the input of the queue tests: jobs that ran at
            # once would overlap on it, and a waiting job stays waiting
            time.sleep(0.3)
            self.send_body(path.encode())
        elif path == "/set-cookies":
            self.send_response(200)
            self.send_header("Set-Cookie", "kept=1; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT")
            self.send_header("Set-Cookie", "session=1; Path=/")
            self.send_header("Set-Cookie", "stale=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:10 GMT")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/need-auth":
            auth = self.headers.get("Authorization")
            if auth:
                self.send_body(auth.encode())
            else:
                self.send_body(b"", 401, [("WWW-Authenticate", 'Basic realm="test"')])
        elif path == "/to-need-auth":
            self.redirect("/need-auth")
        elif path == "/echo-cookies":
            self.send_body(self.headers.get("Cookie", "").encode())
        elif path == "/echo-headers":
            body = "UA=%s\nReferer=%s" % (self.headers.get("User-Agent", ""),
                                          self.headers.get("Referer", ""))
            # Header bytes come back exactly as they were sent.
            self.send_body(body.encode("latin-1"))
        else:
            self.send_body(b"not found", 404)


def exit_with_parent():
    # The test holds our standard input: when it ends, even by a crash,
    # the pipe closes and the server goes with it instead of holding
    # the test runner's output open.
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    global files_folder
    if len(sys.argv) > 1:
        files_folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    record("PORT %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
