"""examples.py DEVHOST GATEWAY LANGUAGE...: the example listeners show levels that a real gateway publishes, of any key."""
import sys
from pathlib import Path

from harness import ROOT, Gateway, Program, check, device, folder
from servers import Server, free_ports

LEVEL = r"(?m)^-\d+\.\d$"


def main(place, languages):
    port, = free_ports(1)
    url = f"nats://listener:two@127.0.0.1:{port}"
    with Server(place / "nats", port), device(f"unix:{place}/desk"), \
            Gateway(f"desk=unix:{place}/desk", "--nats", f"nats://gateway:one@127.0.0.1:{port}") as gateway:
        gateway.wait_until("live")
        for language in languages:
            for key in ("input/1/peak", "input/2/rms"):
                with Program(ROOT / "examples/run", language, url, "desk", key) as listener:
                    listener.wait_for(f"shows {key}", "output", LEVEL, 30)
        check(gateway.metric('corvalux_fleet_published_total') > 100, "they came from the gateway")


with folder() as work:
    main(Path(work), sys.argv[3:])
