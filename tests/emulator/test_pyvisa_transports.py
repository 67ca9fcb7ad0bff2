"""PyVISA with its pure-Python back end (a VXI-11 and serial client we did
not write) against the emulator's --vxi11 and --pty transports. The VXI-11
client asks the portmapper on port 111: the emulator must hold that port or
register there, and a test fails when it cannot. The emulator program is
named by VARNEL_EMULATOR."""
import pytest
import pyvisa

import emulator_process

VXI11 = "TCPIP::127.0.0.1::inst0::INSTR"


@pytest.fixture(scope="module")
def emulator():
    proc, port, lines = emulator_process.start_with(
        ["vxi11", "pty"], "--vxi11", "--pty", "--model", "M2", "--source-voltage", "24",
        "--source-resistance", "0.1", "--fail-no-reply", "MW", "--transcript")
    assert lines["vxi11"].split()[:3] == ["127.0.0.1", "portmapper", "111"]
    yield proc, port, lines
    emulator_process.stop(proc)


@pytest.fixture(scope="module")
def rm():
    manager = pyvisa.ResourceManager("@py")
    yield manager
    manager.close()


def resource(emulator, kind):
    return VXI11 if kind == "vxi11" else f"ASRL{emulator[2]['pty']}::INSTR"


@pytest.fixture(params=["vxi11", "pty"])
def load(request, emulator, rm):
    inst = rm.open_resource(resource(emulator, request.param), timeout=2000)
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    yield inst
    inst.close()


def test_identity_setting_and_measurement(load):
    assert load.query("*IDN?").split() == ["QVX", "M2", "LOAD", "1.05"]
    load.write("CC 2.5")
    load.write("SW 1")
    assert float(load.query("MCFR")) == pytest.approx(2.5, rel=1e-3)
    assert float(load.query("MV")) == pytest.approx(24 - 2.5 * 0.1, rel=1e-3)
    load.write("SW 0")
    assert load.query("*ESR?") == "0"


def test_reply_in_pieces_is_read_whole(load):
    # Reads of 3 bytes: VXI-11 returns the reply in pieces with END on the
    # last one; the serial client reads until the line feed.
    load.chunk_size = 3
    assert load.query("*IDN?") == "QVX M2 LOAD 1.05"


def test_time_out_then_next_query_answered(load):
    load.timeout = 300
    with pytest.raises(pyvisa.errors.VisaIOError) as e:
        load.query("MW")  # never answered (--fail-no-reply)
    assert e.value.error_code == pyvisa.constants.StatusCode.error_timeout
    load.timeout = 2000
    assert load.query("*IDN?").startswith("QVX M2")


def test_one_instrument_behind_every_transport(emulator, rm):
    # A rejected line over one transport shows in the status read over another.
    a = rm.open_resource(VXI11, timeout=2000, read_termination="\n", write_termination="\n")
    b = rm.open_resource(resource(emulator, "pty"), timeout=2000, read_termination="\n", write_termination="\n")
    try:
        a.query("*ESR?")
        a.write("NOT A COMMAND")
        assert b.query("*ESR?") == "32"
    finally:
        a.close()
        b.close()


def test_vxi11_clear_stb_trigger_lock(emulator, rm):
    a = rm.open_resource(VXI11, timeout=2000, read_termination="\n", write_termination="\n")
    b = rm.open_resource(VXI11, timeout=300, read_termination="\n", write_termination="\n")
    try:
        a.write("*IDN?")
        assert a.read_stb() & 16  # a reply waits
        a.clear()  # drops it: the next read is the next query's reply
        assert a.read_stb() & 16 == 0
        assert a.query("MCFR") != "" and a.query("*ESR?") == "0"
        a.assert_trigger()
        a.lock_excl()
        with pytest.raises(pyvisa.errors.VisaIOError) as e:
            b.assert_trigger()  # the client reports the device's error code as it is
        assert e.value.error_code == pyvisa.constants.StatusCode.error_resource_locked
        with pytest.raises(pyvisa.errors.VisaIOError):
            b.write("*IDN?")
        a.unlock()
        assert b.query("*IDN?").startswith("QVX M2")
    finally:
        a.close()
        b.close()


def test_transcript_names_each_transport(emulator, rm):
    proc = emulator[0]
    inst = rm.open_resource(VXI11, timeout=2000, read_termination="\n", write_termination="\n")
    inst.query("*IDN?")
    inst.close()
    text = emulator_process.stop(proc)
    for expected in ["create_link inst0", "vxi11:", "< *IDN?", "> QVX M2 LOAD 1.05", "pty < ", "device clear",
                     "*TRG", "locked", "refused: the device is locked", "destroy_link"]:
        assert expected in text
