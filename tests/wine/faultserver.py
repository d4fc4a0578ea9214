#!/usr/bin/env python3
"""A small HTTP server for the download tests: what nginx will not do.

usage: faultserver.py ROOT PORTFILE [REQUESTLOG]
Binds 127.0.0.1 on a free port, writes the port to PORTFILE and serves the
files of ROOT under a path that names the fault. Each request's path is
appended to REQUESTLOG as it arrives, before it is answered.

  /ok/NAME          the file, with its length
  /nolength/NAME    the file, no Content-Length (ends when the connection closes)
  /404/NAME         404 with an HTML error page
  /500/NAME         500 with an HTML error page
  /errorpage/NAME   200 with an HTML error page instead of the file
  /short/NAME       the full length announced, half the file sent, connection closed
  /stall/NAME       the length announced, a part sent, then nothing for 4 s, closed
  /longer/NAME      a length 1000 bytes above the file's, the file, closed
  /shorter/NAME     a length 1000 bytes below the file's (the rest is never read)
  /slow/NAME        the file in 4 KiB pieces every 100 ms
  /silent/NAME      accepts the connection and never answers
  /endless/NAME     200 without a length, then the file over and over, forever
  /trickle/NAME     the file's length announced, then one byte a second, forever
  /huge/NAME        a length far above the file's (8 GiB), the file, closed
  /flood/NAME       a length far above the file's (8 GiB), the file four times
                    over, then nothing until the client goes (a bounded flood)
  /overrun/NAME     the file's length, then the file three times over (more
                    bytes than announced), closed
  /hold/NAME        the file's length, its first half, then the rest once a
                    file NAME.release exists in ROOT (a test decides when)
  /busy503/NAME     503 with "Retry-After: 60" and a short page
  /busy429date/NAME 429 with a Retry-After an HTTP date two minutes ahead

Modes that cut a transfer and answer ranges ("Range: bytes=N-" with If-Range):
  /cut/NAME         an ETag; a request without a range gets the whole length
                    announced and the first half, then the connection is
                    closed; a range whose If-Range holds gets 206 and the rest
  /cutlm/NAME       the same with Last-Modified as the only validator
  /cutmore/NAME     every reply is cut at half of what it announces (so a
                    range gets half of the rest, and so on)
  /norange/NAME     the first request is cut at half; ranges are ignored (200)
  /changed/NAME     the first request is cut at half; the ETag changes with
                    every request, so a range's If-Range never holds (200)
  /cutdown/NAME     the first request is cut at half and the server then
                    refuses connections until NAME.up exists in ROOT
Each answer's status and the body bytes sent are appended to REQUESTLOG.bytes
as "PATH STATUS BYTES".

A request ends when the client closes the connection or the server is stopped;
the modes that go on forever hold only their own thread.
"""
import http.server
import os
import threading
import socketserver
import sys
import time

ROOT = sys.argv[1]
REQUESTLOG = sys.argv[3] if len(sys.argv) > 3 else None
LOGLOCK = threading.Lock()
STOP = threading.Event()  # never set: the silent mode waits until the server is stopped
CHANGES = 0   # requests of the resumable modes so far (the changing ETag)
CUTS = {}     # path: replies cut so far
DOWN = set()  # names whose server is "down" until NAME.up exists


def name_of(path):
    return os.path.basename(path.split("/", 2)[-1])


