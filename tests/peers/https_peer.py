#!/usr/bin/env python3
"""A scripted HTTPS server on loopback for the HTTP request and provisioning tests.

https_peer.py CERT KEY [SCRIPT_DIR]
Prints "PORT n" once it listens on 127.0.0.1. Paths:
  /echo         200, a JSON object of the request: method, path, headers, body
  /notfound     404 with a body
  /to-http      302 to an http address
  /to-https     302 to /echo on this server
  /big?n=N      200 with N bytes
  /stall        headers and a few bytes, then nothing until the client hangs up
  /file         200 with a suggested file name that tries to leave its folder
  /cookie       200 with a cookie
  /pages/NAME   (with SCRIPT_DIR) 200, the HTML file NAME of SCRIPT_DIR (a bare file name only)
  /redirect?to=URL[&status=N]  N (302 by default) to URL
  /unsized?end=E  200 with a body and no length (no Content-Length, not chunked), read
                to the connection's end; E how the connection ends: "notify" (the TLS
                close_notify, then the close), "cut" (a TCP close under the TLS layer,
                no close_notify), "reset" (a TCP reset, no close_notify)
  /provision    (with SCRIPT_DIR) the next reply of SCRIPT_DIR/replies.json, a list the
                test writes, one reply taken per request: {"status": n, "type": MIME,
                "body": text, "json": value, "file": path of the body's bytes,
                "filename": suggested name}; every request is appended to
                SCRIPT_DIR/requests.jsonl before the reply is sent
  /endless?what=W  a reply without end until the client hangs up: W "headers" (header
                lines), "line" (one header line), "interim" (100 Continue replies),
                "chunks" (a chunked body); then the record {"endless": W, "sent": bytes}
                goes to standard error
  /crashreport.php       200 "OK" (a report upload; its body is in the record)
  /crashreport-500.php   500
  /crashreport-drop.php  the connection closed without a reply
With HTTPS_PEER_UNTIL_KILLED set it ignores standard input and ends when killed or when
its parent ends. Every request is also written as one JSON line to standard error.
"""
import fcntl
import json
import os
import select
import socket
import ssl
import struct
import sys
import termios
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": method, "path": self.path, "headers": dict(self.headers.items()),
                  "body": body.decode("utf-8", "replace")}
        print(json.dumps(record), file=sys.stderr, flush=True)
        url = urlparse(self.path)
        if url.path == "/echo":
            self.reply(200, json.dumps(record).encode(), [("Content-Type", "application/json; charset=utf-8")])
        elif url.path == "/notfound":
            self.reply(404, b"no such thing here", [("Content-Type", "text/html")])
        elif url.path == "/to-http":
            self.reply(302, b"", [("Location", "http://127.0.0.1:%d/echo" % self.server.server_port)])
        elif url.path == "/to-https":
            self.reply(302, b"", [("Location", "/echo?moved=1")])
        elif url.path == "/big":
            n = int(parse_qs(url.query)["n"][0])
            self.reply(200, b"b" * n, [("Content-Type", "application/octet-stream")])
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"s" * 10)
            self.wfile.flush()
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
        elif url.path == "/endless":
            self.endless(parse_qs(url.query)["what"][0])
        elif url.path == "/file":
            self.reply(200, b"[codepage]\n", [("Content-Type", "application/octet-stream"),
                                               ("Content-Disposition", 'attachment; filename="../../evil.bvcodepage"')])
        elif url.path.startswith("/pages/") and self.server.script_dir:
            name = url.path[len("/pages/"):]
            path = os.path.join(self.server.script_dir, name)
            if "/" in name or name.startswith(".") or not os.path.isfile(path):
                self.reply(404, b"no such page")
            else:
                with open(path, "rb") as f:
                    self.reply(200, f.read(), [("Content-Type", "text/html; charset=utf-8")])
        elif url.path == "/redirect":
            query = parse_qs(url.query)
            self.reply(int(query.get("status", ["302"])[0]), b"", [("Location", query["to"][0])])
        elif url.path == "/unsized":
            self.unsized(parse_qs(url.query)["end"][0])
        elif url.path == "/provision" and self.server.script_dir:
            self.provision(record)
        elif url.path == "/cookie":
            self.reply(200, b"{}", [("Content-Type", "application/json"), ("Set-Cookie", "session=s3cr3t")])
        elif url.path == "/crashreport.php":
            self.reply(200, b"OK", [("Content-Type", "text/plain")])
        elif url.path == "/crashreport-500.php":
            self.reply(500, b"server trouble", [("Content-Type", "text/plain")])
        elif url.path == "/crashreport-drop.php":
            self.close_connection = True
            self.connection.close()
        else:
            self.reply(400, b"unknown path")

    def endless(self, what):
        first, piece = {
            "headers": (b"HTTP/1.1 200 OK\r\n", b"X-Filler: " + b"h" * 1000 + b"\r\n"),
            "line": (b"HTTP/1.1 200 OK\r\nX-Filler: ", b"l" * 1024),
            "interim": (b"", b"HTTP/1.1 100 Continue\r\n\r\n"),
            "chunks": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"400\r\n" + b"c" * 1024 + b"\r\n"),
        }[what]
        sent = 0
        self.close_connection = True
        try:
            self.wfile.write(first)
            sent += len(first)
            while True:
                self.wfile.write(piece)
                sent += len(piece)
        except (OSError, ValueError):
            pass
        print(json.dumps({"endless": what, "sent": sent}), file=sys.stderr, flush=True)

    def unsized(self, end):
        self.close_connection = True
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
                         b"the whole body")
        conn = self.connection
        try:
            if end == "notify":
                conn.settimeout(10)  # unwrap waits for the client's own close_notify or its close
                conn.unwrap().close()  # close_notify, then the TCP close
            elif end == "cut":
                socket.socket.shutdown(conn, socket.SHUT_RDWR)  # FIN below the TLS layer
            elif end == "reset":
                # Once the reply has left (nothing unacknowledged), so that the reset
                # does not throw it away on either side.
                while fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, b"\0\0\0\0") != b"\0\0\0\0":
                    select.select([], [], [], 0.01)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                socket.socket.close(conn)  # RST below the TLS layer
        except OSError:
            pass

    def provision(self, record):
        d = self.server.script_dir
        with self.server.lock:
            with open(d + "/replies.json") as f:
                replies = json.load(f)
            reply = replies.pop(0) if replies else {"status": 404, "type": "text/plain", "body": "no reply left"}
            with open(d + "/replies.json", "w") as f:
                json.dump(replies, f)
            with open(d + "/requests.jsonl", "a") as f:
                f.write(json.dumps(record) + "\n")
        if "json" in reply:
            body = json.dumps(reply["json"]).encode()
        elif "file" in reply:
            with open(reply["file"], "rb") as f:
                body = f.read()
        else:
            body = reply.get("body", "").encode()
        headers = [("Content-Type", reply.get("type", "application/json"))]
        if "filename" in reply:
            headers.append(("Content-Disposition", 'attachment; filename="%s"' % reply["filename"]))
        self.reply(reply.get("status", 200), body, headers)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.script_dir = sys.argv[3] if len(sys.argv) > 3 else None
    server.lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_port, flush=True)
    if os.environ.get("HTTPS_PEER_UNTIL_KILLED"):
        # For tests whose standard input is not theirs to hold open: ends when killed, or
        # with the test process (PR_SET_PDEATHSIG).
        import ctypes
        import signal
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)
        server.serve_forever()
        return
    # Ends when the test closes standard input.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
