#!/usr/bin/python3
"""A loopback SMTP server for the mail tests and the demo.

Run it with Debian's interpreter (/usr/bin/python3), which sees aiosmtpd:

    /usr/bin/python3 tests/helpers/smtp_peer.py --dir OUT [--port-file FILE]

It listens on 127.0.0.1 only, on a free port unless --port is given, offers
AUTH without TLS (the maker's server is reached on port 587 in plain text when
it offers nothing better), and prints "ready PORT" on standard output once it
accepts connections. Each accepted message is written to OUT as NNNN.eml (the
bytes as received) and NNNN.json (the envelope: MAIL FROM, RCPT TO, the login
used, whether the session was under TLS, and the headers and body as Python's
own mail parser decodes them). OUT/events.jsonl records each session (one
connection), logins and refusals.

--mode makes it misbehave the way real servers do: "close-after-data" keeps
the message, then drops the connection without answering the end of DATA;
"silent-after-data" keeps the message and never answers the end of DATA;
"never-greet" takes connections and never says a word; "hang-at-data-end"
reads the whole message, keeps nothing and never answers the end of DATA (a
server that hangs before it took the mail). --implicit-tls speaks
TLS from the first byte (as on port 465) with a self-signed certificate.
It stops on SIGTERM or SIGINT (and, with --exit-on-stdin-eof, when its
standard input closes, so a crashed test leaves nothing behind).

The expected password, when --user is given, comes from the environment
variable SMTP_PEER_PASSWORD, never from the command line.
"""

import argparse
import asyncio
import email
import email.policy
import email.utils
import json
import logging
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading

from email.header import decode_header, make_header

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

ADDRESS_HEADERS = ("from", "to", "cc", "bcc", "reply-to", "disposition-notification-to")


