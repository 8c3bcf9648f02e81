#!/usr/bin/env python3
"""Serves a folder of bare git repositories over git's "dumb" HTTP protocol,
on the loopback interface only, for the CLAP sources' test: over HTTPS with the
given certificate, or over plain HTTP without one. It picks a free port, writes
it to <port file> once it listens, and ends by itself after <lifetime> seconds.

    serve-repositories.py <folder> <port file> <lifetime s> [<certificate> <key>]
"""
import functools
import http.server
import os
import ssl
import sys
import threading


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    folder, port_file, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if len(sys.argv) > 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        # Each connection's handshake runs in its own thread, so a client that
        # gives up halfway holds up nobody.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)

    timer = threading.Timer(lifetime, server.shutdown)
    timer.daemon = True
    timer.start()

    written = port_file + ".partial"
    with open(written, "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(written, port_file)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
