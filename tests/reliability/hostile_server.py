#!/usr/bin/env python3
"""A reward server that misbehaves on purpose, on a free loopback port.

    hostile_server.py          prints the port on stdout, then serves until killed

The request path names the misbehaviour: POST /<mode>/anything. Every mode answers every
request the same way; see MODES.
"""
import socket
import sys
import threading
import time

OK_JSON = b'{"status":"success","statusCode":200,"message":"ok","data":{"score":5}}'


def head(status=b"200 OK", length=None, extra=b""):
    h = b"HTTP/1.1 " + status + b"\r\nContent-Type: application/json\r\n" + extra
    if length is not None:
        h += b"Content-Length: " + str(length).encode() + b"\r\n"
    return h + b"\r\n"


def hang(c):
    time.sleep(3600)


def drip(c):
    reply = head(length=len(OK_JSON)) + OK_JSON
    for b in reply:
        c.sendall(bytes([b]))
        time.sleep(1.0)


def endless(c):
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"4000\r\n" + b"[" * 0x4000 + b"\r\n"
    while True:
        c.sendall(chunk)


def big(c):
    body = b'{"data":"' + b"x" * (10 * 1024 * 1024) + b'"}'
    c.sendall(head(length=len(body)) + body)


def bad_utf8(c):
    body = b'{"status":"success","message":"\xff\xfe\xc3","data":{"score":5}}'
    c.sendall(head(length=len(body)) + body)


def bad_json(c):
    body = b'{"status":"success","data":{"score":5'
    c.sendall(head(length=len(body)) + body)


def deep_json(c):
    body = b"[" * 200000 + b"]" * 200000
    c.sendall(head(length=len(body)) + body)


def nul_bytes(c):
    body = b'{"status":"success\x00","data":{"score":5}}'
    c.sendall(head(length=len(body)) + body)


def redirect_host(c):
    c.sendall(head(b"302 Found", 2, b"Location: http://192.0.2.1/login\r\n") + b"{}")


def redirect_file(c):
    c.sendall(head(b"307 Temporary Redirect", 2, b"Location: file:///etc/passwd\r\n") + b"{}")


def reset(c):
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


def reset_mid_body(c):
    c.sendall(head(length=1000) + OK_JSON[:20])
    time.sleep(0.05)
    reset(c)


def close_silently(c):
    pass


def server_error(c):
    c.sendall(head(b"500 Internal Server Error", len(OK_JSON)) + OK_JSON)


def short_body(c):
    c.sendall(head(length=len(OK_JSON) + 100) + OK_JSON)


def huge_header(c):
    c.sendall(b"HTTP/1.1 200 OK\r\nX-Junk: " + b"j" * (2 * 1024 * 1024) + b"\r\n\r\n" + OK_JSON)


def headers_then_hang(c):
    c.sendall(head(length=len(OK_JSON)))
    time.sleep(3600)


def fine(c):
    c.sendall(head(length=len(OK_JSON)) + OK_JSON)


def not_an_object(c):
    body = b'["status","success"]'
    c.sendall(head(length=len(body)) + body)


MODES = {f.__name__: f for f in [hang, drip, endless, big, bad_utf8, bad_json, deep_json, nul_bytes,
                                 redirect_host, redirect_file, reset, reset_mid_body, close_silently,
                                 server_error, short_body, huge_header, headers_then_hang, not_an_object, fine]}


def handle(c):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            more = c.recv(65536)
            if not more:
                return
            data += more
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        path = line.split(" ")[1] if " " in line else "/"
        mode = path.strip("/").split("/")[0]
        MODES.get(mode, close_silently)(c)
    except OSError:
        pass
    finally:
        try:
            c.close()
        except OSError:
            pass


def main():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    print(s.getsockname()[1], flush=True)
    while True:
        c, _ = s.accept()
        threading.Thread(target=handle, args=(c,), daemon=True).start()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--modes":
        print(" ".join(MODES))
    else:
        main()
