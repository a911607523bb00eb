#!/usr/bin/python3
"""Loopback SMTP server (aiosmtpd) for the mail tests.

    smtpserver.py MODE CERT KEY [--cram]

MODE is "starttls" (STARTTLS offered, AUTH only after it: aiosmtpd's
default), "plain" (no TLS, AUTH offered in the clear) or "implicit" (TLS
from the first byte). --cram adds a CRAM-MD5 mechanism that sends the
challenge of RFC 2195.

Prints "PORT <n>" once listening, then one JSON object a line: "auth" for
each login attempt, "message" for each delivered mail (the envelope and
what Python's email parser reads from the raw message), "closed" when a
client that said EHLO or HELO has gone.
"""

import base64
import email
import email.policy
import json
import logging
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

lock = threading.Lock()

CRAM_CHALLENGE = b"<1896.697170952@postoffice.reston.mci.net>"
CRAM_EXPECTED = b"tim b913a602c7eda7a495b4e6e7334d3890"


def record(**event):
    with lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def is_tls(server, session):
    return (session.ssl is not None) or (server.transport.get_extra_info("sslcontext") is not None)


def authenticator(server, session, envelope, mechanism, auth_data):
    assert isinstance(auth_data, LoginPassword)
    record(event="auth", mechanism=mechanism, tls=is_tls(server, session),
           login=auth_data.login.decode("utf-8", "replace"),
           password=auth_data.password.decode("utf-8", "replace"))
    return AuthResult(success=True, auth_data=auth_data.login)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        record(event="message", tls=is_tls(server, session),
               authenticated=bool(session.authenticated),
               mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
               headers=list(msg.keys()),
               subject=str(msg["Subject"]),
               date=email.message_from_bytes(raw)["Date"],
               body=base64.b64encode(msg.get_payload(decode=True)).decode("ascii"),
               raw=base64.b64encode(raw).decode("ascii"))
        return "250 Message accepted for delivery"


class CramHandler(Handler):
    async def auth_CRAM__MD5(self, server, args):
        response = await server.challenge_auth(CRAM_CHALLENGE)
        if not isinstance(response, bytes):
            return AuthResult(success=False, handled=False)
        record(event="cram", response=response.decode("utf-8", "replace"), tls=is_tls(server, server.session))
        return AuthResult(success=(response == CRAM_EXPECTED), auth_data=b"tim")


class RecordingSMTP(SMTP):
    def connection_lost(self, error):
        # the controller's own start-up probe never says EHLO
        if self.session is not None and self.session.host_name is not None:
            record(event="closed")
        super().connection_lost(error)


class LoopbackController(Controller):
    """Binds port 0 and learns the port the system chose."""

    def factory(self):
        return RecordingSMTP(self.handler, **self.SMTP_kwargs)

    def _trigger_server(self):
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def main():
    # aiosmtpd warns about its own deprecated attribute on every login
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    mode, cert, key = sys.argv[1:4]
    cram = "--cram" in sys.argv[4:]

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    kwargs = dict(hostname="127.0.0.1", port=0, authenticator=authenticator,
                  server_hostname="fwh-test-server")
    if mode == "starttls":
        kwargs["tls_context"] = context
    elif mode == "plain":
        kwargs["auth_require_tls"] = False
    elif mode == "implicit":
        # aiosmtpd counts only STARTTLS as TLS for its AUTH rule
        kwargs["ssl_context"] = context
        kwargs["auth_require_tls"] = False
    else:
        raise SystemExit("unknown mode " + mode)

    controller = LoopbackController(CramHandler() if cram else Handler(), **kwargs)
    controller.start()
    sys.stdout.write("PORT %d\n" % controller.port)
    sys.stdout.flush()
    # runs until the test kills it
    threading.Event().wait()


if __name__ == "__main__":
    main()
