"""Gateways on machines of their own, and what a viewer of one sees while something fails."""
from fleet_harness import Watch  # noqa: F401, for the tests
from harness import Gateway, wait_for

SOON = 15  # seconds, until all states are right after a fault


def gap_of(viewer, fault, what):
    """The viewer's longest time without a message from the fault until two seconds' messages have come after it."""
    viewer.silence()
    before = viewer.counter()
    fault()
    wait_for(lambda: viewer.counter() > before + 50, what, SOON)
    viewer.saw_nothing_older()
    return viewer.silence()


def states(gateway):
    return {each["name"]: each["state"] for each in gateway.json("/api/devices")["devices"]}


def start_gateway(place, machine, *devices):
    """On a machine of the fleet, with its name; serves on a socket, which all machines reach."""
    return Gateway(*devices, "--nats", "nats://gateway:one@127.0.0.1:4250", "--name", f"rack-{machine.number}",
                   listen=f"unix:{place}/http{machine.number}", before=machine.before)
