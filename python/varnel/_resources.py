"""Finding instruments: the resources the driver's VISA library lists
(viFindRsrc: its alias file, the VXI-11 instruments that answer its
broadcast, the serial ports), each with its reply to *IDN?."""
from __future__ import annotations

import ctypes
import os
from typing import List, NamedTuple, Optional

from ._library import VISA_NAMES, LibraryNotFoundError, library

VI_ATTR_TERMCHAR = 0x3FFF0018
VI_ATTR_TMO_VALUE = 0x3FFF001A
VI_ATTR_TERMCHAR_EN = 0x3FFF0038
VI_FIND_BUFLEN = 256
VI_ERROR_RSRC_NFOUND = 0xBFFF0011 - (1 << 32)
READ_SIZE = 1024


class Resource(NamedTuple):
    """A resource found: its name, and its *IDN? reply (None when it did not
    open or did not answer in time)."""
    name: str
    identity: Optional[str]


def _visa() -> ctypes.CDLL:
    """The VISA library the driver uses, already in the process once the
    driver is loaded; its functions typed for the calls below."""
    library()
    for name in VISA_NAMES:
        try:
            visa = ctypes.CDLL(name, mode=os.RTLD_NOLOAD | os.RTLD_LOCAL)
            visa.viFindRsrc
        except (OSError, AttributeError):
            continue
        u32, p32 = ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32)
        for function, args in (
                (visa.viOpenDefaultRM, (p32,)),
                (visa.viFindRsrc, (u32, ctypes.c_char_p, p32, p32, ctypes.c_char_p)),
                (visa.viFindNext, (u32, ctypes.c_char_p)),
                (visa.viOpen, (u32, ctypes.c_char_p, u32, u32, p32)),
                (visa.viSetAttribute, (u32, u32, ctypes.c_size_t)),
                (visa.viWrite, (u32, ctypes.c_char_p, u32, p32)),
                (visa.viRead, (u32, ctypes.c_char_p, u32, p32)),
                (visa.viClose, (u32,))):
            function.argtypes = args
            function.restype = ctypes.c_int32
        return visa
    raise LibraryNotFoundError("the driver's VISA library is not loaded in this process")


def _identity(visa: ctypes.CDLL, rm: int, name: str, timeout: int) -> Optional[str]:
    """The resource's *IDN? reply, each step bounded by timeout ms."""
    vi = ctypes.c_uint32(0)
    if visa.viOpen(rm, name.encode(), 0, timeout, ctypes.byref(vi)) < 0:
        return None
    try:
        visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout)
        if name.upper().endswith("::SOCKET"):
            # A socket has no END: the line feed ends the reply.
            visa.viSetAttribute(vi, VI_ATTR_TERMCHAR, 10)
            visa.viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 1)
        count = ctypes.c_uint32(0)
        if visa.viWrite(vi, b"*IDN?\n", 6, ctypes.byref(count)) < 0:
            return None
        buffer = ctypes.create_string_buffer(READ_SIZE)
        if visa.viRead(vi, buffer, READ_SIZE, ctypes.byref(count)) < 0:
            return None
        return buffer.raw[:count.value].decode("latin-1").strip()
    finally:
        visa.viClose(vi)


def list_resources(expression: str = "?*", timeout: int = 1000) -> List[Resource]:
    """The resources that match the VISA expression (all of them by default;
    "?*::INSTR" for the VXI-11 instruments and serial ports), each asked for
    its identity: opening it, sending *IDN? and reading the reply are each
    bounded by timeout milliseconds. The network search lasts as long as the
    alias file's find-timeout option says (1000 ms by default)."""
    if not isinstance(timeout, int) or timeout < 0:
        raise ValueError("timeout needs a number of milliseconds, 0 or more")
    visa = _visa()
    rm = ctypes.c_uint32(0)
    status = visa.viOpenDefaultRM(ctypes.byref(rm))
    if status < 0:
        raise OSError(f"the VISA library opened no resource manager (status {status})")
    try:
        found = ctypes.c_uint32(0)
        count = ctypes.c_uint32(0)
        desc = ctypes.create_string_buffer(VI_FIND_BUFLEN)
        status = visa.viFindRsrc(rm, expression.encode(), ctypes.byref(found), ctypes.byref(count), desc)
        if status < 0:
            if status != VI_ERROR_RSRC_NFOUND:
                raise ValueError(f"not a VISA find expression: {expression!r}")
            return []
        names = [desc.value.decode("latin-1")]
        for _ in range(1, count.value):
            if visa.viFindNext(found, desc) < 0:
                break
            names.append(desc.value.decode("latin-1"))
        return [Resource(name, _identity(visa, rm.value, name, timeout)) for name in names]
    finally:
        visa.viClose(rm)