def write_atomically(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def under_tls(server, session):
    return session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None


class Recorder:
    def __init__(self, folder, refuse_recipients, refuse_subjects, mode):
        self.folder = folder
        self.mode = mode
        self.refuse_recipients = {r.lower() for r in refuse_recipients}
        self.refuse_subjects = refuse_subjects
        self.count = 0
        self.lock = threading.Lock()

    def event(self, **fields):
        with self.lock, open(os.path.join(self.folder, "events.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(fields, ensure_ascii=False) + "\n")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refuse_recipients:
            self.event(event="refused_rcpt", address=address)
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.mode == "hang-at-data-end":
            self.event(event="hung_at_data_end")
            await asyncio.sleep(3600)
            return "451 4.3.0 Too late"
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        subject = str(message.get("subject", ""))
        if any(text in subject for text in self.refuse_subjects):
            self.event(event="refused_data", subject=subject)
            return "554 5.6.0 Message refused"

        headers = {}
        defects = [repr(d) for d in message.defects]
        for name, value in message.items():
            headers.setdefault(name.lower(), []).append(str(value))
            defects += [repr(d) for d in getattr(value, "defects", ())]
        # Addresses from the raw headers: the parser of the default policy
        # folds runs of blanks in display names, and the names must be
        # compared exactly as sent.
        raw_headers = {}
        for name, value in message.raw_items():
            raw_headers.setdefault(name.lower(), []).append(re.sub(r"\r?\n", "", value))
        addresses = {}
        for name in ADDRESS_HEADERS:
            if name in raw_headers:
                addresses[name] = [
                    {"name": str(make_header(decode_header(n))), "address": a}
                    for n, a in email.utils.getaddresses(raw_headers[name])
                ]
        try:
            body = message.get_content()
        except Exception as error:  # keep the record; the test sees the defect
            body = ""
            defects.append("body: " + repr(error))

        login = session.auth_data.login.decode("utf-8", "replace") if session.auth_data else None
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": login,
            "tls": under_tls(server, session),
            "headers": headers,
            "addresses": addresses,
            "content_type": message.get_content_type(),
            "charset": message.get_content_charset(),
            "transfer_encoding": str(message.get("content-transfer-encoding", "")),
            "body": body,
            "defects": defects,
        }
        with self.lock:
            self.count += 1
            stem = os.path.join(self.folder, "%04d" % self.count)
        write_atomically(stem + ".eml", raw)
        write_atomically(stem + ".json", json.dumps(record, ensure_ascii=False, indent=1).encode("utf-8"))
        if self.mode == "close-after-data":
            server.transport.abort()
        elif self.mode == "silent-after-data":
            await asyncio.sleep(3600)
        return "250 2.0.0 OK"


class Authenticator:
    def __init__(self, recorder, user, password):
        self.recorder = recorder
        self.user = user
        self.password = password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        success = self.user is None or (login == self.user and password == self.password)
        self.recorder.event(event="auth", login=login, tls=under_tls(server, session), success=success)
        # handled=False: aiosmtpd answers 235 or 535 itself.
        return AuthResult(success=success, handled=False, auth_data=auth_data if success else None)


class BoundController(Controller):
    """Listens on a socket bound beforehand, so the port printed is the one in use."""

    def __init__(self, handler, sock, **kwargs):
        self.sock = sock
        self.counting = False  # the controller's own trial connection is no session
        super().__init__(handler, hostname="127.0.0.1", port=sock.getsockname()[1], **kwargs)

    def factory(self):
        if self.counting:
            self.handler.event(event="session")
        return super().factory()

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self.sock, ssl=self.ssl_context)


def hold_connections(sock, recorder):
    """Takes every connection and never answers (--mode never-greet)."""
    held = []

    def accept():
        while True:
            connection, _ = sock.accept()
            held.append(connection)
            recorder.event(event="session")

    threading.Thread(target=accept, daemon=True).start()


def self_signed_context(folder):
    cert = os.path.join(folder, "peer-cert.pem")
    key = os.path.join(folder, "peer-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser(description="Loopback SMTP server that records what it receives.")
    parser.add_argument("--dir", required=True, help="folder for the received messages")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--port-file", help="also write the port to this file once ready")
    parser.add_argument("--user", help="the only login accepted (password from SMTP_PEER_PASSWORD)")
    parser.add_argument("--refuse-rcpt", action="append", default=[], metavar="ADDRESS",
                        help="answer RCPT TO for this address with 550")
    parser.add_argument("--refuse-subject", action="append", default=[], metavar="TEXT",
                        help="answer DATA with 554 when the decoded subject contains TEXT")
    parser.add_argument("--starttls", action="store_true",
                        help="offer STARTTLS with a fresh self-signed certificate (DIR/peer-cert.pem)")
    parser.add_argument("--implicit-tls", action="store_true",
                        help="speak TLS from the first byte with a fresh self-signed certificate")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "close-after-data", "silent-after-data", "never-greet", "hang-at-data-end"])
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()
    # aiosmtpd logs every session and warns about its own deprecated names.
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    os.makedirs(args.dir, exist_ok=True)
    recorder = Recorder(args.dir, args.refuse_rcpt, args.refuse_subject, args.mode)
    password = os.environ.get("SMTP_PEER_PASSWORD", "") if args.user is not None else None
    tls_context = self_signed_context(args.dir) if args.starttls or args.implicit_tls else None

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))
    sock.listen(16)
    port = sock.getsockname()[1]

    controller = None
    if args.mode == "never-greet":
        hold_connections(sock, recorder)
    else:
        controller = BoundController(
            recorder, sock,
            server_hostname="peer.localhost",
            authenticator=Authenticator(recorder, args.user, password),
            auth_require_tls=False,
            tls_context=None if args.implicit_tls else tls_context,
            ssl_context=tls_context if args.implicit_tls else None,
            require_starttls=False)
        controller.start()
        controller.counting = True

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if args.exit_on_stdin_eof:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            stop.set()
        threading.Thread(target=watch_stdin, daemon=True).start()

    if args.port_file:
        write_atomically(args.port_file, ("%d\n" % port).encode())
    print("ready %d" % port, flush=True)
    while not stop.wait(0.5):
        pass
    if controller:
        controller.stop()


if __name__ == "__main__":
    main()
