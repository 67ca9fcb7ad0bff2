"""Why a connection to a load failed, where the driver records no reason (a
VISA failure while opening the session or asking its identity): the host
and port of the resource, the system's reason for a failed connection, the
time-out, and the reply of an instrument that is not a QVX load."""
from __future__ import annotations

import errno
import re
import socket
from typing import Optional, Tuple

from ._errors import VI_ERROR_INV_FMT, VI_ERROR_IO, VI_ERROR_TMO

__all__ = ["socket_address", "explain_failed_open", "DEFAULT_TIMEOUT_MS"]

DEFAULT_TIMEOUT_MS = 2000   # the VISA session's time-out while the driver opens it
PROBE_TIMEOUT_S = 2.0       # at most this long for each step of the diagnosis

_SOCKET = re.compile(r"^TCPIP\d*::(\[[^\]]+\]|[^:]+)::(\d+)::SOCKET$", re.IGNORECASE)
_INSTR = re.compile(r"^TCPIP\d*::(\[[^\]]+\]|[^:]+)(?:::([^:]+))?(?:::INSTR)?$", re.IGNORECASE)

_REASONS = {errno.ECONNREFUSED: "connection refused", errno.EHOSTUNREACH: "no route to host",
            errno.ENETUNREACH: "network unreachable", errno.ETIMEDOUT: "no answer (timed out)"}


def socket_address(resource: str) -> Optional[Tuple[str, int]]:
    """(host, port) of a TCPIP resource: its SOCKET port, 4880 for HiSLIP,
    111 (the port mapper) for VXI-11; None for any other resource."""
    match = _SOCKET.match(resource.strip())
    if match:
        return match.group(1).strip("[]"), int(match.group(2))
    match = _INSTR.match(resource.strip())
    if match and resource.strip().upper().startswith("TCPIP"):
        device = (match.group(2) or "").lower()
        return match.group(1).strip("[]"), 4880 if device.startswith("hislip") else 111
    return None


def _connect(host: str, port: int) -> Tuple[Optional[socket.socket], str]:
    try:
        addresses = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
    except socket.gaierror as e:
        return None, f"host name {host!r} not found ({e.strerror})"
    reason = ""
    for family, kind, proto, _, address in addresses:
        sock = socket.socket(family, kind, proto)
        sock.settimeout(PROBE_TIMEOUT_S)
        try:
            sock.connect(address)
            return sock, ""
        except socket.timeout:
            reason = f"no answer from {host} port {port} within {PROBE_TIMEOUT_S:g} s"
        except OSError as e:
            reason = f"{_REASONS.get(e.errno, e.strerror or str(e))} ({host} port {port})"
        sock.close()
    return None, reason or f"no address for {host!r}"


def _identity_reply(sock: socket.socket) -> Optional[str]:
    """The first line the instrument answers to "*IDN?", None when none comes in time."""
    sock.sendall(b"*IDN?\n")
    data = b""
    while b"\n" not in data and len(data) < 4096:
        try:
            chunk = sock.recv(4096)
        except (socket.timeout, OSError):
            return None
        if not chunk:
            break
        data += chunk
    return data.split(b"\n", 1)[0].decode("latin-1").rstrip("\r") if data else None


def explain_failed_open(resource: str, status: int) -> str:
    """A sentence on why opening resource failed with the VISA status, found
    by connecting again from Python; the empty text for a resource that is
    not a TCPIP address (a logical name, another bus)."""
    address = socket_address(resource)
    if address is None:
        return ""
    host, port = address
    sock, reason = _connect(host, port)
    if sock is None:
        return reason
    with sock:
        if status == VI_ERROR_TMO:
            return (f"{host} port {port} accepts connections, but the instrument did not answer "
                    f"\"*IDN?\" within the time-out of {DEFAULT_TIMEOUT_MS} ms")
        if status in (VI_ERROR_IO, VI_ERROR_INV_FMT):
            reply = _identity_reply(sock)
            if reply is None:
                return f"{host} port {port} gave no reply to \"*IDN?\" now"
            return f"the instrument at {host} port {port} answered \"*IDN?\" with {reply!r}: not a QVX load"
        return f"{host} port {port} accepts connections now"
