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
  /hold/NAME        the file's length, its first half, then the rest once a
                    file NAME.release exists in ROOT (a test decides when)
  /busy503/NAME     503 with "Retry-After: 60" and a short page
  /busy429date/NAME 429 with a Retry-After an HTTP date two minutes ahead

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
            if mode == "ok":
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


server = Server(("127.0.0.1", 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
