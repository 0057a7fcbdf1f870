#!/usr/bin/python3
"""Drives an FTP server with Python's ftplib for the upload server's tests.

Usage: FtpClient.py PORT USER PASSWORD MODE STEPS_JSON
MODE is "passive" or "active". STEPS_JSON is a list of steps:
  ["login"]                       USER and PASS
  ["cmd", "CWD /M/d"]             one command, its reply
  ["stor", "STOR name", "local"]  an upload of a local file ("APPE x", "STOU x" alike)
Prints one JSON list: per step the server's reply line (errors included), or "closed" when the
connection ended, after which no more steps run.
"""
import ftplib
import json
import sys


def main():
    port, user, password, mode, steps = sys.argv[1:6]
    ftp = ftplib.FTP()
    out = []
    ftp.connect("127.0.0.1", int(port), timeout=20)
    ftp.set_pasv(mode == "passive")
    for step in json.loads(steps):
        try:
            if step[0] == "login":
                out.append(ftp.login(user, password))
            elif step[0] == "cmd":
                out.append(ftp.sendcmd(step[1]))
            elif step[0] == "stor":
                with open(step[2], "rb") as source:
                    out.append(ftp.storbinary(step[1], source))
            else:
                raise SystemExit("unknown step %r" % step[0])
        except ftplib.all_errors as error:
            text = str(error)
            if not text[:3].isdigit():
                out.append("closed")
                break
            out.append(text)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
