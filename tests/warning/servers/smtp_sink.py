#!/usr/bin/python3
"""A mail sink for the tests: an SMTP server on 127.0.0.1 that keeps each message it takes.

smtp_sink.py PORT FOLDER [--tls CERT KEY] [--auth USER PASSWORD]

Each message becomes FOLDER/<n>.eml: "X-Envelope-From:", one "X-Envelope-To:" per recipient,
"X-TLS: yes|no", then the message as it arrived. With --tls STARTTLS is offered and required;
with --auth the client must log in (over TLS). FOLDER/ready appears once it listens.
"""
import asyncio
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP


class Keep:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        head = "X-Envelope-From: %s\r\n" % envelope.mail_from
        for rcpt in envelope.rcpt_tos:
            head += "X-Envelope-To: %s\r\n" % rcpt
        head += "X-TLS: %s\r\n" % ("yes" if session.ssl else "no")
        path = os.path.join(self.folder, "%d.eml" % self.count)
        with open(path + ".part", "wb") as f:
            f.write(head.encode() + envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK"


def main():
    port = int(sys.argv[1])
    folder = sys.argv[2]
    args = sys.argv[3:]
    context = None
    auth = None
    while args:
        if args[0] == "--tls":
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args[1], args[2])
            args = args[3:]
        elif args[0] == "--auth":
            auth = (args[1].encode(), args[2].encode())
            args = args[3:]
        else:
            raise SystemExit("unknown argument " + args[0])

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and (data.login, data.password) == auth
        return AuthResult(success=ok)

    class Factory(Controller):
        def factory(self):
            return SMTP(self.handler, hostname="sink", tls_context=context,
                        require_starttls=context is not None,
                        authenticator=authenticator if auth else None,
                        auth_required=auth is not None,
                        auth_require_tls=context is not None)

    controller = Factory(Keep(folder), hostname="127.0.0.1", port=port)
    controller.start()
    open(os.path.join(folder, "ready"), "w").close()
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
