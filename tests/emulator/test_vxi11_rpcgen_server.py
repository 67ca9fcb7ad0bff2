"""Our VISA library over VXI-11 against a server whose protocol code we did
not write: rpcgen's stubs and libtirpc (rpcgen/vxi11_server.c),
its portmapper on its own loopback port, which our library is told through
VARNEL_VISA_PORTMAPPER_PORT. Link, write (in fragments of its small
maxRecvSize), read to END, the status byte, clear and destroy, each call
seen by the server in order.

VARNEL_VISA_LIBRARY names our libvisa.so, VARNEL_RPCGEN_SERVER the server."""
import os
import select
import subprocess

import pytest
import pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError


@pytest.fixture
def server(monkeypatch):
    proc = subprocess.Popen([os.environ["VARNEL_RPCGEN_SERVER"]], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    ready, _, _ = select.select([proc.stdout], [], [], 10)
    line = proc.stdout.readline() if ready else ""
    assert line.startswith("listening "), line
    monkeypatch.setenv("VARNEL_VISA_PORTMAPPER_PORT", line.split()[1])
    yield proc
    if proc.poll() is None:
        proc.terminate()
    proc.wait(timeout=10)


def test_link_write_read_stb_clear_destroy(server):
    rm = pyvisa.ResourceManager(os.environ["VARNEL_VISA_LIBRARY"])
    inst = rm.open_resource("TCPIP::127.0.0.1::inst0::INSTR")
    inst.timeout = 2000
    inst.write_termination = "\n"
    assert inst.query("*IDN?") == "RPCGEN VXI-11 SERVER\n"
    inst.write("*IDN?")
    assert inst.read_stb() & 0x10
    inst.clear()
    assert not inst.read_stb() & 0x10
    with pytest.raises(VisaIOError) as err:
        inst.read()
    assert err.value.error_code == constants.StatusCode.error_timeout
    inst.write("SOME COMMAND LONGER THAN SIXTEEN BYTES")
    inst.close()
    rm.close()
    server.terminate()
    calls = server.communicate(timeout=10)[1].split("\n")
    assert calls[:6] == ["portmapper GETPORT", "create_link", "device_write END", "device_read",
                         "device_write END", "device_readstb"]
    assert calls[6:10] == ["device_clear", "device_readstb", "device_read", "device_write"]
    assert calls[10:13] == ["device_write", "device_write END", "destroy_link"]
