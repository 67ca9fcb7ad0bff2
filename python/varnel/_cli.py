"""The varnel command: identity, readings, settings and an interactive shell
for one load, through the driver."""
from __future__ import annotations

import argparse
import csv
import datetime
import ipaddress
import os
import re
import shutil
import sys
import time
import warnings
from typing import IO, Iterator, List, Optional, Tuple

from . import _lowlevel as L
from ._attributes import PROPERTY_NAMES
from ._errors import VI_ERROR_TMO, VarnelError, VarnelWarning
from ._library import LibraryNotFoundError, candidates
from ._load import Load
from ._resources import list_resources

# Instrument commands that answer without a question mark in their word.
QUERY_WORDS = {"MV", "MD", "MCFR", "MC", "BMC", "MW", "BMW", "MN", "MR", "MP", "QUES", "V", "CALSRALG",
               "SWCRESSTP", "SWPRESSTP", "SWRRESSTP", "SWCRES", "SWPRES", "SWRRES", "SWCTRES", "SWPTRES"}
SIMULATED_RESOURCE = "SIMULATED"
HISTORY_FILE = os.path.join(os.path.expanduser("~"), ".varnel_history")
SOCKET_PORT = 5025
ERROR_BITS = ((0x20, "command error"), (0x10, "execution error"), (0x08, "device-dependent error"),
              (0x04, "query error"))


def emulator_path() -> Optional[str]:
    """The emulator program: on PATH, beside the installed driver, or in the
    build tree of a checkout; None when there is none."""
    found = shutil.which("varnel-emulator")
    if found:
        return found
    for what, library in candidates():
        if what == "the installed driver":
            place = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(library))), "bin",
                                 "varnel-emulator")
        elif what == "the build tree":
            place = os.path.join(os.path.dirname(os.path.dirname(library)), "bin", "varnel-emulator")
        else:
            continue
        if os.access(place, os.X_OK):
            return place
    return None


def description() -> str:
    emulator = emulator_path()
    if emulator:
        where = f"start the emulator, which prints the port it listens on:\n  {emulator} --port 0"
    else:
        where = ("start the emulator, which this machine lacks: the varnel package installs it as\n"
                 "/usr/bin/varnel-emulator, and scripts/test 64 builds build/64/bin/varnel-emulator.")
    return f"""\
Talk to a QVX electronic load through the Varnel driver.

RESOURCE is the load's VISA resource, e.g. TCPIP::192.0.2.5::5025::SOCKET,
or a logical name of the IVI configuration store. A bare IP address, or a
host name with a dot or 'localhost', means TCPIP::<host>::{SOCKET_PORT}::SOCKET;
HOST:PORT chooses another port (127.0.0.1:40123). With --simulate no load
is needed and RESOURCE may be left out. Every command but list takes --simulate,
--options, --model, --no-id-query, --reset, --timeout, --trace and --check.

To try it without a load, {where}"""


def resource_name(text: str) -> str:
    """A bare host or address (HOST, HOST:PORT, [IPv6]:PORT) as the load's
    socket resource; anything else (a VISA resource, a logical name) as it is."""
    bare, port = text.strip(), SOCKET_PORT
    match = re.fullmatch(r"(\[[^\]]+\]|[^:\[\]]+):(\d+)", bare)
    if match:
        bare, port = match.group(1), int(match.group(2))
    if bare.startswith("[") and bare.endswith("]"):
        bare = bare[1:-1]
    try:
        ipaddress.ip_address(bare)
    except ValueError:
        if bare != "localhost" and not re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", bare):
            return text
    shown = f"[{bare}]" if ":" in bare else bare
    return f"TCPIP::{shown}::{port}::SOCKET"


EXAMPLES = """\
examples:
  varnel info 192.0.2.5                      # TCPIP::192.0.2.5::5025::SOCKET
  varnel measure 192.0.2.5 --every 0.5 --count 20
  varnel measure 192.0.2.5 --every 1 --count 60 --csv log.csv --plot log.png
  varnel set 192.0.2.5 constant_current 2.5 --check
  varnel set TCPIP::192.0.2.5::5025::SOCKET load_enabled on
  varnel shell 192.0.2.5 --check --trace io.log
  varnel info --simulate --model M3
  varnel list                                # the instruments found, with their identity
  varnel list "?*::INSTR" --timeout 500

'varnel COMMAND --help' tells more about each command."""


class UsageError(Exception):
    """A bad command line: reported with exit status 2, no session opened."""


def settings() -> List[str]:
    """The property names of the write-only settings, for `set`."""
    return sorted(PROPERTY_NAMES[a.id] for a in L.ATTRIBUTES.values() if a.access == "W")


