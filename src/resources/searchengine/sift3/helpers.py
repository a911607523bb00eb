#VERSION: 1.43

# Functions for search plug-ins: fetching pages, downloading files and
# decoding HTML entities. A SOCKS5 proxy given in "sock_proxy" carries every
# connection the plug-ins open.

import gzip
import html.entities
import io
import os
import re
import socket
import tempfile
import urllib.error
import urllib.request

import socks

USER_AGENT = 'Mozilla/5.0 (X11; Linux x86_64; rv:68.0) Gecko/20100101 Firefox/68.0'
headers = {'User-Agent': USER_AGENT}

_PROXY_PATTERN = re.compile(r'^(?:(?P<username>[^:]+):(?P<password>[^@]*)@)?(?P<host>[^:]+):(?P<port>\w+)$')


def _proxied_connection(address, timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None, *args, **kwargs):
    # Connects by name, so that the proxy resolves the host.
    sock = socks.socksocket()
    if timeout is not socket._GLOBAL_DEFAULT_TIMEOUT:
        sock.settimeout(timeout)
    if source_address:
        sock.bind(source_address)
    sock.connect(address)
    return sock


def _apply_socks_proxy():
    value = os.environ.get('sock_proxy', '').strip()
    if not value:
        return
    match = _PROXY_PATTERN.match(value)
    if not match:
        return
    socks.setdefaultproxy(socks.PROXY_TYPE_SOCKS5, match.group('host'), int(match.group('port')), True,
                          match.group('username'), match.group('password'))
    socket.socket = socks.socksocket
    socket.create_connection = _proxied_connection


_apply_socks_proxy()


def htmlentitydecode(s):
    def named(match):
        name = match.group(1)
        if name in html.entities.name2codepoint:
            return chr(html.entities.name2codepoint[name])
        return match.group(0)

    def code_point(text, base, original):
        try:
            return chr(int(text, base))
        except (ValueError, OverflowError):
            return original

    s = re.sub(r'&(\w+);', named, s)
    s = re.sub(r'&#(\d+);', lambda m: code_point(m.group(1), 10, m.group(0)), s)
    return re.sub(r'&#x([0-9a-fA-F]+);', lambda m: code_point(m.group(1), 16, m.group(0)), s)


def _gunzip(data):
    if data[:2] == b'\x1f\x8b':
        with gzip.GzipFile(fileobj=io.BytesIO(data)) as compressed:
            return compressed.read()
    return data


def retrieve_url(url):
    request = urllib.request.Request(url, headers=headers)
    try:
        response = urllib.request.urlopen(request)
    except urllib.error.URLError as error:
        print('Connection error: ' + str(error.reason))
        return ''
    data = _gunzip(response.read())

    charset = 'utf-8'
    match = re.search(r'charset=([\w-]+)', response.getheader('Content-Type', '') or '')
    if match:
        charset = match.group(1)
    try:
        text = data.decode(charset, 'replace')
    except LookupError:
        text = data.decode('utf-8', 'replace')
    return htmlentitydecode(text)


def download_file(url, referer=None):
    file_descriptor, path = tempfile.mkstemp()
    request_headers = dict(headers)
    if referer is not None:
        request_headers['referer'] = referer
    request = urllib.request.Request(url, headers=request_headers)
    data = _gunzip(urllib.request.urlopen(request).read())
    with os.fdopen(file_descriptor, 'wb') as output:
        output.write(data)
    return path + ' ' + url