PAGE = (b"<html>\n<head>\n<title>404 Not Found</title>\n</head>\n"
        b"<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body>\n</html>\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def head(self, status, length=None, ctype="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def sent(self, status, count):
        if REQUESTLOG:
            with LOGLOCK, open(REQUESTLOG + ".bytes", "a") as log:
                log.write("%s %d %d\n" % (self.path, status, count))

    def resumable(self, mode, path, data):
        """The modes that cut a transfer and answer ranges."""
        global CHANGES
        stat = os.stat(path)
        size = len(data)
        with LOGLOCK:
            CHANGES += 1
            count = CHANGES
        etag = '"%x-%x%s"' % (int(stat.st_mtime), size, "-%d" % count if mode == "changed" else "")
        lastmod = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(stat.st_mtime))
        validator = lastmod if mode == "cutlm" else etag
        wanted = self.headers.get("Range", "")
        first, last = 0, size - 1
        ranged = wanted.startswith("bytes=") and mode != "norange"
        if ranged:
            try:
                a, b = wanted[6:].split("-", 1)
                first, last = int(a), (int(b) if b else size - 1)
            except ValueError:
                first = -1
            if self.headers.get("If-Range", validator) != validator:
                ranged, first, last = False, 0, size - 1  # the file changed: the whole file
        if first < 0 or first >= size or last < first:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return self.sent(416, 0)
        last = min(last, size - 1)
        status = 206 if ranged else 200
        body = data[first:last + 1]
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Accept-Ranges", "none" if mode == "norange" else "bytes")
        if mode == "cutlm":
            self.send_header("Last-Modified", lastmod)
        else:
            self.send_header("ETag", etag)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        # the first transfer of the file is cut at half (a size query's one byte is not a transfer)
        if len(body) > 1 and (mode == "cutmore" or CUTS.get(self.path, 0) == 0):
            CUTS[self.path] = CUTS.get(self.path, 0) + 1
            body = body[: len(body) // 2]
            if mode == "cutdown":
                DOWN.add(name_of(self.path))
        self.wfile.write(body)
        self.wfile.flush()
        self.sent(status, len(body))

    def do_GET(self):
        if REQUESTLOG:
            with LOGLOCK, open(REQUESTLOG, "a") as log:
                log.write(self.path + "\n")
        parts = self.path.split("/", 2)
        if len(parts) < 3:
            return self.head(400, 0)
        mode, name = parts[1], os.path.basename(parts[2])
        if mode == "silent":
            STOP.wait()
            return
        path = os.path.join(ROOT, name)
        if mode in ("404", "500"):
            self.head(int(mode), len(PAGE), "text/html")
            return self.wfile.write(PAGE)
        if mode in ("busy503", "busy429date"):
            self.send_response(503 if mode == "busy503" else 429)
            when = "60" if mode == "busy503" else time.strftime("%a, %d %b %Y %H:%M:%S GMT",
                                                               time.gmtime(time.time() + 120))
            self.send_header("Retry-After", when)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(PAGE)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return self.wfile.write(PAGE)
        if mode == "errorpage":
            self.head(200, len(PAGE), "text/html")
            return self.wfile.write(PAGE)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            self.head(404, len(PAGE), "text/html")
            return self.wfile.write(PAGE)
        try:
            if mode in ("cut", "cutlm", "cutmore", "norange", "changed", "cutdown"):
                self.resumable(mode, path, data)
            elif mode == "ok":
                self.head(200, len(data))
                self.wfile.write(data)
            elif mode == "nolength":
                self.head(200, None)
                self.wfile.write(data)
            elif mode == "short":
                self.head(200, len(data))
                self.wfile.write(data[: len(data) // 2])
            elif mode == "stall":
                self.head(200, len(data))
                self.wfile.write(data[:8192])
                self.wfile.flush()
                time.sleep(4)
            elif mode == "longer":
                self.head(200, len(data) + 1000)
                self.wfile.write(data)
            elif mode == "shorter":
                self.head(200, len(data) - 1000)
                self.wfile.write(data[: len(data) - 1000])
            elif mode == "endless":
                self.head(200, None)
                while True:
                    self.wfile.write(data or b"x")
                    self.wfile.flush()
            elif mode == "trickle":
                self.head(200, len(data))
                at = 0
                while True:
                    self.wfile.write(data[at % len(data): at % len(data) + 1] if data else b"x")
                    self.wfile.flush()
                    at += 1
                    time.sleep(1)
            elif mode == "huge":
                self.head(200, 8 << 30)
                self.wfile.write(data)
            elif mode == "flood":
                self.head(200, 8 << 30)
                for _ in range(4):
                    self.wfile.write(data or b"x")
                self.wfile.flush()
                STOP.wait(60)
            elif mode == "overrun":
                self.head(200, len(data))
                for _ in range(3):
                    self.wfile.write(data)
            elif mode == "hold":
                self.head(200, len(data))
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                while not os.path.exists(path + ".release"):
                    time.sleep(0.05)
                self.wfile.write(data[len(data) // 2:])
            elif mode == "slow":
                self.head(200, len(data))
                for at in range(0, len(data), 4096):
                    self.wfile.write(data[at: at + 4096])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.head(400, 0)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def verify_request(self, request, client_address):
        # "down": the connection is closed at once, as a restarting server's would be refused
        for name in list(DOWN):
            if os.path.exists(os.path.join(ROOT, name + ".up")):
                DOWN.discard(name)
        return not DOWN


server = Server(("127.0.0.1", 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
