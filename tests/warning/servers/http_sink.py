#!/usr/bin/python3
"""A web-hook listener for the tests: an HTTP server on 127.0.0.1 that keeps each POST.

http_sink.py PORT FOLDER

Each request becomes FOLDER/<n>.post: "Path:", "Content-Type:", a blank line and the body. The
answer is 200, or the status written in FOLDER/status when that file exists. FOLDER/ready
appears once it listens.
"""
import http.server
import os
import signal
import sys
import threading

FOLDER = sys.argv[2]
LOCK = threading.Lock()
COUNT = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        status = 200
        try:
            with open(os.path.join(FOLDER, "status")) as f:
                status = int(f.read().strip())
        except OSError:
            pass
        if status == 200:
            with LOCK:
                COUNT[0] += 1
                path = os.path.join(FOLDER, "%d.post" % COUNT[0])
            with open(path + ".part", "wb") as f:
                f.write(("Path: %s\nContent-Type: %s\n\n" %
                         (self.path, self.headers.get("Content-Type", ""))).encode() + body)
            os.rename(path + ".part", path)
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
open(os.path.join(FOLDER, "ready"), "w").close()
server.serve_forever()
