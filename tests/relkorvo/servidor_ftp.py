"""A loopback FTP server for the report-file upload tests (pyftpdlib).

Usage: servidor_ftp.py <home> <user> <password> <mode>
mode: "ok" accepts everything; "login" refuses every login; "stor" refuses STOR;
"tipo" refuses only "TYPE L 8" (libcurl's own "TYPE I" passes).
Listens on 127.0.0.1, port 0; prints the port it got on the first line of stdout.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password, mode = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password if mode != "login" else password + "-outra", home,
                        perm="elradfmwMT")

    class Handler(FTPHandler):
        def ftp_TYPE(self, line):
            if mode == "tipo" and line.replace(" ", "").upper() == "L8":
                self.respond("504 Unsupported type.")
                return
            return super().ftp_TYPE(line)

        def ftp_STOR(self, file, mode_="w"):
            if mode == "stor":
                self.respond("553 Recusado.")
                return
            return super().ftp_STOR(file, mode_)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.1
    Handler.permit_foreign_addresses = False
    logging.basicConfig(level=logging.ERROR)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