def parser() -> argparse.ArgumentParser:
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--simulate", action="store_true", help="run in simulation, without a load")
    common.add_argument("--options", default="", metavar="TEXT",
                        help='driver option string, e.g. "Cache=0, QueryInstrStatus=1"')
    common.add_argument("--model", help='model in simulation, e.g. "QVX M2"')
    common.add_argument("--no-id-query", dest="id_query", action="store_false",
                        help="do not check that the instrument is a QVX load")
    common.add_argument("--reset", action="store_true", help="reset the load when opening the session")
    common.add_argument("--timeout", type=int, metavar="MS",
                        help="I/O time-out in milliseconds once the session is open (default 2000)")
    common.add_argument("--trace", nargs="?", const="-", metavar="FILE",
                        help="write one line per VISA operation to FILE (appended), or to standard error "
                             "without FILE (put a bare --trace after RESOURCE); our VISA library's trace")
    common.add_argument("--check", action="store_true",
                        help="ask the load after each command whether it took it (DriverSetup StatusCheck:On; "
                             "in the shell: \"*ESR?\" after each line that is not a query)")

    top = argparse.ArgumentParser(prog="varnel", description=description(), epilog=EXAMPLES,
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = top.add_subparsers(dest="command", metavar="COMMAND", required=True)

    def command(name: str, help_text: str, epilog: Optional[str] = None) -> argparse.ArgumentParser:
        sub = commands.add_parser(name, parents=[common], help=help_text, description=help_text, epilog=epilog,
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
        sub.add_argument("resource", nargs="?", metavar="RESOURCE", help="VISA resource or logical name")
        return sub

    found = commands.add_parser(
        "list", help="list the instruments the VISA library finds, with their *IDN? reply",
        description="List the resources of the VISA library's alias file, the VXI-11 instruments that answer\n"
                    "its broadcast and the serial ports, each with its reply to *IDN? ('-' when it gives none).",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    found.add_argument("expression", nargs="?", default="?*", metavar="EXPRESSION",
                       help='VISA find expression (default "?*": all; "?*::INSTR": VXI-11 and serial)')
    found.add_argument("--timeout", type=int, default=1000, metavar="MS",
                       help="bound on opening each resource, and on its reply (default 1000)")
    command("info", "show the load's identity, serial number, firmware, host name, IP and MAC address, "
                    "the driver's revision and the supported models")
    measure = command("measure", "read voltage, current and power once, or every SECONDS for COUNT rows")
    measure.add_argument("--every", type=float, metavar="SECONDS", help="read repeatedly, this far apart")
    measure.add_argument("--count", type=int, default=10, metavar="N", help="rows to print with --every (default 10)")
    measure.add_argument("--csv", nargs="?", const="-", metavar="FILE",
                         help="write the rows as CSV (header, then time, elapsed_s, voltage_V, current_A, "
                              "power_W) to FILE, or to standard output without FILE")
    measure.add_argument("--plot", metavar="FILE",
                         help="draw voltage, current and power against time into FILE (PNG, SVG, PDF; "
                              "needs matplotlib, Debian's python3-matplotlib)")
    setting = command("set", "write one setting by its attribute name",
                      "values: numbers for levels (A, W, ohm, V, ms), on/off for switches, and a\n"
                      "defined value's name or number for choices (current_range HIGH).\n\n"
                      "settings:\n" + "\n".join(f"  {name}" for name in settings()))
    setting.add_argument("name", metavar="NAME", help="attribute name, e.g. constant_current or CONSTANT_CURRENT")
    setting.add_argument("value", metavar="VALUE", help="the value")
    command("shell", "an interactive session: each line goes to the load as it is typed",
            "Lines are sent with a line feed; for a query (a word with '?' or one of the\n"
            "load's reading commands such as MV, MC 0, QUES) the reply is printed.\n"
            "Shell commands: :read reads a reply, :help, :quit (or end of input).\n"
            "With --check the shell asks \"*ESR?\" after each line that is not a query and\n"
            "prints the error bits of a line the load rejected.")
    return top


def open_load(args: argparse.Namespace) -> Load:
    resource = args.resource
    if resource is None:
        if not args.simulate:
            raise UsageError("RESOURCE is needed unless --simulate is given")
        resource = SIMULATED_RESOURCE
    if args.timeout is not None and args.timeout < 0:
        raise UsageError("--timeout needs a number of milliseconds, 0 or more")
    # The shell checks lines itself: the driver does not check direct I/O.
    check = args.check and args.command != "shell"
    return Load(resource_name(resource), id_query=args.id_query, reset=args.reset, simulate=args.simulate,
                model=args.model, options=args.options, check_status=check, timeout=args.timeout)


def cmd_info(load: Load, args: argparse.Namespace, out: IO[str]) -> int:
    rows = [
        ("resource", load.io_resource_descriptor),
        ("instrument", f"{load.instrument_manufacturer} {load.instrument_model}"),
        ("serial", load.serial_number),
        ("firmware", load.instrument_firmware_revision),
        ("host name", load.hostname),
        ("IP address", load.ip_address),
        ("MAC address", load.mac_address),
        ("driver", f"{load.specific_driver_prefix} {load.specific_driver_revision}, "
                   f"{load.specific_driver_description}"),
        ("models", load.supported_instrument_models),
        ("simulated", "yes" if load.simulate else "no"),
    ]
    for name, value in rows:
        print(f"{name:<11} {value}", file=out)
    return 0


def check_measure_arguments(args: argparse.Namespace) -> None:
    if args.every is not None and not args.every > 0:
        raise UsageError("--every needs a positive number of seconds")
    if args.count < 1:
        raise UsageError("--count needs at least 1")
    if args.plot:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            raise UsageError("--plot needs matplotlib (Debian: apt install python3-matplotlib)") from None


Row = Tuple[str, float, float, float, float]


def read_rows(load: Load, every: float, count: int) -> Iterator[Row]:
    """count rows of (UTC time, elapsed s, V, A, W), every seconds apart."""
    start = time.monotonic()
    for row in range(count):
        if row:
            time.sleep(max(0.0, start + row * every - time.monotonic()))
        elapsed = time.monotonic() - start
        stamp = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
        yield stamp, elapsed, load.measure_voltage(), load.measure_current(), load.measure_power()


def write_csv(rows: List[Row], target: str, out: IO[str]) -> None:
    handle = out if target == "-" else open(target, "w", newline="", encoding="ascii")
    try:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(["time", "elapsed_s", "voltage_V", "current_A", "power_W"])
        for stamp, elapsed, volts, amps, watts in rows:
            writer.writerow([stamp, f"{elapsed:.3f}", repr(volts), repr(amps), repr(watts)])
    finally:
        if handle is not out:
            handle.close()


def plot_rows(rows: List[Row], target: str, title: str) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    elapsed = [r[1] for r in rows]
    figure, axes = plt.subplots(3, 1, sharex=True, figsize=(7, 6))
    for axis, column, label in zip(axes, (2, 3, 4), ("voltage (V)", "current (A)", "power (W)")):
        axis.plot(elapsed, [r[column] for r in rows], marker="o", markersize=3)
        axis.set_ylabel(label)
        axis.grid(True, alpha=0.3)
    axes[-1].set_xlabel("time since the first reading (s)")
    axes[0].set_title(title)
    figure.tight_layout()
    figure.savefig(target)
    plt.close(figure)


def cmd_measure(load: Load, args: argparse.Namespace, out: IO[str]) -> int:
    if args.csv or args.plot:
        rows = list(read_rows(load, args.every or 0.0, args.count if args.every else 1))
        if args.csv:
            write_csv(rows, args.csv, out)
        if args.plot:
            plot_rows(rows, args.plot, f"{load.instrument_model} on {load.io_resource_descriptor}")
        return 0
    if args.every is None:
        for name, value, unit in (("voltage", load.measure_voltage(), "V"), ("current", load.measure_current(), "A"),
                                  ("power", load.measure_power(), "W")):
            print(f"{name:<8} {value:12.6g} {unit}", file=out)
        return 0
    print(f"{'time_s':>8} {'voltage_V':>12} {'current_A':>12} {'power_W':>12}", file=out)
    start = time.monotonic()
    for row in range(args.count):
        if row:
            time.sleep(max(0.0, start + row * args.every - time.monotonic()))
        elapsed = time.monotonic() - start
        print(f"{elapsed:8.3f} {load.measure_voltage():12.6g} {load.measure_current():12.6g} "
              f"{load.measure_power():12.6g}", file=out, flush=True)
    return 0


def parse_value(name: str, text: str) -> object:
    info = Load.attribute(name)
    if info.access != "W":
        raise UsageError(f"{name} is not a write-only setting (see 'varnel set --help')")
    enum = L.ATTRIBUTE_ENUMS.get(info.name)
    if info.type == "ViBoolean":
        words = {"on": True, "off": False, "true": True, "false": False, "1": True, "0": False}
        if text.lower() not in words:
            raise UsageError(f"{name} takes on or off, not {text!r}")
        return words[text.lower()]
    if enum is not None:
        for member in enum:
            if text.upper() == member.name or text == str(member.value):
                return member
        choices = ", ".join(f"{m.name} ({m.value})" for m in enum)
        raise UsageError(f"{name} takes one of {choices}; not {text!r}")
    try:
        return float(text) if info.type == "ViReal64" else int(text, 0)
    except ValueError:
        raise UsageError(f"{name} takes a number, not {text!r}") from None


def cmd_set(load: Load, args: argparse.Namespace, out: IO[str]) -> int:
    value = parse_value(args.name, args.value)
    load.set_attribute(args.name, value)
    shown = value.name if hasattr(value, "name") else value
    print(f"{PROPERTY_NAMES[Load.attribute(args.name).id]} = {shown}", file=out)
    return 0


def is_query(line: str) -> bool:
    word = line.split()[0].upper() if line.split() else ""
    return "?" in word or word in QUERY_WORDS


def error_bits(value: int) -> str:
    return ", ".join(name for bit, name in ERROR_BITS if value & bit)


def check_line(load: Load, line: str) -> Optional[str]:
    """After a line that is not a query: the load's verdict on it from
    "*ESR?", a message when it rejected the line, None when it took it."""
    reply = load.raw.query("*ESR?")
    try:
        value = int(reply.strip())
    except ValueError:
        return f"unexpected reply to \"*ESR?\": {reply!r}"
    if value & 0x3C:
        return f"rejected: {line!r}: {error_bits(value)} (event status {value})"
    return None


def cmd_shell(load: Load, args: argparse.Namespace, out: IO[str]) -> int:
    interactive = sys.stdin.isatty()
    readline = None
    if interactive:
        try:
            import readline  # noqa: F401 - gives input() editing and history
            try:
                readline.read_history_file(HISTORY_FILE)
            except OSError:
                pass
        except ImportError:
            readline = None
        print(f"varnel shell on {load.io_resource_descriptor}; :help for help, :quit or Ctrl-D to leave",
              file=out)
    failures = 0
    try:
        while True:
            try:
                line = input("varnel> " if interactive else "")
            except EOFError:
                break
            except KeyboardInterrupt:
                print(file=out)
                continue
            line = line.strip()
            if not line:
                continue
            if line in (":quit", ":exit", ":q"):
                break
            try:
                if line == ":help":
                    print("Lines go to the load with a line feed; a query's reply is printed.\n"
                          ":read reads a reply, :quit leaves.", file=out)
                elif line == ":read":
                    print(load.raw.read().decode("latin-1").rstrip("\r\n"), file=out)
                elif is_query(line):
                    print(load.raw.query(line), file=out)
                else:
                    load.raw.write(line + "\n")
                    verdict = check_line(load, line) if args.check else None
                    if verdict:
                        failures += 1
                        print(verdict, file=sys.stderr)
            except VarnelError as e:
                failures += 1
                print(f"error: {e}", file=sys.stderr)
                if e.code == VI_ERROR_TMO and is_query(line):
                    print(f"hint: the load gave no reply to {line!r}: it does not answer that line "
                          f"(not a query it knows, or a word it ignores); :read reads a late reply",
                          file=sys.stderr)
            out.flush()
    finally:
        if readline is not None:
            try:
                readline.write_history_file(HISTORY_FILE)
            except OSError:
                pass
    return 1 if failures else 0


def cmd_list(args: argparse.Namespace, out: IO[str]) -> int:
    if args.timeout < 0:
        raise UsageError("--timeout needs a number of milliseconds, 0 or more")
    resources = list_resources(args.expression, args.timeout)
    if not resources:
        print("varnel: no resources found", file=sys.stderr)
        return 1
    width = max(len(r.name) for r in resources)
    for r in resources:
        print(f"{r.name:<{width}}  {r.identity if r.identity else '-'}", file=out)
    return 0


COMMANDS = {"info": cmd_info, "measure": cmd_measure, "set": cmd_set, "shell": cmd_shell}


def main(argv: Optional[List[str]] = None) -> int:
    args = parser().parse_args(argv)
    out = sys.stdout
    # The driver's warnings as the command's own lines, each one shown.
    warnings.simplefilter("always", VarnelWarning)
    warnings.showwarning = lambda message, *rest, **named: print(f"varnel: warning: {message}", file=sys.stderr)
    if getattr(args, "trace", None) is not None:
        # Our VISA library reads this when it is loaded, which is when the
        # first session opens, below.
        os.environ["VARNEL_VISA_TRACE"] = args.trace
    try:
        if args.command == "list":
            return cmd_list(args, out)
        if args.command == "set":
            parse_value(args.name, args.value)  # a bad name or value opens no session
        if args.command == "measure":
            check_measure_arguments(args)
        with open_load(args) as load:
            return COMMANDS[args.command](load, args, out)
    except VarnelError as e:
        print(f"varnel: error: {e}", file=sys.stderr)
        return 1
    except (UsageError, ValueError, TypeError) as e:
        print(f"varnel: error: {e}", file=sys.stderr)
        return 2
    except NotImplementedError as e:
        print(f"varnel: error: {e}", file=sys.stderr)
        return 1
    except LibraryNotFoundError as e:
        print(f"varnel: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
