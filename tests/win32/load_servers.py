#!/usr/bin/env python3
"""Web servers for the Windows test of movies' loads from other hosts
(webview2_loads_test.cpp), on the loopback, each its own origin:

  movie    the movie's host: /movie.swf (a movie's bytes), /text.txt (not a movie)
  grant    /crossdomain.xml grants the movie's domain (127.0.0.1); /data.txt;
           /to-nopolicy redirects to the policy-less host's /data.txt;
           /to-own redirects (relatively) to its own /data.txt; /echo answers
           the request's method, type and body; /cookie sets a cookie; /loop
           redirects to itself; /huge declares more than 64 MB; /slow answers
           after half a second; /hold?every=S sends a byte every S seconds
           and never ends, and logs "CLOSED" with its path once the client
           has gone; /to-hold redirects to /hold?every=1
  nopolicy no /crossdomain.xml; /data.txt, /image.png, /movie.swf
  other    /crossdomain.xml grants another domain only; /data.txt

Every request's line and headers are appended to LOG as one JSON line, so
that the test can tell what reached a server. Once listening, the ports are
written to READY as "movie grant nopolicy other".

  load_servers.py READY LOG
"""
import json
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MOVIE = b"FWS\x0a" + bytes(60)
PNG = b"\x89PNG\r\n\x1a\n" + bytes(40)

POLICIES = {
    "grant": b'<?xml version="1.0"?><cross-domain-policy>'
             b'<allow-access-from domain="127.0.0.1"/></cross-domain-policy>',
    "other": b'<?xml version="1.0"?><cross-domain-policy>'
             b'<allow-access-from domain="other.example"/></cross-domain-policy>',
}

log_lock = threading.Lock()


def make_handler(name, log_path, ports):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def record(self, body=b""):
            entry = {"server": name, "method": self.command, "path": self.path,
                     "headers": {k.lower(): v for k, v in self.headers.items()},
                     "body": body.decode("latin-1")}
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")

        def answer(self, status, body=b"", kind="text/plain", extra=()):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            for key, value in extra:
                self.send_header(key, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_GET(self, body=b""):
            self.record(body)
            path = self.path.split("?")[0]
            if path == "/crossdomain.xml" and name in POLICIES:
                return self.answer(200, POLICIES[name], "text/x-cross-domain-policy")
            if name == "movie" and path == "/movie.swf":
                return self.answer(200, MOVIE, "application/x-shockwave-flash")
            if name == "movie" and path == "/text.txt":
                return self.answer(200, b"not a movie", "text/plain")
            if name == "nopolicy" and path == "/image.png":
                return self.answer(200, PNG, "image/png")
            if name == "nopolicy" and path == "/movie.swf":
                return self.answer(200, MOVIE, "application/x-shockwave-flash")
            if name == "grant" and path == "/to-nopolicy":
                return self.answer(302, extra=[("Location", "http://127.0.0.1:%d/data.txt" % ports["nopolicy"])])
            if name == "grant" and path == "/to-own":
                return self.answer(302, extra=[("Location", "data.txt?via=redirect")])
            if name == "grant" and path == "/slow":
                time.sleep(0.5)
                return self.answer(200, b"slow data of grant")
            if name == "grant" and path == "/hold":
                return self.hold()
            if name == "grant" and path == "/to-hold":
                return self.answer(302, extra=[("Location", "/hold?every=1&via=redirect")])
            if name == "grant" and path == "/loop":
                return self.answer(302, extra=[("Location", "/loop")])
            if name == "grant" and path == "/huge":
                # Declares more than a movie may load; sends a little of it.
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(64 * 1024 * 1024 + 1))
                self.end_headers()
                self.wfile.write(b"FWS" + bytes(1000))
                return None
            if name == "grant" and path == "/cookie":
                return self.answer(200, b"cookie set", extra=[("Set-Cookie", "session=secret; Path=/")])
            if name == "grant" and path == "/echo":
                text = "%s %s %s" % (self.command, self.headers.get("Content-Type", "-"), body.decode("latin-1"))
                return self.answer(200, text.encode("latin-1"))
            if path == "/data.txt":
                return self.answer(200, ("data of %s" % name).encode(), "text/plain; charset=utf-8")
            return self.answer(404, b"none")

        def hold(self):
            every = float(self.path.split("every=")[1].split("&")[0]) if "every=" in self.path else 1.0
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    # The client's close shows as readable end of stream.
                    ready, _, _ = select.select([self.connection], [], [], every)
                    if ready and not self.connection.recv(1, socket.MSG_PEEK):
                        break
            except OSError:
                pass
            entry = {"server": name, "method": "CLOSED", "path": self.path, "time": time.monotonic()}
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")
            self.close_connection = True

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            self.do_GET(self.rfile.read(length))

        do_PUT = do_POST
        do_OPTIONS = do_GET

    return Handler


def main():
    ready, log_path = sys.argv[1], sys.argv[2]
    open(log_path, "w").close()
    names = ["movie", "grant", "nopolicy", "other"]
    ports = {}
    servers = []
    for name in names:
        server = ThreadingHTTPServer(("127.0.0.1", 0), None)
        ports[name] = server.server_address[1]
        servers.append((name, server))
    for name, server in servers:
        server.RequestHandlerClass = make_handler(name, log_path, ports)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(ready + ".part", "w") as out:
        out.write(" ".join(str(ports[n]) for n in names))
    import os
    os.rename(ready + ".part", ready)
    threading.Event().wait()


if __name__ == "__main__":
    main()
