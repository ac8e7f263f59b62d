"""An outside WebSocket peer for the tests: Debian's python3-websockets on 127.0.0.1.

Prints the port it listens on, then serves until its standard input closes. Per connection:
echoes text messages, except "ping me" (the server pings, waits for the pong and answers
"pong received") and "close me" (the server closes with code 4009), and it first sends the
value of the upgrade request's X-Test header when there is one.
"""
import asyncio
import sys

import websockets


async def handle(ws, path=None):
    header = ws.request_headers.get("X-Test")
    if header is not None:
        await ws.send("header " + header)
    async for message in ws:
        if message == "ping me":
            pong = await ws.ping()
            await pong
            await ws.send("pong received")
        elif message == "close me":
            await ws.close(code=4009, reason="bye")
        else:
            await ws.send(message)


async def main():
    async with websockets.serve(handle, "127.0.0.1", 0, max_size=2 * 1024 * 1024) as server:
        port = server.sockets[0].getsockname()[1]
        print(port, flush=True)
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())
