"""listening.py LANGUAGE: the example listener shows fresh levels of a key, whoever sent them, comes back after a restart of
the server, and ends on Ctrl-C. What it hears is published as docs/fleet.md says."""
import pathlib
import signal
import struct
import sys
import tempfile
import time

from client import gateway
from programs import PATIENCE, ROOT, Program, check
from servers import Server, free_ports


def message_of(key, level):
    """One value, as the schema writes it."""
    value = b"\x15" + struct.pack("<f", level)
    entry = b"\x0a%c%b\x12%c%b" % (len(key), key, len(value), value)
    return b"\x0a%c%b" % (len(entry), entry)


class Origin:
    """A gateway that speaks for the device, with a clock of its own."""

    def __init__(self, client, name, clock):
        self.client, self.name, self.sequence = client, f"{name} 0123456789abcdef", 0
        self.difference = clock - time.monotonic()

    def publish(self, level, late=0, sequence=None):
        """A message that spent so many seconds on its way."""
        self.sequence = sequence or self.sequence + 1
        lines = ("NATS/1.0", f"Corvalux-Origin: {self.name}", f"Corvalux-Sequence: {self.sequence}", "Corvalux-Age: 0.001",
                 f"Corvalux-Clock: {time.monotonic() + self.difference - late}", "", "")
        head, payload = "\r\n".join(lines).encode(), message_of(b"other/key", 1) + message_of(b"input/1/peak", level)
        size = (len(head), len(head) + len(payload))
        self.client.socket.sendall(b"HPUB corvalux.v1.desk.fast %d %d\r\n%b%b\r\n" % (*size, head, payload))
        if not self.client.say():
            raise ConnectionError(self.client.refused)


def shows(program, origin, level):
    """Published until it is shown: a server delivers to those who listen at that moment."""
    end = time.monotonic() + PATIENCE
    while not program.count("output", rf"(?m)^{level}$") and time.monotonic() < end:
        origin.publish(level)
        time.sleep(0.05)
    program.wait_for(f"shows {level}", "output", rf"(?m)^{level}$")


def publish_garbage(client, origin):
    """Without headers, with ones that make no sense, and with a payload that is none."""
    check(client.publish("corvalux.v1.desk.fast", "PING\r\n-ERR 'x'"), "somebody publishes text")
    name, origin.name = origin.name, "odd\r\nCorvalux-Clock: x\r\nnone"
    origin.publish(-11.5, sequence=10**30)
    origin.name = name
    check(client.say("HPUB corvalux.v1.desk.fast 12 13", "NATS/1.0", "", "x"), "somebody publishes nonsense")


def only_fresh_levels_are_shown(program, client):
    first = Origin(client, "first", 1000)
    shows(program, first, -10.0)
    first.publish(-11.0, late=1.5)
    first.publish(-12.0, sequence=1)
    publish_garbage(client, first)
    other = Origin(client, "other", 1060)
    shows(program, other, -13.0)
    text = program.texts["output"]
    check("-11.0" not in text and "-12.0" not in text, "nothing that was late, nothing from before")


def main(folder, example):
    port, = free_ports(1)
    with Server(folder, port) as server, Program(*example, f"nats://listener:two@127.0.0.1:{port}", "desk") as program:
        with gateway(port) as client:
            only_fresh_levels_are_shown(program, client)
        server.end(signal.SIGKILL)
        program.wait_for("says that the server went away", "errors", "no levels: .*; trying again")
        with Server(folder, port), gateway(port) as client:
            shows(program, Origin(client, "third", 5), -14.0)
            check(program.end() == 0, "Ctrl-C ends the listener in order")
        check("Traceback" not in program.texts["errors"], "nothing went wrong on the way")


with tempfile.TemporaryDirectory() as name:
    main(pathlib.Path(name), [ROOT / "examples/run", sys.argv[1]])
