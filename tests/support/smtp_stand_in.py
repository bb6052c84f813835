# A mail server for the tests, on loopback: STARTTLS required (with the
# certificate given), then AUTH LOGIN/PLAIN against one user and password.
# Prints "READY <port>" once it listens, and "MAIL <from> <to>" followed by
# "DATA <base64 of the message>" for every message it takes. Ends when its
# standard input closes, so it never outlives the test that started it.
#
# usage: /usr/bin/python3 smtp_stand_in.py CERT KEY USER PASSWORD

import base64
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

cert, key, user, password = sys.argv[1:5]


class Handler:
    async def handle_DATA(self, server, session, envelope):
        print("MAIL %s %s" % (envelope.mail_from, ",".join(envelope.rcpt_tos)))
        print("DATA " + base64.b64encode(envelope.original_content).decode())
        sys.stdout.flush()
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
          and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)

with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]

controller = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=context,
                        require_starttls=True, authenticator=authenticate, auth_require_tls=True,
                        server_hostname="127.0.0.1")
controller.start()
print("READY %d" % port)
sys.stdout.flush()
sys.stdin.read()
controller.stop()
