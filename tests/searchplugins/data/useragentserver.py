#!/usr/bin/python3
"""Loopback HTTP server for the search helper tests: prints "PORT <n>" once
listening and "UA <user agent>" for every request."""

import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        sys.stdout.write('UA %s\n' % self.headers.get('User-Agent', ''))
        sys.stdout.flush()
        body = 'caf&eacute; &#38; &#x41; \xe9'.encode('latin-1')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=ISO-8859-1')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
    sys.stdout.write('PORT %d\n' % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == '__main__':
    main()
