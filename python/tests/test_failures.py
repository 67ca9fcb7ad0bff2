"""Mistakes caught and failures explained: a misspelt setting, the spellings
of a model, a doubled simulate request, the driver's opt-in status check,
the reasons of failed initializations, and the emulator's faults."""
import socket
import subprocess
import sys
import threading
import warnings

import pytest

import varnel
from varnel import _diagnose

RESOURCE = "TCPIP::192.0.2.1::5025::SOCKET"


@pytest.fixture
def load():
    with varnel.Load(RESOURCE, simulate=True) as session:
        yield session


def test_a_misspelt_setting_is_refused_with_the_nearest_name(load):
    with pytest.raises(AttributeError, match="'constant_curent'.*did you mean 'constant_current'"):
        load.constant_curent = 1
    assert not hasattr(load, "constant_curent")
    with pytest.raises(AttributeError, match="no setting 'zzz'"):
        load.zzz = 1
    load.constant_current = 1       # a setting
    load._scratch = 1               # private names stay free
    with pytest.raises(AttributeError):
        load.instrument_model = "x"  # read-only: the property says so


def test_lowlevel_is_importable_by_its_name():
    result = subprocess.run([sys.executable, "-c", "import varnel.lowlevel as L; from varnel.lowlevel import "
                             "CurrentRange; print(L.VARNEL_ATTR_CONSTANT_CURRENT, CurrentRange.HIGH.name)"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["1150057", "HIGH"]


@pytest.mark.parametrize("model", ["M2", "m2", "QVX M2", "qvx m2", " QVX M2 ", "QVXM2"])
def test_model_spellings(model):
    with varnel.Load(RESOURCE, simulate=True, model=model) as session:
        assert session.instrument_model == "QVX M2"


@pytest.mark.parametrize("model", ["M5", "QVX", "", "M2, Simulate=0", "QVX M22"])
def test_models_that_are_not(model):
    with pytest.raises(ValueError, match="QVX M1 to QVX M4"):
        varnel.Load(RESOURCE, simulate=True, model=model)


@pytest.mark.parametrize("options, outcome", [
    ("Simulate=1", None), ("simulate = true, Cache=0", None), ("SIMULATE=VI_TRUE", None),
    ("Simulate=0", "contradicts"), ("Simulate=maybe", "give one"),
    ("Cache=0, DriverSetup=Model:QVX M3", None),
])
def test_simulate_given_twice(options, outcome):
    if outcome is None:
        with varnel.Load(RESOURCE, simulate=True, options=options) as session:
            assert session.simulate is True
    else:
        with pytest.raises(ValueError, match=outcome):
            varnel.Load(RESOURCE, simulate=True, options=options)


def test_option_string_of_the_keywords():
    text = varnel.Load._option_string
    assert text("", True, "m3", True) == "Simulate=1, DriverSetup=Model:QVX M3, StatusCheck:On"
    assert text("Cache=0, DriverSetup=Model:QVX M1", False, None, True) == \
        "Cache=0, DriverSetup=Model:QVX M1, StatusCheck:On"
    assert text("Cache=0", False, None, False) == "Cache=0"
    assert text("DriverSetup=statuscheck:ON", False, None, True) == "DriverSetup=statuscheck:ON"
    for options, model, check, clash in (("DriverSetup=Model:QVX M1", "M2", False, "model="),
                                         ("DriverSetup=StatusCheck:Off", None, True, "check_status=True")):
        with pytest.raises(ValueError, match=clash):
            text(options, False, model, check)


def test_check_status_reports_what_the_load_rejected(emulator):
    with varnel.Load(emulator.resource, check_status=True) as load:
        load.constant_current = 2.5
        cases = [(lambda: setattr(load, "constant_current", 100), "CC 100"),
                 (lambda: load.configure_current_sweep(0, 5, 20, 0, 2000), "SWCSET 0,5,20,0,2000")]
        for call, line in cases:
            with pytest.raises(varnel.InstrumentError) as info:
                call()
            assert info.value.name == "IVI_ERROR_INSTRUMENT_STATUS"
            assert "execution error" in info.value.text and f"'{line}'" in info.value.text
        load.raw.write("BOGUS\n")
        assert load.error_query() == (32, "The load reported command error.")
        assert load.error_query() == (0, "No error.")
    transcript = emulator.stop()
    assert transcript.count("< *ESR?") == 2 + 3 + 2  # initialization, three commands, two error queries


def test_without_check_status_nothing_asks(emulator):
    with varnel.Load(emulator.resource) as load:
        load.constant_current = 100   # ignored by the load, unnoticed: the reference's behaviour
        assert load.error_query() == (0, "No error.")
    assert "*ESR?" not in emulator.stop()


class Peer:
    """A loopback listener that answers each connection's first line with
    reply (None: never answers); one thread per connection, each bounded."""

    def __init__(self, reply):
        self.reply = reply
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.threads = []
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def _accept(self):
        for _ in range(8):
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            thread = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            thread.start()
            self.threads.append(thread)

    def _serve(self, conn):
        with conn:
            conn.settimeout(5)
            try:
                if conn.recv(256) and self.reply is not None:
                    conn.sendall(self.reply)
                conn.recv(256)  # until the client goes, at most 5 s
            except OSError:
                pass

    def close(self):
        self.server.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("peer, name, reason", [
    ("refused", "VI_ERROR_RSRC_NFOUND", "connection refused (127.0.0.1 port {port})"),
    (b"ACME PSU 9000 1.0\n", "VI_ERROR_IO",
     "the instrument at 127.0.0.1 port {port} answered \"*IDN?\" with 'ACME PSU 9000 1.0': not a QVX load"),
    (None, "VI_ERROR_TMO", "did not answer \"*IDN?\" within the time-out of 2000 ms"),
])
def test_failed_initialization_says_why(peer, name, reason):
    server = None if peer == "refused" else Peer(peer)
    port = free_port() if server is None else server.port
    resource = f"TCPIP::127.0.0.1::{port}::SOCKET"
    try:
        with pytest.raises(varnel.VarnelIOError) as info:
            varnel.Load(resource)
    finally:
        if server is not None:
            server.close()
    error = info.value
    assert error.name == name and error.resource == resource and error.function == "Varnel_InitWithOptions"
    assert error.detail.startswith(f"Varnel_InitWithOptions on {resource}: ")
    assert reason.format(port=port) in str(error)


def test_a_host_name_not_found_is_named(monkeypatch):
    def not_found(*args, **kwargs):
        raise socket.gaierror(socket.EAI_NONAME, "Name or service not known")
    monkeypatch.setattr(socket, "getaddrinfo", not_found)
    assert _diagnose.explain_failed_open("TCPIP0::no-such-load::5025::SOCKET", -1) == \
        "host name 'no-such-load' not found (Name or service not known)"


@pytest.mark.parametrize("resource, address", [
    ("TCPIP::192.0.2.5::5025::SOCKET", ("192.0.2.5", 5025)),
    ("tcpip0::[::1]::40000::socket", ("::1", 40000)),
    ("TCPIP::192.0.2.5::hislip0::INSTR", ("192.0.2.5", 4880)),
    ("TCPIP::192.0.2.5::INSTR", ("192.0.2.5", 111)),
    ("ASRL1::INSTR", None), ("MyLoad", None),
])
def test_socket_address_of_resources(resource, address):
    assert _diagnose.socket_address(resource) == address


@pytest.mark.parametrize("fault, call, function, expect", [
    (("--fail-close-after", "3"), lambda l: [l.measure_voltage(), l.measure_current(), l.measure_power()],
     "Varnel_MeasurePower", "VI_ERROR_CONN_LOST"),
    (("--fail-no-reply", "MV"), lambda l: l.measure_voltage(), "Varnel_MeasureVoltage",
     "no reply within the time-out of 300 ms"),
])
def test_each_emulator_fault_names_operation_and_resource(start_emulator, fault, call, function, expect):
    emulator = start_emulator(*fault)
    with varnel.Load(emulator.resource, timeout=300) as load:
        with pytest.raises(varnel.VarnelIOError) as info:
            call(load)
    assert f"[{function} on {emulator.resource}" in str(info.value) and expect in str(info.value)


def test_a_reply_cut_to_the_buffer_is_a_warning_naming_the_read(start_emulator):
    emulator = start_emulator("--fail-long-reply", "5000")
    with varnel.Load(emulator.resource) as load:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert len(load.serial_number) == 4095
    assert len(caught) == 1
    text = str(caught[0].message)
    assert "may have been cut" in text and f"[Varnel_GetAttributeViString on {emulator.resource}]" in text


def test_assignment_does_what_each_property_setter_does(load, monkeypatch):
    # Assignment takes a short way to the library; it must pass what the
    # generated property's setter passes, for every setting.
    from varnel import _load
    seen = []
    monkeypatch.setattr(varnel.Load, "_set", lambda self, *args: seen.append(args))
    for name, (attribute, vtype, enum, c_attribute) in _load._SETTING_OF.items():
        assert c_attribute.value == attribute
        seen.clear()
        getattr(varnel.Load, name).fset(load, "x")
        assert seen == [(attribute, vtype, "x", enum)] or seen == [(attribute, vtype, "x")] and enum is None, name
    assert set(_load._SETTING_OF) == set(_load._SETTINGS)
