"""PyVISA with our VISA library as its backend over VXI-11 against the
emulator, with its portmapper on port 111 (the tests that use it take
turns). An exclusive lock taken through our library is the instrument's
own: PyVISA-py ("@py"), another client on another link, waits for it.

VARNEL_VISA_LIBRARY names our libvisa.so, VARNEL_EMULATOR the emulator."""
import os
import sys
import time

import pytest
import pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "emulator"))
import emulator_process  # noqa: E402

OURS = os.environ.get("VARNEL_VISA_LIBRARY", "")
VXI11 = "TCPIP::127.0.0.1::inst0::INSTR"


@pytest.fixture(scope="module")
def emulator():
    os.environ.pop("VARNEL_VISA_PORTMAPPER_PORT", None)
    proc, port, lines = emulator_process.start_with(["vxi11"], "--vxi11", "--model", "M2",
                                                    "--fail-no-reply", "*OPC?")
    assert lines["vxi11"].split()[:3] == ["127.0.0.1", "portmapper", "111"]
    yield proc
    emulator_process.stop(proc)


@pytest.fixture
def ours(emulator):
    rm = pyvisa.ResourceManager(OURS)
    inst = rm.open_resource(VXI11)
    inst.timeout = 2000
    yield inst
    rm.close()


def test_queries_and_attributes(ours):
    assert ours.query("*IDN?") == "QVX M2 LOAD 1.05\n"
    assert ours.resource_class == "INSTR"
    assert ours.interface_type == constants.InterfaceType.tcpip
    assert ours.get_visa_attribute(constants.VI_ATTR_TCPIP_DEVICE_NAME) == "inst0"
    assert ours.get_visa_attribute(constants.VI_ATTR_TCPIP_IS_HISLIP) == constants.VI_FALSE
    ours.write("*IDN?")
    assert ours.read_bytes(4) == b"QVX "  # in pieces, the rest to END
    assert ours.read() == "M2 LOAD 1.05\n"


def test_time_out_then_next_query_answered(ours):
    ours.timeout = 300
    ours.write("*OPC?")
    with pytest.raises(VisaIOError) as err:
        ours.read()
    assert err.value.error_code == constants.StatusCode.error_timeout
    assert ours.query("*IDN?") == "QVX M2 LOAD 1.05\n"


def test_clear_status_byte_trigger(ours):
    ours.write("*IDN?")
    assert ours.read_stb() & 16
    ours.clear()
    assert not ours.read_stb() & 16
    ours.assert_trigger()
    assert ours.query("*IDN?") == "QVX M2 LOAD 1.05\n"


@pytest.mark.parametrize("how", ["viLock", "viOpen"])
def test_exclusive_lock_holds_other_links_off(emulator, how):
    rm = pyvisa.ResourceManager(OURS)
    py = pyvisa.ResourceManager("@py")
    try:
        if how == "viOpen":
            inst = rm.open_resource(VXI11, access_mode=constants.AccessModes.exclusive_lock, open_timeout=1000)
        else:
            inst = rm.open_resource(VXI11)
        other = py.open_resource(VXI11)
        other.timeout = 300
        if how == "viLock":
            inst.lock_excl(timeout=1000)
        start = time.monotonic()
        with pytest.raises(VisaIOError):
            other.query("*IDN?")
        assert time.monotonic() - start < 2.0
        inst.unlock()
        assert other.query("*IDN?") == "QVX M2 LOAD 1.05\n"
    finally:
        py.close()
        rm.close()
