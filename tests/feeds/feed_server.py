#!/usr/bin/env python3
"""A local feed server for the update check's tests and benchmark: never the internet.

Makes a throw-away CA and a certificate for 127.0.0.1 and localhost (with the openssl tool),
then serves HTTPS on one or more ports of 127.0.0.1 and plain HTTP on one more. When ready it
writes to --info the lines "ca PATH", "http PORT" and "https PORT...", and it stops on SIGTERM
or when its standard input closes.

Paths:
  /files/NAME          the bytes of ROOT/NAME (ETag and Last-Modified; answers 304 to a
                       matching If-None-Match)
  /gzip/NAME           ROOT/NAME sent gzip-compressed (Content-Encoding: gzip)
  /redirect/N/PATH     N redirects, then /PATH on the same server
  /to-http/PATH        a redirect to /PATH on the plain HTTP port
  /to-local/PATH       a redirect to https://127.0.0.1:THIS_PORT/PATH (reached through the proxy
                       under another name, a redirect to a local address)
  /status/CODE         an empty answer with that status
  /stall               headers, then nothing (the client's timeout ends it)
  /cut                 headers promising 100000 bytes, 10 sent, then the connection closes
  /bomb                a gzip bomb: 16 MiB of zeros in about 16 KiB
  /huge                9 MiB of spaces
  /endless             an answer without a length that sends 1 KiB every 20 ms and never ends
  /count/PATH          how many requests /PATH has had (plain text)
  /peak                the most requests (other than /count and /peak) answered at once
  /lookup?bundleId=ID  ROOT/lookup/ID.json (the App Store's lookup, for itunes.apple.com)
  any other PATH       ROOT/PATH when that file exists (GitHub's release layout)
Every answer waits --delay-ms first.

With --any-appcast, any other path ending in .xml is a small appcast (the benchmark's feeds).

The plain HTTP port is also a proxy that takes CONNECT for any host and tunnels it to the
first HTTPS port, whose certificate names itunes.apple.com and github.com too: the App Store
and GitHub sources are tested through https_proxy, and nothing leaves the machine.
"""
import argparse
import gzip
import hashlib
import http.server
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

COUNTS = {}
COUNTS_LOCK = threading.Lock()
IN_FLIGHT = [0, 0]  # now, most ever


