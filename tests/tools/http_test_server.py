#!/usr/bin/env python3
"""A loopback HTTP(S) server for the download tests.

Serves the files of --root, and answers:
  POST /echo-form        the fields of a url-encoded or multipart body, as JSON
                         (parsed with urllib.parse and email.parser)
  any  /echo-request     the method, headers and body length, as JSON
  POST /echo-body        the body, as it came
  GET  /cut/NAME         the file's head with its full Content-Length, then the connection is closed
  GET  /cutfiles/NAME    as /cut/, except for NAME/.update.xml files, which are served whole
  GET  /nolength/NAME    the file without a Content-Length
  GET  /stall            headers are never sent; the connection stays open until the server stops
  GET  /endless/NAME     the file without a Content-Length, then more bytes until the client goes
                         (after 256 MiB the connection stalls), except for NAME/.update.xml files,
                         which are served whole
Writes its port to --port-file once it listens, logs each request line to --log,
and stops by itself after --lifetime seconds.
"""
import argparse
import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


def make_handler(root, log_path, stop_event):
    log_lock = threading.Lock()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, fmt, *args):
            pass

        def log_request(self, code="-", size="-"):
            if log_path:
                with log_lock, open(log_path, "a") as log:
                    log.write("%s %s\n" % (self.command, self.path))

        def body(self):
            length = int(self.headers.get("Content-Length", "0"))
            return self.rfile.read(length) if length else b""

        def answer(self, status, data, content_type="application/octet-stream", length=True):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            if length:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def echo_request(self):
            body = self.body()
            info = {"method": self.command, "headers": [[k, v] for k, v in self.headers.items()],
                    "body_length": len(body), "body_md5": hashlib.md5(body).hexdigest()}
            self.answer(200, json.dumps(info).encode(), "application/json")

        def echo_form(self):
            body = self.body()
            content_type = self.headers.get("Content-Type", "")
            result = {"content_type": content_type, "fields": {}, "files": {}}
            if content_type.startswith("application/x-www-form-urlencoded"):
                for name, values in urllib.parse.parse_qs(body.decode(), keep_blank_values=True).items():
                    result["fields"][name] = values[0]
            elif content_type.startswith("multipart/form-data"):
                message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                    b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
                for part in message.iter_parts():
                    name = part.get_param("name", header="content-disposition")
                    payload = part.get_payload(decode=True)
                    filename = part.get_filename()
                    if filename is None:
                        result["fields"][name] = payload.decode()
                    else:
                        result["files"][name] = {"filename": filename, "content_type": part.get_content_type(),
                                                 "md5": hashlib.md5(payload).hexdigest(), "size": len(payload)}
            self.answer(200, json.dumps(result).encode(), "application/json")

        def do_POST(self):
            path = self.path.split("?")[0]
            if path == "/echo-form":
                self.echo_form()
            elif path == "/echo-body":
                self.answer(200, self.body())
            elif path == "/echo-request":
                self.echo_request()
            else:
                self.body()
                self.answer(404, b"not found", "text/plain")

        def endless(self, name):
            self.log_request()
            with open(name, "rb") as source:
                data = source.read()
            self.protocol_version = "HTTP/1.0"
            self.send_response(200)
            self.end_headers()
            self.close_connection = True
            block = b"more" * 16384
            try:
                self.wfile.write(data)
                for _ in range((256 << 20) // len(block)):
                    if stop_event.is_set():
                        break
                    self.wfile.write(block)
                self.wfile.flush()
                stop_event.wait()
            except OSError:
                pass

        def do_GET(self):
            path = urllib.parse.unquote(self.path.split("?")[0])
            if path == "/echo-request":
                return self.echo_request()
            if path == "/stall":
                self.log_request()
                stop_event.wait()
                return
            if path.startswith("/endless/"):
                rest = path[len("/endless/"):]
                if rest.endswith(".update.xml"):
                    path = "/files/" + rest
                else:
                    return self.endless(os.path.join(root, rest))
            if path.startswith("/cutfiles/"):
                rest = path[len("/cutfiles/"):]
                path = ("/files/" if rest.endswith(".update.xml") else "/cut/") + rest
            for prefix in ("/cut/", "/nolength/", "/files/"):
                if path.startswith(prefix):
                    self.log_request()
                    name = os.path.join(root, path[len(prefix):])
                    with open(name, "rb") as source:
                        data = source.read()
                    if prefix == "/files/":
                        self.answer(200, data)
                    elif prefix == "/cut/":
                        self.send_response(200)
                        self.send_header("Content-Length", str(len(data)))
                        self.end_headers()
                        self.wfile.write(data[:len(data) // 2])
                        self.wfile.flush()
                        self.close_connection = True
                        self.connection.shutdown(2)
                    else:
                        self.protocol_version = "HTTP/1.0"
                        self.answer(200, data, length=False)
                        self.close_connection = True
                    return
            super().do_GET()

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()

    stop_event = threading.Event()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.root, args.log, stop_event))
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, lambda: (stop_event.set(), server.shutdown())).start()
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        stop_event.set()
    sys.exit(0)


if __name__ == "__main__":
    main()
