"""The varnel command: help, info, measure, set and a scripted shell, in
simulation and against the emulator."""
import os
import re

import pytest

from conftest import CHECKOUT, run_python


def varnel_command(*args, stdin=None):
    return run_python("-m", "varnel", *args, stdin=stdin)


@pytest.mark.parametrize("args, words", [
    ((), ("info", "measure", "set", "shell", "list", "--simulate", "RESOURCE", "examples")),
    (("list",), ("EXPRESSION", "--timeout", "*IDN?")),
    (("set",), ("constant_current", "load_enabled", "current_range", "--options")),
    (("measure",), ("--every", "--count", "--simulate", "--options")),
])
def test_help(args, words):
    result = varnel_command(*args, "--help")
    assert result.returncode == 0, result.stderr
    for word in words:
        assert word in result.stdout


def test_info_and_measure_in_simulation():
    result = varnel_command("info", "--simulate", "--model", "QVX M4")
    assert result.returncode == 0, result.stderr
    assert re.search(r"^instrument +Pellucor QVX M4$", result.stdout, re.M)
    assert re.search(r"^models +QVX M1,QVX M2,QVX M3,QVX M4$", result.stdout, re.M)
    assert re.search(r"^simulated +yes$", result.stdout, re.M)
    result = varnel_command("measure", "--simulate", "--options", "Cache=0")
    assert result.returncode == 0, result.stderr
    assert re.findall(r"^(voltage|current|power) +0 [VAW]$", result.stdout, re.M) == ["voltage", "current", "power"]


def test_against_the_emulator(emulator):
    result = varnel_command("info", emulator.resource)
    assert result.returncode == 0, result.stderr
    assert re.search(r"^instrument +Pellucor QVX M1$", result.stdout, re.M)
    assert re.search(r"^firmware +1\.05$", result.stdout, re.M)
    assert re.search(r"^driver +Varnel 1\.0\.1\.0, ", result.stdout, re.M)
    for args in (("constant_current", "2"), ("load_enabled", "on"), ("current_range", "high")):
        result = varnel_command("set", emulator.resource, *args)
        assert result.returncode == 0, result.stderr
    assert result.stdout == "current_range = HIGH\n"
    result = varnel_command("measure", emulator.resource)
    readings = dict(re.findall(r"^(\w+) +(\S+) [VAW]$", result.stdout, re.M))
    assert float(readings["current"]) == pytest.approx(2, rel=1e-3)
    assert float(readings["voltage"]) == pytest.approx(11.5, rel=1e-3)
    result = varnel_command("measure", emulator.resource, "--every", "0.02", "--count", "3")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].split() == ["time_s", "voltage_V", "current_A", "power_W"]
    rows = [[float(x) for x in line.split()] for line in lines[1:]]
    assert len(rows) == 3 and rows[2][0] >= 0.04 and all(r[2] == pytest.approx(2, rel=1e-3) for r in rows)
    # A scripted shell: commands, queries with and without '?', the end.
    result = varnel_command("shell", emulator.resource,
                            stdin="*IDN?\nCC 1.5\n\nMC 0\n*CLS\nV\n*ESR?\n:quit\nCC 9\n")
    transcript = emulator.stop()
    out = result.stdout.splitlines()
    assert out[0] == "QVX M1 LOAD 1.05" and float(out[1]) == pytest.approx(1.5, rel=1e-3)
    assert out[2:] == ["1.05", "0"]
    assert result.returncode == 0, result.stderr
    for line in ("< CC 2", "< SW 1", "< RC 1", "< CC 1.5", "< *CLS"):
        assert line in transcript, line
    assert "< CC 9" not in transcript  # after :quit


@pytest.mark.parametrize("args, code, message", [
    (("set", "--simulate", "constant_current", "abc"), 2, "constant_current takes a number, not 'abc'"),
    (("set", "--simulate", "serial_number", "x"), 2, "serial_number is not a write-only setting"),
    (("set", "--simulate", "bogus", "1"), 2, "no attribute 'bogus'"),
    (("set", "--simulate", "noise_filter", "7"), 2, "noise_filter takes one of THRU50_HZ (1)"),
    (("info",), 2, "RESOURCE is needed unless --simulate is given"),
    (("info", "--simulate", "--options", "Bogus=1"), 1,
     "IVI_ERROR_BAD_OPTION_NAME: The 'bogus' name in the option string is unknown."),
    (("measure", "--simulate", "--every", "0"), 2, "--every needs a positive number"),
])
def test_bad_use_is_reported(args, code, message):
    result = varnel_command(*args)
    assert result.returncode == code
    assert message in result.stderr
    assert "Traceback" not in result.stderr


def test_shell_reports_errors_with_their_texts_in_simulation():
    result = varnel_command("shell", "--simulate", stdin="*IDN?\n")
    assert result.returncode == 1
    assert "error: VARNEL_ERROR_IO_GENERAL: I/O error.  Direct I/O operations are not available" in result.stderr