def make_certificates(folder):
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key, "-out", ca_pem,
        "-days", "2", "-subj", "/CN=Pivra test CA")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:itunes.apple.com,DNS:github.com,"
                "DNS:*.pivra-bench.test\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
        "-days", "2", "-extfile", ext)
    return ca_pem, pem, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "feed-server"
    # One write per answer, sent at once: headers and body in separate small writes would
    # wait on the client's delayed acknowledgement (Nagle), 40 ms each.
    wbufsize = 1 << 16
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_CONNECT(self):
        upstream = socket.create_connection(("127.0.0.1", self.server.tunnel_port))
        with COUNTS_LOCK:
            COUNTS["CONNECT " + self.path] = COUNTS.get("CONNECT " + self.path, 0) + 1
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        client = self.connection
        try:
            while True:
                ready, _, _ = select.select([client, upstream], [], [], 30)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        raise EOFError
                    (upstream if s is client else client).sendall(data)
        except (EOFError, OSError):
            pass
        upstream.close()
        self.close_connection = True

    def do_GET(self):
        watched = not (self.path.startswith("/count/") or self.path == "/peak")
        if watched:
            with COUNTS_LOCK:
                IN_FLIGHT[0] += 1
                IN_FLIGHT[1] = max(IN_FLIGHT)
        try:
            self.get()
        finally:
            if watched:
                with COUNTS_LOCK:
                    IN_FLIGHT[0] -= 1

    def get(self):
        options = self.server.options
        if options.delay_ms:
            time.sleep(options.delay_ms / 1000.0)
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if not path.startswith("/count/"):
            with COUNTS_LOCK:
                COUNTS[path] = COUNTS.get(path, 0) + 1
        parts = path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        rest = "/".join(parts[2:])
        if kind == "files" or kind == "gzip":
            name = os.path.normpath(rest)
            full = os.path.join(options.root, name)
            if name.startswith("..") or not os.path.isfile(full):
                return self.answer(404)
            with open(full, "rb") as f:
                body = f.read()
            etag = '"' + hashlib.sha256(body).hexdigest()[:16] + '"'
            if self.headers.get("If-None-Match") == etag:
                return self.answer(304, b"", [("ETag", etag)])
            headers = [("ETag", etag), ("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT")]
            if kind == "gzip":
                body = gzip.compress(body)
                headers.append(("Content-Encoding", "gzip"))
            return self.answer(200, body, headers)
        if kind == "redirect":
            count, target = int(parts[2]), "/".join(parts[3:])
            where = "/redirect/%d/%s" % (count - 1, target) if count > 1 else "/" + target
            return self.answer(302, b"", [("Location", where)])
        if kind == "to-http":
            where = "http://127.0.0.1:%d/%s" % (self.server.http_port, rest)
            return self.answer(302, b"", [("Location", where)])
        if kind == "to-local":
            where = "https://127.0.0.1:%d/%s" % (self.server.server_address[1], rest)
            return self.answer(302, b"", [("Location", where)])
        if kind == "status":
            return self.answer(int(parts[2]))
        if kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
            return
        if kind == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"version: 1")
            self.wfile.flush()
            self.close_connection = True
            return
        if kind == "endless":
            self.send_response(200)
            self.end_headers()
            self.close_connection = True
            try:
                while True:
                    self.wfile.write(b"x" * 1024)
                    self.wfile.flush()
                    time.sleep(0.02)
            except OSError:
                return
        if kind == "peak":
            with COUNTS_LOCK:
                return self.answer(200, str(IN_FLIGHT[1]).encode())
        if kind == "bomb":
            return self.answer(200, bomb(), [("Content-Encoding", "gzip")])
        if kind == "huge":
            return self.answer(200, b" " * (9 * 1024 * 1024))
        if kind == "count":
            key = urllib.parse.unquote(rest)
            with COUNTS_LOCK:
                seen = COUNTS.get(key if key.startswith("CONNECT ") else "/" + key, 0)
            return self.answer(200, str(seen).encode())
        if kind == "lookup":
            query = urllib.parse.parse_qs(url.query)
            name = os.path.basename(query.get("bundleId", [""])[0]) + ".json"
            full = os.path.join(options.root, "lookup", name)
            if not os.path.isfile(full):
                return self.answer(200, b'{"resultCount":0,"results":[]}')
            with open(full, "rb") as f:
                return self.answer(200, f.read())
        name = os.path.normpath(path.lstrip("/"))
        full = os.path.join(options.root, name)
        if name and not name.startswith("..") and os.path.isfile(full):
            with open(full, "rb") as f:
                return self.answer(200, f.read())
        if options.any_appcast and path.endswith(".xml"):
            return self.answer(200, APPCAST, [("ETag", '"appcast-1"')])
        return self.answer(404)

    do_HEAD = do_GET


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are what the tests are about


BOMB = []
APPCAST = (b'<?xml version="1.0" encoding="utf-8"?><rss version="2.0" '
           b'xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>'
           b'<item><enclosure url="https://example.invalid/a.zip" sparkle:version="900" '
           b'sparkle:shortVersionString="9.0" length="1"/></item></channel></rss>')


def bomb():
    return BOMB[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="folder of the files served under /files/")
    parser.add_argument("--info", required=True, help="where to write the ports and CA file")
    parser.add_argument("--ports", type=int, default=1, help="HTTPS ports to open")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--any-appcast", action="store_true",
                        help="answer any other path ending in .xml with a small appcast")
    options = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(options.info))
    ca, cert, key = make_certificates(folder)
    BOMB.append(gzip.compress(b"\0" * (16 * 1024 * 1024), compresslevel=9))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    plain = Server(("127.0.0.1", 0), Handler)
    servers = [plain]
    for _ in range(options.ports):
        s = Server(("127.0.0.1", 0), Handler)
        s.socket = context.wrap_socket(s.socket, server_side=True)
        servers.append(s)
    for s in servers:
        s.options = options
        s.http_port = plain.server_address[1]
        s.tunnel_port = servers[1].server_address[1]
        threading.Thread(target=s.serve_forever, daemon=True).start()
    with open(options.info + ".tmp", "w") as f:
        f.write("ca %s\nhttp %d\nhttps %s\n" % (ca, plain.server_address[1],
                " ".join(str(s.server_address[1]) for s in servers[1:])))
    os.rename(options.info + ".tmp", options.info)

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    # The parent holds our standard input open; when it goes, so do we.
    try:
        sys.stdin.read()
    except Exception:
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
