#!/usr/bin/env python3
"""A slow FTP server for tests: pyftpdlib serving ROOT to one account on a loopback port it picks,
every data connection throttled to RATE bytes per second. Prints "READY PORT" once listening."""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: throttled_ftp.py ROOT USER PASSWORD RATE")
    root, user, password, rate = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")

    class Throttled(ThrottledDTPHandler):
        read_limit = rate
        write_limit = rate

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.dtp_handler = Throttled
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