def test_plot_example_writes_a_png(tmp_path):
    out = tmp_path / "sweep.png"
    result = run_python(os.path.join(CHECKOUT, "examples", "sweep_plot.py"), "--out", str(out), timeout=120)
    assert result.returncode == 0, result.stderr
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 10000
    rows = re.findall(r"^ *(\d+) +([\d.]+) A +([\d.]+) V", result.stdout, re.M)
    assert rows and float(rows[-1][2]) < 6 <= float(rows[-2][2])
    assert f"wrote {out}" in result.stdout


@pytest.mark.parametrize("text, resource", [
    ("192.0.2.5", "TCPIP::192.0.2.5::5025::SOCKET"),
    ("127.0.0.1:40123", "TCPIP::127.0.0.1::40123::SOCKET"),
    ("::1", "TCPIP::[::1]::5025::SOCKET"),
    ("[::1]:4000", "TCPIP::[::1]::4000::SOCKET"),
    ("localhost", "TCPIP::localhost::5025::SOCKET"),
    ("qvx.lab.example", "TCPIP::qvx.lab.example::5025::SOCKET"),
    ("Bench", "Bench"),                      # a logical name of the store
    ("TCPIP::192.0.2.5::5025::SOCKET", "TCPIP::192.0.2.5::5025::SOCKET"),
    ("GPIB0::1::INSTR", "GPIB0::1::INSTR"),
])
def test_bare_hosts_mean_the_socket_port(text, resource):
    from varnel._cli import resource_name
    assert resource_name(text) == resource


def test_help_tells_the_new_options_and_where_the_emulator_is():
    result = varnel_command("--help")
    assert "TCPIP::<host>::5025::SOCKET" in result.stdout and "varnel-emulator --port 0" in result.stdout
    result = varnel_command("measure", "--help")
    for word in ("--timeout", "--trace", "--check", "--csv", "--plot"):
        assert word in result.stdout


def test_csv_plot_info_timeout_and_trace(emulator, tmp_path):
    address = f"127.0.0.1:{emulator.port}"
    trace = tmp_path / "io.log"
    result = varnel_command("info", address, "--timeout", "300", "--trace", str(trace))
    assert result.returncode == 0, result.stderr
    for row in (r"serial +QVX0012345", r"firmware +1\.05", r"host name +qvx-m1-qvx0012345",
                r"IP address +127\.0\.0\.1", r"MAC address +([0-9a-f]{2}:){5}[0-9a-f]{2}"):
        assert re.search(f"^{row}$", result.stdout, re.M), row
    assert "viOpen rsrc=TCPIP::127.0.0.1::" in trace.read_text()
    table, picture = tmp_path / "log.csv", tmp_path / "log.png"
    result = varnel_command("measure", address, "--every", "0.02", "--count", "3", "--csv", str(table),
                            "--plot", str(picture))
    assert result.returncode == 0, result.stderr
    lines = table.read_text().splitlines()
    assert lines[0] == "time,elapsed_s,voltage_V,current_A,power_W" and len(lines) == 4
    for line in lines[1:]:
        stamp, elapsed, *readings = line.split(",")
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00", stamp)
        assert float(elapsed) >= 0 and float(readings[0]) == pytest.approx(12, rel=1e-2)
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    result = varnel_command("measure", address, "--csv")
    assert result.stdout.splitlines()[0] == "time,elapsed_s,voltage_V,current_A,power_W"
    assert len(result.stdout.splitlines()) == 2


def test_check_reports_rejected_lines(emulator):
    address = f"127.0.0.1:{emulator.port}"
    result = varnel_command("shell", address, "--check", "--timeout", "300",
                            stdin="CC 100\nCC 2\nFOO 1\nMV\nBOGUS?\n")
    assert result.returncode == 1
    assert "rejected: 'CC 100': execution error (event status 16)" in result.stderr
    assert "rejected: 'FOO 1': command error (event status 32)" in result.stderr
    assert "'CC 2'" not in result.stderr
    assert "no reply within the time-out of 300 ms" in result.stderr
    assert "hint: the load gave no reply to 'BOGUS?': it does not answer that line" in result.stderr
    result = varnel_command("set", address, "constant_current", "100", "--check")
    assert result.returncode == 1 and "execution error (event status bits 0x10) after the line 'CC 100'" in result.stderr


@pytest.mark.parametrize("fault, args, function, code", [
    (("--fail-no-reply", "MV"), ("measure", "--timeout", "300"), "Varnel_MeasureVoltage", 1),
    (("--fail-close-after", "2"), ("measure",), "Varnel_MeasureCurrent", 1),
    (("--fail-long-reply", "5000"), ("info",), "Varnel_GetAttributeViString", 0),  # a warning: text cut
])
def test_emulator_faults_name_operation_and_resource(start_emulator, fault, args, function, code):
    emulator = start_emulator(*fault)
    result = varnel_command(args[0], emulator.resource, *args[1:])
    assert result.returncode == code
    assert f"[{function} on {emulator.resource}" in result.stderr and "Traceback" not in result.stderr


def test_failed_connection_says_why():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    result = varnel_command("info", f"127.0.0.1:{port}")
    assert result.returncode == 1
    assert f"Varnel_InitWithOptions on TCPIP::127.0.0.1::{port}::SOCKET: connection refused" in result.stderr
