#!/usr/bin/python3
"""An SMTP server on loopback for the tests: stores every message it receives.

smtp_sink.py DIR listens on 127.0.0.1 at a free port, writes the port to
DIR/port once it listens, and stores each message as DIR/N.eml (the bytes as
received) with its envelope recipients in DIR/N.rcpt. Runs until stopped.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, str(self.count))
        content = envelope.original_content or envelope.content
        self._store(base + ".rcpt", "\n".join(envelope.rcpt_tos).encode() + b"\n")
        self._store(base + ".eml", content)
        return "250 Message accepted for delivery"

    @staticmethod
    def _store(path, data):
        with open(path + ".tmp", "wb") as out:
            out.write(data)
        os.rename(path + ".tmp", path)


def main():
    directory = sys.argv[1]
    store = Store(directory)
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(store, loop=loop), "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    Store._store(os.path.join(directory, "port"), str(port).encode())
    loop.run_forever()


if __name__ == "__main__":
    main()
