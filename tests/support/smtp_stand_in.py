# A mail server for the tests, on loopback: STARTTLS required (with the
# certificate given), then AUTH LOGIN/PLAIN against one user and password.
# Prints "READY <port>" once it listens, and "MAIL <from> <to>" followed by
# "DATA <base64 of the message>" for every message it takes. Ends when its
# standard input closes, so it never outlives the test that started it.
#
# An address whose local part begins with "refused" is refused for good, as
# a sender (553) or as a recipient (550, a reply of two lines); a recipient
# whose local part begins with "busy" is refused for now (451, greylisted).
# Each refusal prints "REFUSED MAIL <address>" or "REFUSED RCPT <address>".
#
# usage: /usr/bin/python3 smtp_stand_in.py CERT KEY USER PASSWORD

import base64
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

cert, key, user, password = sys.argv[1:5]


def local_part(address):
    return address.split("@")[0].lower()


def refused(verb, address):
    print("REFUSED %s %s" % (verb, address))
    sys.stdout.flush()


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if local_part(address).startswith("refused"):
            refused("MAIL", address)
            return "553 5.7.1 <%s>: Sender address rejected: not owned by user" % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if local_part(address).startswith("refused"):
            refused("RCPT", address)
            return ("550-5.1.1 <%s>: Recipient address rejected:\r\n"
                    "550 5.1.1 User unknown in local recipient table" % address)
        if local_part(address).startswith("busy"):
            refused("RCPT", address)
            return "451 4.7.1 <%s>: Recipient address rejected: Greylisted, try again later" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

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
