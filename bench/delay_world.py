"""Loopback services that answer after a set time, for the benchmarks' shapes with latency,
which nginx cannot give: GET or POST /delay/MS (anything after it ignored) gets 200 "ok" after
MS milliseconds, on kept connections. One asyncio process, started and stopped by DelayWorld.

Run as a program, it serves the addresses given on one free port and prints the port.
"""

import asyncio
import os
import signal
import subprocess
import sys

REPLY = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"


async def serve_connection(reader, writer):
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            lines = head.split(b"\r\n")
            path = lines[0].split(b" ")[1]
            length = 0
            for line in lines[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            if length:
                await reader.readexactly(length)
            delay = 0
            if path.startswith(b"/delay/"):
                digits = path[len(b"/delay/"):].split(b"?")[0].split(b"/")[0]
                delay = int(digits or b"0")
            if delay:
                await asyncio.sleep(delay / 1000)
            writer.write(REPLY)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
        pass
    finally:
        writer.close()


async def main(hosts):
    port = 0
    servers = []
    for host in hosts:
        server = await asyncio.start_server(serve_connection, host, port, backlog=4096,
                                            reuse_address=True)
        port = server.sockets[0].getsockname()[1]
        servers.append(server)
    print(port, flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


class DelayWorld:
    """The services on `hosts`, in a process of their own."""

    def __init__(self, hosts):
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), *hosts],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def url(self, host):
        return "http://%s:%d" % (host, self.port)

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    try:
        asyncio.run(main(sys.argv[1:]))
    except KeyboardInterrupt:
        pass
