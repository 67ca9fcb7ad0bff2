"""PyVISA (Debian's python3-pyvisa) with our VISA library as its library
backend, against the emulator over loopback. The basic I/O, the time-out,
clear and close also run against PyVISA-py ("@py") and must give the same
answers; listing over an alias file, aliases, flush, locks, the status byte
and the library's attributes are ours alone.

VARNEL_VISA_LIBRARY names our libvisa.so, VARNEL_EMULATOR the emulator."""
import os
import select
import sys
import time

import pytest
import pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "emulator"))
import emulator_process  # noqa: E402

OURS = os.environ.get("VARNEL_VISA_LIBRARY", "")
BACKENDS = [pytest.param(OURS, id="ours"), pytest.param("@py", id="pyvisa-py")]


def sockets():
    """The number of sockets this process has open."""
    count = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            count += os.readlink(f"/proc/self/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return count


def wait_for_disconnects(proc, count, timeout=5.0):
    """Waits until the emulator's transcript shows count more clients gone."""
    text = b""
    fd = proc.stderr.fileno()
    deadline = time.monotonic() + timeout
    while text.count(b"closed by the client") < count and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        text += chunk
    return text.count(b"closed by the client")


@pytest.fixture
def emulator():
    proc, port = emulator_process.start("--model", "M2", "--source-voltage", "24", "--source-resistance", "0.1",
                                        "--transcript", "--fail-no-reply", "MP")
    yield proc, port
    emulator_process.stop(proc)


@pytest.fixture
def aliases(tmp_path, emulator):
    _, port = emulator
    path = tmp_path / "visa-aliases"
    path.write_text(f"option find-timeout = 0\n# the emulated load\nload = TCPIP::127.0.0.1::{port}::SOCKET\n"
                    "other = TCPIP3::127.0.0.9::5025::SOCKET\n")
    old = os.environ.get("VARNEL_VISA_ALIASES")
    os.environ["VARNEL_VISA_ALIASES"] = str(path)
    yield path
    if old is None:
        del os.environ["VARNEL_VISA_ALIASES"]
    else:
        os.environ["VARNEL_VISA_ALIASES"] = old


def open_load(rm, port, **kw):
    kw.setdefault("read_termination", "\n")
    kw.setdefault("write_termination", "\n")
    return rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", timeout=2000, **kw)


# --- on both backends --------------------------------------------------------

@pytest.mark.parametrize("backend", BACKENDS)
def test_basic_io(emulator, backend):
    _, port = emulator
    rm = pyvisa.ResourceManager(backend)
    inst = open_load(rm, port)
    assert inst.query("*IDN?") == "QVX M2 LOAD 1.05"
    inst.write("CC 2.5")
    inst.write("SW 1")
    assert float(inst.query("MCFR")) == pytest.approx(2.5, rel=1e-3)
    inst.write("V")
    assert inst.read() == "1.05"
    inst.write("*IDN?")
    assert inst.read_raw() == b"QVX M2 LOAD 1.05\n"
    inst.write("*IDN?")
    assert inst.read_bytes(4) == b"QVX "
    assert inst.read_bytes(13) == b"M2 LOAD 1.05\n"
    volts = inst.query_ascii_values("MV")
    assert len(volts) == 1 and volts[0] == pytest.approx(24 - 2.5 * 0.1, rel=1e-3)
    assert inst.query("*ESR?") == "0"
    inst.close()
    rm.close()


@pytest.mark.parametrize("backend", BACKENDS)
def test_without_terminations(emulator, backend):
    _, port = emulator
    rm = pyvisa.ResourceManager(backend)
    inst = open_load(rm, port, read_termination=None, write_termination="")
    inst.write_raw(b"*IDN?\n")
    assert inst.read_bytes(17) == b"QVX M2 LOAD 1.05\n"
    inst.write("V\n")
    assert inst.read_bytes(5) == b"1.05\n"
    inst.close()
    rm.close()


@pytest.mark.parametrize("backend", BACKENDS)
def test_timeout_then_next_query(emulator, backend):
    _, port = emulator
    rm = pyvisa.ResourceManager(backend)
    inst = open_load(rm, port)
    inst.timeout = 300
    with pytest.raises(VisaIOError) as error:
        inst.query("MP")  # the emulator never answers it
    assert error.value.error_code == constants.StatusCode.error_timeout
    inst.timeout = 2000
    assert inst.query("*IDN?") == "QVX M2 LOAD 1.05"
    inst.close()
    rm.close()


@pytest.mark.parametrize("backend", BACKENDS)
def test_clear_forgets_a_pending_reply(emulator, backend):
    _, port = emulator
    rm = pyvisa.ResourceManager(backend)
    inst = open_load(rm, port)
    inst.write("*IDN?")
    time.sleep(0.1)
    inst.clear()
    assert inst.query("V") == "1.05"
    inst.close()
    rm.close()


@pytest.mark.parametrize("backend", BACKENDS)
def test_close_disconnects_and_leaves_no_socket(emulator, backend):
    proc, port = emulator
    before = sockets()
    rm = pyvisa.ResourceManager(backend)
    inst = open_load(rm, port)
    assert inst.query("V") == "1.05"
    inst.close()
    assert wait_for_disconnects(proc, 1) == 1
    rm.close()
    assert sockets() == before


# --- ours alone ----------------------------------------------------------------

def test_every_function_pyvisa_binds_is_there():
    import ctypes
    import inspect
    import re

    import pyvisa.ctwrapper.functions as functions

    names = set(re.findall(r'apply\(\s*"(vi\w+)"', inspect.getsource(functions)))
    assert len(names) >= 90
    library = ctypes.CDLL(OURS)
    missing = sorted(name for name in names if not hasattr(library, name))
    assert missing == []


def test_list_resources_and_resource_info(emulator, aliases):
    _, port = emulator
    rm = pyvisa.ResourceManager(OURS)
    load = f"TCPIP0::127.0.0.1::{port}::SOCKET"
    assert rm.list_resources("?*") == (load, "TCPIP3::127.0.0.9::5025::SOCKET")
    assert rm.list_resources("?*::INSTR") == ()
    assert rm.list_resources("TCPIP0::?*") == (load,)
    assert rm.list_resources(f"?*{{VI_ATTR_TCPIP_PORT == {port}}}") == (load,)
    info = rm.resource_info("LOAD")
    assert info.interface_type == constants.InterfaceType.tcpip
    assert info.interface_board_number == 0
    assert info.resource_class == "SOCKET"
    assert info.resource_name == load
    assert info.alias == "load"
    assert rm.list_resources_info("?*")[load].alias == "load"
    inst = rm.open_resource("load", read_termination="\n", write_termination="\n")
    assert inst.resource_name == load
    assert inst.query("*IDN?") == "QVX M2 LOAD 1.05"
    rm.close()


def test_attributes(emulator):
    _, port = emulator
    rm = pyvisa.ResourceManager(OURS)
    inst = open_load(rm, port)
    assert inst.resource_manufacturer_name == "Varnel"
    assert inst.get_visa_attribute(constants.VI_ATTR_RSRC_SPEC_VERSION) == 0x00700000
    assert inst.interface_type == constants.InterfaceType.tcpip
    assert inst.resource_class == "SOCKET"
    assert inst.get_visa_attribute(constants.VI_ATTR_TCPIP_ADDR) == "127.0.0.1"
    assert inst.get_visa_attribute(constants.VI_ATTR_TCPIP_PORT) == port
    assert inst.send_end is True
    assert inst.get_visa_attribute(constants.VI_ATTR_SUPPRESS_END_EN) == constants.VI_FALSE
    assert inst.get_visa_attribute(constants.VI_ATTR_TCPIP_NODELAY) == constants.VI_TRUE
    inst.set_visa_attribute(constants.VI_ATTR_TCPIP_NODELAY, constants.VI_FALSE)
    inst.set_visa_attribute(constants.VI_ATTR_TCPIP_KEEPALIVE, constants.VI_TRUE)
    assert inst.get_visa_attribute(constants.VI_ATTR_TCPIP_KEEPALIVE) == constants.VI_TRUE
    assert inst.io_protocol == constants.IOProtocol.normal
    assert inst.query("V") == "1.05"
    with pytest.raises(VisaIOError) as error:
        inst.set_visa_attribute(constants.VI_ATTR_IO_PROT, constants.IOProtocol.hs488)
    assert error.value.error_code == constants.StatusCode.error_nonsupported_attribute_state
    rm.close()


def test_read_stb_and_trigger_over_4882_strings(emulator):
    _, port = emulator
    rm = pyvisa.ResourceManager(OURS)
    inst = open_load(rm, port)
    with pytest.raises(VisaIOError) as error:
        inst.read_stb()
    assert error.value.error_code == constants.StatusCode.error_nonsupported_operation
    inst.io_protocol = constants.IOProtocol.protocol4882_strs
    assert inst.read_stb() == 0
    inst.write("NOSUCH")
    assert inst.read_stb() == 32
    inst.assert_trigger()
    assert inst.query("*ESR?") == "32"  # the unknown command only
    rm.close()


def test_flush(emulator):
    _, port = emulator
    rm = pyvisa.ResourceManager(OURS)
    inst = open_load(rm, port)
    inst.send_end = False
    inst.write("V")  # held until flushed
    inst.flush(constants.BufferOperation.flush_write_buffer)
    assert inst.read() == "1.05"
    inst.flush(constants.BufferOperation.discard_read_buffer_no_io | constants.BufferOperation.discard_receive_buffer)
    with pytest.raises(VisaIOError) as error:
        inst.flush(constants.BufferOperation.discard_read_buffer | constants.BufferOperation.discard_read_buffer_no_io)
    assert error.value.error_code == constants.StatusCode.error_invalid_mask
    rm.close()


def test_locks(emulator):
    _, port = emulator
    rm = pyvisa.ResourceManager(OURS)
    first = open_load(rm, port)
    second = open_load(rm, port)
    first.lock_excl(timeout=100)
    assert first.get_visa_attribute(constants.VI_ATTR_RSRC_LOCK_STATE) == constants.AccessModes.exclusive_lock
    with pytest.raises(VisaIOError) as error:
        second.query("V")
    assert error.value.error_code == constants.StatusCode.error_resource_locked
    assert first.query("V") == "1.05"
    first.unlock()
    assert second.query("V") == "1.05"
    key = first.lock(timeout=100)
    assert second.lock(timeout=100, requested_key=key) == key
    assert second.query("V") == "1.05"
    rm.close()


def test_rm_close_closes_every_session(emulator):
    proc, port = emulator
    before = sockets()
    rm = pyvisa.ResourceManager(OURS)
    visalib = rm.visalib
    manager, _ = visalib.open_default_resource_manager()
    sessions = [visalib.open(manager, f"TCPIP::127.0.0.1::{port}::SOCKET")[0] for _ in range(2)]
    visalib.close(manager)  # closes both sessions
    assert wait_for_disconnects(proc, 2) == 2
    for vi in sessions:
        with pytest.raises(VisaIOError) as error:
            visalib.write(vi, b"V\n")
        assert error.value.error_code == constants.StatusCode.error_invalid_object
    rm.close()
    assert sockets() == before


def test_read_raw_without_termination_ends_with_the_reply(emulator):
    _, port = emulator
    rm = pyvisa.ResourceManager(OURS)
    inst = open_load(rm, port, read_termination=None)
    inst.write("*IDN?")
    assert inst.read_raw() == b"QVX M2 LOAD 1.05\n"  # no more bytes waited: END
    inst.set_visa_attribute(constants.VI_ATTR_SUPPRESS_END_EN, constants.VI_TRUE)
    inst.timeout = 200
    inst.write("V")
    with pytest.raises(VisaIOError) as error:
        inst.read_raw()
    assert error.value.error_code == constants.StatusCode.error_timeout
    rm.close()
