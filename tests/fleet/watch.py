"""What a viewer of a gateway sees of a device, by the engine's counter."""
import contextlib
import threading
import time

from harness import Gateway, check, wait_for

SOON = 15  # seconds, until all states are right after a fault


class Watch(threading.Thread):
    """Reads the counter, and counts what was older than what came before. `gap` is the longest time without a message."""

    def __init__(self, gateway, name):
        super().__init__(daemon=True)
        self.events = gateway.events("?streams=fast&keys=counter", name)
        self.newest = self.older = self.messages = 0
        self.gap, self.last = 0, time.monotonic()
        self.start()

    def run(self):
        with contextlib.suppress(OSError, ValueError):  # closed at the end
            while event := self.events.next():
                if event[0] == "message":
                    self.note(event[1]["entries"][0]["value"])

    def note(self, counter):
        now = time.monotonic()
        self.gap, self.last = max(self.gap, now - self.last), now
        self.older += counter <= self.newest
        self.newest, self.messages = counter, self.messages + 1

    def goes_on(self, what):
        before = self.messages
        wait_for(lambda: self.messages > before + 25, what)
        check(self.older == 0, "and nothing older than before")

    def gap_of(self, fault, what, patience=SOON):
        """The longest time without a message from the fault until messages come as before."""
        self.gap, before = 0, self.newest
        fault()
        wait_for(lambda: self.newest > before + 50, what, patience)
        check(self.older == 0, "and nothing older than before")
        return self.gap


def states(gateway):
    return {each["name"]: each["state"] for each in gateway.json("/api/devices")["devices"]}


def start_gateway(place, machine, *devices):
    """On a machine of the fleet, with its name; serves on a socket, which all machines reach."""
    return Gateway(*devices, "--nats", "nats://gateway:one@127.0.0.1:4250", "--name", f"rack-{machine.number}",
                   listen=f"unix:{place}/http{machine.number}", before=machine.before)
