#!/usr/bin/python3
"""Prints a level live, as a listener of the fleet: listen.py [nats://USER:PASSWORD@HOST:PORT [DEVICE [KEY]]]

Speaks to the NATS server itself, so it needs nothing but python3-protobuf, and in its path what protoc makes of the schema.
"""
import contextlib
import json
import random
import socket
import sys
import time
import urllib.parse

from corvalux.grpc.streams_pb2 import Meter
from google.protobuf.message import DecodeError

words = sys.argv[1:] + ["nats://listener@127.0.0.1:4250", "desk", "input/1/peak"][len(sys.argv) - 1:]
url, device, key = urllib.parse.urlsplit(words[0]), words[1], words[2]
SILENCE = 6  # seconds; the server pings each 2 s
TOO_OLD = 1  # seconds that a message may have spent on its way


class Freshness:
    """Of one origin: what was held up somewhere, or overtaken, is not shown. Clocks of two machines may differ."""
    origin = None

    def takes(self, headers):
        origin, sequence = headers["Corvalux-Origin"], int(headers["Corvalux-Sequence"])
        if origin != self.origin:
            self.origin, self.newest, self.least = origin, 0, float("inf")
        difference = time.monotonic() - float(headers["Corvalux-Clock"])
        self.least = min(self.least, difference)  # what is above was spent in queues
        before, self.newest = self.newest, max(self.newest, sequence)
        return sequence > before and difference - self.least < TOO_OLD


def headers_of(octets):
    """`NATS/1.0`, then a line each."""
    lines = octets.decode(errors="replace").split("\r\n")[1:]
    return {name: value.strip() for name, _, value in (line.partition(":") for line in lines if line)}


def subscribe(connection, file):
    greeting = file.readline()
    if not greeting.startswith(b"INFO "):
        raise ConnectionError(f"this is no NATS server: {greeting[:80]}")
    options = {"verbose": False, "headers": True, "user": url.username, "pass": url.password, "name": "listen.py"}
    connection.sendall(f"CONNECT {json.dumps(options)}\r\nSUB corvalux.v1.{device}.fast 1\r\n".encode())


def messages(connection, file):
    """Headers and payload of each, until the server closes the connection or is silent."""
    while line := file.readline():
        word, *rest = line.decode().split()
        if word == "HMSG":
            head, total = int(rest[-2]), int(rest[-1])
            octets = file.read(total + 2)
            yield headers_of(octets[:head]), octets[head:total]
        elif word == "MSG":
            file.read(int(rest[-1]) + 2)  # without headers it is not from a gateway
        elif word == "PING":
            connection.sendall(b"PONG\r\n")
        elif word == "-ERR":
            raise ConnectionError(line.decode().strip())
    raise ConnectionError("the server has closed the connection")


def show(payload):
    for entry in Meter.FromString(payload).entries:
        if entry.key == key:
            print(f"{getattr(entry.value, entry.value.WhichOneof('value')):.1f}", flush=True)


def listen():
    freshness = Freshness()
    with socket.create_connection((url.hostname, url.port or 4222), SILENCE) as connection:
        file = connection.makefile("rb")
        subscribe(connection, file)
        for headers, payload in messages(connection, file):
            with contextlib.suppress(KeyError, ValueError, DecodeError):  # nor is what makes no sense
                if freshness.takes(headers):
                    show(payload)


with contextlib.suppress(KeyboardInterrupt):
    while True:
        try:
            listen()
        except OSError as error:
            print(f"no levels: {error}; trying again", file=sys.stderr, flush=True)
        time.sleep(0.5 + random.random())  # not all listeners at once
