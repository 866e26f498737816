"""A web server on 127.0.0.1 for the tests of the bounds of the route of
movies' loads from other hosts (route_bounds_tests.py), run inside the test's
own process so that the test reads what it saw directly. It holds thousands
of slow connections at once (asyncio, one thread).

Besides the files of its folder:
  /movie.swf           the first bytes of a movie, for the route's check
  /bomb                63 MiB ("BOMB", zeros, "END!") sent as 64 KB of gzip
  /trickle?every=S     a 200 whose body never ends: a byte every S seconds
                       (the movie's signature first with &movie=1)
  /redirect?URL        a redirect to URL
  /data.txt            a line of text
  /note?TEXT, /notes   what a page found out, kept and listed
  /wait-release        answered once the test calls release()
Every request's path and monotonic time are kept (requests); the trickles
open now, and when each closed, too.
"""
import asyncio
import gzip
import threading
import time
import urllib.parse

BOMB_SIZE = 63 * 1024 * 1024
BOMB = gzip.compress(b"BOMB" + bytes(BOMB_SIZE - 8) + b"END!", 9)
MOVIE = b"FWS\x0a" + bytes(60)
TYPES = {".html": "text/html; charset=utf-8", ".swf": "application/x-shockwave-flash", ".txt": "text/plain"}


class RouteServer:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.notes = []
        self.requests = []  # (monotonic time, path)
        self.open_trickles = 0
        self.trickles = 0
        self.trickle_closes = []  # monotonic times
        self.released = None
        self.loop = asyncio.new_event_loop()
        started = threading.Event()

        def run():
            asyncio.set_event_loop(self.loop)
            self.released = asyncio.Event()
            self.server = self.loop.run_until_complete(
                asyncio.start_server(self.serve, "127.0.0.1", 0, backlog=4096, limit=1 << 20))
            self.port = self.server.sockets[0].getsockname()[1]
            started.set()
            self.loop.run_forever()

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        if not started.wait(30):
            raise RuntimeError("the route server did not start")

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

    def release(self):
        self.loop.call_soon_threadsafe(self.released.set)

    def state(self):
        with self.lock:
            return dict(open=self.open_trickles, opened=self.trickles, closes=list(self.trickle_closes),
                        notes=list(self.notes), requests=list(self.requests))

    def close(self):
        async def stop():
            self.server.close()
            tasks = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
            for t in tasks:
                t.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
        asyncio.run_coroutine_threadsafe(stop(), self.loop).result(30)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)

    async def serve(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            method, target = lines[0].split(" ")[:2]
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    key, value = line.split(":", 1)
                    headers[key.strip().lower()] = value.strip()
            length = int(headers.get("content-length") or 0)
            if length:
                await reader.readexactly(length)
            await self.answer(method, target, reader, writer)
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError, ValueError):
            pass
        finally:
            writer.close()

    def send(self, writer, status, body, kind="text/plain", extra=()):
        reason = {200: "OK", 302: "Found", 404: "Not Found"}.get(status, "Status")
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n" \
               "Cache-Control: no-store\r\n" % (status, reason, kind, len(body))
        head += "".join("%s: %s\r\n" % h for h in extra)
        writer.write(head.encode("latin-1") + b"\r\n" + body)

    async def answer(self, method, target, reader, writer):
        parts = urllib.parse.urlsplit(target)
        path, query = parts.path, urllib.parse.unquote(parts.query)
        args = urllib.parse.parse_qs(parts.query)
        with self.lock:
            self.requests.append((time.monotonic(), target))
        if path == "/movie.swf":
            self.send(writer, 200, MOVIE, "application/x-shockwave-flash")
        elif path == "/bomb":
            self.send(writer, 200, BOMB, "application/octet-stream", [("Content-Encoding", "gzip")])
        elif path == "/trickle":
            await self.trickle(reader, writer, float(args.get("every", ["10"])[0]), "movie" in args)
        elif path == "/redirect":
            self.send(writer, 302, b"", extra=[("Location", query)])
        elif path == "/data.txt":
            self.send(writer, 200, b"data of the route server")
        elif path == "/note":
            with self.lock:
                self.notes.append(query)
            self.send(writer, 200, b"")
        elif path == "/notes":
            with self.lock:
                self.send(writer, 200, "\n".join(self.notes).encode())
        elif path == "/wait-release":
            await self.released.wait()
            self.send(writer, 200, b"go")
        else:
            name = path.strip("/")
            try:
                if "/" in name or name.startswith("."):
                    raise OSError
                with open("%s/%s" % (self.root, name), "rb") as f:
                    body = f.read()
                self.send(writer, 200, body, TYPES.get(name[name.rfind("."):], "application/octet-stream"))
            except OSError:
                self.send(writer, 404, b"none")
        await writer.drain()

    async def trickle(self, reader, writer, every, movie):
        with self.lock:
            self.open_trickles += 1
            self.trickles += 1
        try:
            kind = "application/x-shockwave-flash" if movie else "text/plain"
            writer.write(("HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: 1000000\r\n"
                          "Connection: close\r\n\r\n" % kind).encode() + (b"FWS" if movie else b""))
            await writer.drain()
            while True:
                try:
                    # Whatever the client sends or its close ends the wait at once.
                    if not await asyncio.wait_for(reader.read(1), every):
                        return
                except asyncio.TimeoutError:
                    writer.write(b"x")
                    await writer.drain()
        except OSError:
            pass
        finally:
            with self.lock:
                self.open_trickles -= 1
                self.trickle_closes.append(time.monotonic())
