"""Finding instruments: varnel.list_resources() and `varnel list` over the
VISA library's alias file, against the emulator on its socket and on VXI-11
(its portmapper on a loopback port of its own); no network search, no serial
ports."""
import re

import pytest

import varnel
from conftest import run_python


@pytest.fixture
def found(start_emulator, tmp_path, monkeypatch):
    """An emulator on a socket and VXI-11, and an alias file naming it both
    ways and a port where nothing listens: the names and the resources."""
    emulator = start_emulator("--vxi11", "--vxi11-portmapper-port", "0")
    # Printed with the listening line, which the start has read.
    line = emulator.proc.stdout.readline()
    match = re.match(r"vxi11 \S+ portmapper (\d+) ", line)
    assert match, line
    aliases = tmp_path / "visa-aliases"
    aliases.write_text("option find-timeout = 0\n"
                       f"load = TCPIP::127.0.0.1::{emulator.port}::SOCKET\n"
                       "vx = TCPIP::127.0.0.1::INSTR\n"
                       "dead = TCPIP::127.0.0.1::1::SOCKET\n")
    for name, value in (("VARNEL_VISA_ALIASES", str(aliases)), ("VARNEL_VISA_PORTMAPPER_PORT", match.group(1)),
                        ("VARNEL_VISA_FIND_BROADCAST_PORT", "9"), ("VARNEL_VISA_FIND_DEVICES", "/nonexistent")):
        monkeypatch.setenv(name, value)
    return (f"TCPIP0::127.0.0.1::{emulator.port}::SOCKET", "TCPIP0::127.0.0.1::inst0::INSTR",
            "TCPIP0::127.0.0.1::1::SOCKET")


def test_list_resources(found):
    socket, instr, dead = found
    resources = varnel.list_resources()
    assert [r.name for r in resources] == [socket, instr, dead]
    assert resources[0].identity == "QVX M1 LOAD 1.05"
    assert resources[1].identity == resources[0].identity
    assert resources[2].identity is None
    assert varnel.list_resources("?*::INSTR", timeout=500) == [resources[1]]
    assert varnel.list_resources("GPIB?*") == []
    with pytest.raises(ValueError):
        varnel.list_resources("TCPIP[0")
    with pytest.raises(ValueError):
        varnel.list_resources(timeout=-1)


@pytest.mark.parametrize("args, status, out, err", [
    ((), 0, r"^TCPIP0::127\.0\.0\.1::\d+::SOCKET +QVX M1 LOAD 1\.05\n"
            r"TCPIP0::127\.0\.0\.1::inst0::INSTR +QVX M1 LOAD 1\.05\n"
            r"TCPIP0::127\.0\.0\.1::1::SOCKET +-\n$", r"^$"),
    (("?*::INSTR", "--timeout", "500"), 0, r"^TCPIP0::127\.0\.0\.1::inst0::INSTR  QVX M1 LOAD 1\.05\n$", r"^$"),
    (("GPIB?*",), 1, r"^$", r"no resources found"),
    (("TCPIP[0",), 2, r"^$", r"not a VISA find expression"),
    (("--timeout", "-1"), 2, r"^$", r"--timeout"),
])
def test_list_command(found, args, status, out, err):
    result = run_python("-m", "varnel", "list", *args)
    assert result.returncode == status, result.stderr
    assert re.search(out, result.stdout), result.stdout
    assert re.search(err, result.stderr), result.stderr
