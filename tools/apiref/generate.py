#!/usr/bin/python3
"""Writes the driver's API reference from its sources, so that it cannot drift
from the code:

  include/Varnel.h         functions, parameters, families, attribute macros,
                           units, access, defined values, status codes
  driver/Attributes.def    the command and the simulated value of each attribute
  driver/ValueMaps.def     the command token of each defined value
  driver/*Exports.cpp      the command each function sends, or the attribute
                           a named getter or setter goes through
  inc/ivic/StatusMessages.cpp  the text of each status code
  driver/Reference.txt     what the code cannot say

    generate.py --source DIR --html DIR --man DIR [--version V] [--man1 NAME=COMMAND ...]

HTML: index.html (every function, attribute and status code, with a search
box that runs in the browser), one page per family of functions,
attributes.html and status.html. Manual pages: one man 3 page per function
and Varnel.3 (attributes, defined values, status codes); with --man1 a man 1
page per program from the text of its --help and its commands' --help."""
from __future__ import annotations

import argparse
import fnmatch
import html
import json
import os
import re
import subprocess
import sys
from typing import Dict, List, NamedTuple, Optional, Tuple

COPYRIGHT = (
    "Content from the IVI specifications reproduced with permission from the IVI Foundation.",
    "The IVI Foundation and its member companies make no warranty of any kind with regard to this material, "
    "including, but not limited to, the implied warranties of merchantability and fitness for a particular "
    "purpose. The IVI Foundation and its member companies shall not be liable for errors contained herein or "
    "for incidental or consequential damages in connection with the furnishing, performance, or use of this "
    "material.",
)

VISA_STATUS = "VISA status codes of failed instrument I/O (VI_ERROR_TMO and the like), passed through unchanged"
STATUS_CHECK = ("IVI_ERROR_INSTRUMENT_STATUS only with StatusCheck:On in DriverSetup, when the load "
                "reports an error bit after the command")

# Example values of the parameters the command examples are filled from.
EXAMPLES = {"StartLevel": 0.0, "StopLevel": 10.0, "DwellTime": 100.0, "VoltageThreshold": 1.0, "StepCount": 11,
            "Step": 5, "Level": 1.5, "Time": 250.0, "RepeatCount": 1, "Mode": 0, "PauseTime": 0,
            "FineStep": 0.5, "LowLimit": 1.0, "HighLimit": 9.0}


# What a parameter of this name is, wherever it appears.
GENERIC_PARAMS = {
    "BufferSize": "the size of Val in characters, terminator included; the text is cut to fit",
    "RepCapIdentifier": "ignored (the driver has no repeated capabilities); VI_NULL or any text",
    "AttributeID": "a VARNEL_ATTR_ identifier of the attribute table, of the function's type",
    "ResourceName": "a logical name or driver session name of the configuration store, or a VISA resource "
                    "such as TCPIP0::192.168.1.20::5025::SOCKET",
    "IdQuery": "VI_TRUE: refuse a load whose model is not one of QVX M1 to QVX M4",
    "Reset": "VI_TRUE: reset the load (Varnel_reset) once the session is open",
    "OptionString": "comma-separated Name=Value: RangeCheck, QueryInstrStatus, Cache, Simulate, "
                    "RecordCoercions, InterchangeCheck (1/0 or True/False), then DriverSetup=Model:QVX M2;"
                    "StatusCheck:On (each entry optional); empty or VI_NULL for none",
}


class Parameter(NamedTuple):
    ctype: str
    name: str
    output: bool


class Function(NamedTuple):
    name: str
    family: str
    summary: str
    params: List[Parameter]
    prototype: str


class Attribute(NamedTuple):
    macro: str
    ident: int
    vtype: str
    access: str
    unit: str
    group: str


def slug(text: str) -> str:
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


# ---------------------------------------------------------------- the header

def parse_header(text: str):
    functions: List[Function] = []
    attributes: List[Attribute] = []
    defined: List[Tuple[str, int, str]] = []   # macro, value, the comment naming its users
    statuses: List[Tuple[str, int]] = []
    family = ""
    group = ""
    users = ""
    comment = ""
    bases = {"IVI_INHERENT_ATTR_BASE": 1050000, "IVI_SPECIFIC_ATTR_BASE": 1150000}
    for block in re.finditer(r"/\*(.*?)\*/|(ViStatus _VI_FUNC (\w+)\((.*?)\);)|(#define (\w+)[ \t]+([^\n]*))",
                             text, re.S):
        if block.group(1) is not None:
            body = " ".join(block.group(1).split())
            fam = re.fullmatch(r"---- (.+?) (?:\(.*\) )?----", body)
            if fam:
                family = fam.group(1)
            elif "\n" not in block.group(1).strip() and not body.startswith("-"):
                comment = body
                group = body
                users = body
            else:
                comment = body
            continue
        if block.group(2):
            params = []
            for raw in block.group(4).split(","):
                raw = " ".join(raw.split())
                m = re.fullmatch(r"(\w+)(\*?) ?(\w+)(\[\d*\])?", raw)
                if not m:
                    raise SystemExit(f"cannot read parameter {raw!r} of {block.group(3)}")
                out = bool(m.group(2)) or (bool(m.group(4)) and m.group(1) in ("ViChar", "ViByte"))
                params.append(Parameter(m.group(1) + m.group(2) + (m.group(4) or ""), m.group(3), out))
            proto = "ViStatus " + block.group(3) + "(" + ", ".join(
                (p.ctype.split("[")[0] + " " + p.name + ("[]" if "[" in p.ctype else "")) for p in params) + ");"
            functions.append(Function(block.group(3), family, comment, params, proto))
            continue
        name, value = block.group(6), block.group(7)
        tail = re.search(r"/\*\s*(.*?)\s*\*/", value)
        m = re.match(r"\((IVI_\w+_ATTR_BASE) \+ (\d+)\)", value)
        if name.startswith("VARNEL_ATTR_") and m:
            kind = tail.group(1).split(",")[0].split() if tail else ["", ""]
            unit = tail.group(1).split(",", 1)[1].strip() if tail and "," in tail.group(1) else ""
            attributes.append(Attribute(name, bases[m.group(1)] + int(m.group(2)), kind[0], kind[1], unit, group))
        elif name.startswith("VARNEL_VAL_"):
            defined.append((name, int(value.split()[0]), users))
        elif re.match(r"\(\(ViStatus\)0x", value):
            statuses.append((name, int(value.split(")")[1].rstrip(")"), 16)))
    return functions, attributes, defined, statuses


# ------------------------------------------------------------ driver tables

def parse_value_maps(text: str) -> Dict[str, List[Tuple[str, str]]]:
    maps: Dict[str, List[Tuple[str, str]]] = {}
    for m in re.finditer(r"^VARNEL_VALUE_MAP_ENTRY\((\w+), (\w+), \"([^\"]*)", text, re.M):
        maps.setdefault(m.group(1), []).append((m.group(2), m.group(3).split(",")[0]))
    return maps


class AttributeRow(NamedTuple):
    kind: str
    args: List[str]


def parse_attribute_rows(text: str) -> Dict[str, AttributeRow]:
    rows = {}
    for m in re.finditer(r"^([A-Z_0-9]+)\((VARNEL_ATTR_\w+)(.*)\)\s*$", text, re.M):
        args = [a.strip() for a in re.findall(r'"(?:[^"\\]|\\.)*"|[^,]+', m.group(3)) if a.strip()]
        rows[m.group(2)] = AttributeRow(m.group(1), args)
    return rows


class Code(NamedTuple):
    kind: str                # send, real, range, text, set, get, other
    format: str = ""
    map: str = ""
    attribute: str = ""


def parse_exports(directory: str) -> Dict[str, Code]:
    codes = {}
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".cpp"):
            continue
        text = open(os.path.join(directory, name), encoding="utf-8").read()
        parts = re.split(r"VARNEL_API ViStatus (Varnel_\w+)\(", text)
        for function, body in zip(parts[1::2], parts[2::2]):
            fmt = re.search(r'"((?:[^"\\]|\\.)*\\n)"', body)
            attr = re.search(r"(SetAttribute<\w+>|GetInt32|GetAttributeString)\(Vi, (?:nullptr, )?(VARNEL_ATTR_\w+)", body)
            helper = re.search(r"\b(SendCommand|QueryRealInRange|QueryReal|QueryText)\(", body)
            if helper and fmt:
                kind = {"SendCommand": "send", "QueryReal": "real", "QueryRealInRange": "range",
                        "QueryText": "text"}[helper.group(1)]
                vmap = re.search(r"ValueMap::(\w+)", body)
                codes[function] = Code(kind, fmt.group(1)[:-2], vmap.group(1) if vmap else "")
            elif attr:
                codes[function] = Code("set" if attr.group(1).startswith("Set") else "get",
                                       attribute=attr.group(2))
            else:
                codes[function] = Code("other")
    return codes


def parse_status_texts(text: str) -> Dict[str, str]:
    texts = {}
    for m in re.finditer(r"\{(\w+),\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)\}", text):
        texts[m.group(1)] = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))).replace('\\"', '"')
    return texts


def parse_notes(text: str) -> Dict[str, Dict[str, str]]:
    notes: Dict[str, Dict[str, str]] = {}
    current: Optional[Dict[str, str]] = None
    key = ""
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        m = re.fullmatch(r"\[([\w*]+)\]", line.strip())
        if m:
            current = notes.setdefault(m.group(1), {})
            continue
        if line[0] in " \t" and current is not None and key:
            current[key] += " " + line.strip()
            continue
        k, _, v = line.partition(":")
        if current is None or not (k in ("does", "command", "simulation", "status") or k.startswith("param ")):
            raise SystemExit(f"Reference.txt: cannot read {line!r}")
        key = k
        current[key] = v.strip()
    return notes


# ----------------------------------------------------------------- contents

def fill(fmt: str, values: List[object]) -> str:
    out, i = [], 0
    for piece in re.split(r"(%0\.15lg|%ld|%s)", fmt):
        if piece in ("%0.15lg", "%ld", "%s"):
            v = values[i]
            i += 1
            out.append("%.15g" % v if piece == "%0.15lg" else str(v))
        else:
            out.append(piece)
    return "".join(out)


def command_words(fmt: str) -> str:
    return fmt.replace("%0.15lg", "<real>").replace("%ld", "<integer>").replace("%s", "<token>")


class Entry(NamedTuple):
    function: Function
    does: str
    command: str
    simulation: str
    status: List[str]
    valid: List[Tuple[str, str]]     # parameter, valid values / unit


class Reference:
    def __init__(self, source: str):
        read = lambda *p: open(os.path.join(source, *p), encoding="utf-8").read()
        (self.functions, self.attributes, self.defined,
         self.statuses) = parse_header(read("include", "Varnel.h"))
        self.maps = parse_value_maps(read("driver", "ValueMaps.def"))
        self.rows = parse_attribute_rows(read("driver", "Attributes.def"))
        self.codes = parse_exports(os.path.join(source, "driver"))
        self.texts = parse_status_texts(read("inc", "ivic", "StatusMessages.cpp"))
        self.notes = parse_notes(read("driver", "Reference.txt"))
        self.defined_value = {name: value for name, value, _ in self.defined}
        self.attr_by_macro = {a.macro: a for a in self.attributes}
        self.setter_of: Dict[str, str] = {}
        self.getter_of: Dict[str, str] = {}
        for name, code in self.codes.items():
            if code.kind == "set":
                self.setter_of[code.attribute] = name
            elif code.kind == "get":
                self.getter_of[code.attribute] = name
        self.attributes = [a._replace(group=re.sub(r"\s*\(.*\)$", "", a.group)) for a in self.attributes]
        self.families = []
        for f in self.functions:
            if f.family not in self.families:
                self.families.append(f.family)
        names = [f.name for f in self.functions] + [a.macro for a in self.attributes]
        unknown = {key for key in self.notes if not fnmatch.filter(names, key)}
        if unknown:
            raise SystemExit(f"Reference.txt names no function of the header: {sorted(unknown)}")
        self.entries = [self.entry(f) for f in self.functions]

    def map_of_attribute(self, macro: str) -> str:
        row = self.rows.get(macro)
        return row.args[-1] if row and row.kind in ("WRITE_INT32", "WRITE_BOOLEAN") else ""

    def map_text(self, vmap: str) -> str:
        if vmap == "Boolean":
            return "VI_TRUE (sent as 1), VI_FALSE (sent as 0)"
        return ", ".join(f"{v} = {self.defined_value.get(v, '?')} (sent as {t})" for v, t in self.maps.get(vmap, []))

    def attribute_command(self, macro: str) -> Tuple[str, str]:
        """The command of an attribute as words, and an example line."""
        row = self.rows.get(macro)
        if row is None:
            return "", ""
        fmt = row.args[0].strip('"').replace("\\n", "") if row.args and row.args[0].startswith('"') else ""
        if row.kind == "WRITE_REAL64":
            return command_words(fmt), fill(fmt, [2.5])
        if row.kind in ("WRITE_INT32", "WRITE_BOOLEAN"):
            entries = self.maps.get(row.args[-1], [])
            token = entries[0][1] if entries else "1"
            return command_words(fmt), fill(fmt, [token])
        if row.kind in ("READ_INT32", "READ_STRING"):
            return command_words(fmt), fmt
        return "", ""

    def describe_attribute(self, a: Attribute) -> str:
        """What an attribute is: Reference.txt's words, else the summary of
        its named setter or getter."""
        named = self.setter_of.get(a.macro) or self.getter_of.get(a.macro)
        summary = next((f.summary for f in self.functions if f.name == named), "")
        return self.note(a.macro).get("does") or summary

    def simulated_attribute(self, macro: str) -> str:
        if "simulation" in self.note(macro):
            return self.note(macro)["simulation"]
        row = self.rows.get(macro)
        if row is None:
            return "the session's value"
        if row.kind == "READ_INT32":
            return f"reads {row.args[2]}; nothing sent"
        if row.kind == "READ_STRING":
            return "reads the empty text; nothing sent"
        if row.kind.startswith("WRITE"):
            return "nothing sent; the value is cached when the cache is on"
        if row.kind == "SESSION_TEXT" and row.args[1] != "nullptr":
            return "the session's value; in simulation " + ("the driver vendor" if "Vendor" in row.args[2]
                                                            else '"Sim" and the driver revision')
        return "the same as live; nothing is sent"

    def note(self, name: str) -> Dict[str, str]:
        """The entries of Reference.txt for a function: those whose key, a
        name or a pattern such as Varnel_SetTimeDynamicModeStep*Load,
        matches it, later fields replacing earlier ones."""
        merged: Dict[str, str] = {}
        for key, fields in self.notes.items():
            if fnmatch.fnmatchcase(name, key):
                merged.update(fields)
        return merged

    def entry(self, f: Function) -> Entry:
        code = self.codes.get(f.name, Code("other"))
        note = self.note(f.name)
        does, command, simulation, status = "", "", "", []
        outputs = [p.name for p in f.params if p.output]
        if code.kind in ("send", "real", "range", "text"):
            values: List[object] = []
            for p in f.params[1:]:
                if p.output or p.name == "BufferSize":
                    continue
                if p.name == "Range":
                    values.append(self.maps[code.map][1][1])
                else:
                    values.append(EXAMPLES.get(p.name, 2.5 if p.ctype == "ViReal64" else 1))
            example = fill(code.format, values)
            if code.kind == "range":
                rng = self.maps[code.map][1]
                example += f" (Range {rng[0]})"
            command = f'"{command_words(code.format)}", for example the line {example}'
            if code.kind != "send":
                command += {"real": "; the reply is one number", "range": "; the reply is one number",
                            "text": "; the reply is one line of text"}[code.kind]
            simulation = {"send": "Sends nothing and returns VI_SUCCESS.",
                          "real": "Sends nothing; Val is 0.0.",
                          "range": "Sends nothing and does not look at Range; Val is 0.0.",
                          "text": "Sends nothing; Val is the empty text when BufferSize is at least 1."}[code.kind]
            status = (["IVI_ERROR_NULL_POINTER"] if outputs else []) + \
                     (["IVI_ERROR_CANNOT_RECOVER"] if code.kind == "range" else []) + ["STATUS_CHECK", "VISA"]
        elif code.kind in ("set", "get"):
            words, example = self.attribute_command(code.attribute)
            command = f'"{words}" through {code.attribute}, for example the line {example}'
            simulation = self.simulated_attribute(code.attribute).capitalize() + "."
            vmap = self.map_of_attribute(code.attribute)
            row = self.rows.get(code.attribute)
            checked = not (row and row.kind == "READ_INT32" and row.args[-1] == "false")
            status = (["IVI_ERROR_NULL_POINTER"] if outputs else []) + \
                     (["IVI_ERROR_CANNOT_RECOVER"] if vmap else []) + (["STATUS_CHECK"] if checked else []) + ["VISA"]
        does = note.get("does", does)
        command = note.get("command", command) or "none"
        simulation = note.get("simulation", simulation)
        if "status" in note:
            status = [s.strip() for s in note["status"].split(",") if s.strip() and s.strip() != "none"]
            if "VISA" in status:
                status = [s for s in status if s != "VISA"] + (["STATUS_CHECK"] if "IVI_ERROR_INSTRUMENT_STATUS" in status else []) + ["VISA"]
                status = [s for s in status if s != "IVI_ERROR_INSTRUMENT_STATUS"]
        if f.params and f.params[0].name == "Vi" and f.name not in ("Varnel_error_message", "Varnel_GetError",
                                                                     "Varnel_ClearError"):
            status = ["IVI_ERROR_INVALID_SESSION_HANDLE"] + status
        valid = []
        for p in f.params:
            valid.append((p.name, self.valid_values(f, code, p)))
        return Entry(f, does, command, simulation, status, valid)

    def valid_values(self, f: Function, code: Code, p: Parameter) -> str:
        note = self.note(f.name).get("param " + p.name) or GENERIC_PARAMS.get(p.name)
        if note:
            return note
        if p.name == "Vi" and p.output:
            return "output: the new session's handle, 0 when initialization fails"
        if p.name == "Vi":
            return "a session handle from Varnel_init or Varnel_InitWithOptions"
        if p.name == "Range" and code.map:
            return self.map_text(code.map)
        if code.kind == "set" and p.name == "Val":
            a = self.attr_by_macro[code.attribute]
            vmap = self.map_of_attribute(code.attribute)
            if vmap:
                return self.map_text(vmap)
            unit = a.unit or "the instrument's own unit"
            return f"a real in {unit}; the driver checks no range, the load judges the value"
        if p.output:
            unit = re.search(r", (V|A|W|ms)\.$", f.summary)
            return "output" + (f", {unit.group(1)}" if unit else "")
        if p.ctype == "ViBoolean":
            return "VI_TRUE or VI_FALSE"
        return ""


# --------------------------------------------------------------------- HTML

STYLE = """body{font-family:sans-serif;max-width:70em;margin:1em auto;padding:0 1em;color:#222}
code,pre{font-family:monospace;background:#f3f3f3}pre{padding:.5em;white-space:pre-wrap}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;vertical-align:top;text-align:left}
h2{border-top:1px solid #ccc;padding-top:.5em}nav a{margin-right:1em}
#results li{margin:.2em 0}.copyright{font-size:smaller;color:#555;border-top:1px solid #ccc;margin-top:2em}"""

SEARCH_JS = """// Filters the list of every function, attribute and status code as one types.
(function () {
  var box = document.getElementById('search');
  var list = document.getElementById('results');
  function show() {
    var words = box.value.toLowerCase().split(/\\s+/).filter(Boolean);
    list.innerHTML = '';
    VARNEL_INDEX.forEach(function (item) {
      var text = (item[0] + ' ' + item[1] + ' ' + item[3]).toLowerCase();
      if (!words.every(function (w) { return text.indexOf(w) >= 0; })) return;
      var li = document.createElement('li');
      var a = document.createElement('a');
      a.href = item[2];
      a.textContent = item[0];
      li.appendChild(a);
      li.appendChild(document.createTextNode(' (' + item[1] + ') ' + item[3]));
      list.appendChild(li);
    });
  }
  box.addEventListener('input', show);
  show();
})();
"""


def e(text: object) -> str:
    return html.escape(str(text), quote=True)


class Html:
    def __init__(self, ref: Reference, out: str):
        self.ref, self.out = ref, out
        self.pages = {fam: slug(fam) + ".html" for fam in ref.families}
        self.where: Dict[str, str] = {}
        for en in ref.entries:
            self.where[en.function.name] = f"{self.pages[en.function.family]}#{en.function.name}"
        for a in ref.attributes:
            self.where[a.macro] = f"attributes.html#{a.macro}"
        for s, _ in ref.statuses:
            self.where[s] = f"status.html#{s}"
        self.where["VI_SUCCESS"] = "status.html#VI_SUCCESS"

    def link(self, name: str) -> str:
        return f'<a href="{self.where[name]}"><code>{e(name)}</code></a>' if name in self.where else f"<code>{e(name)}</code>"

    def linked(self, text: str) -> str:
        return re.sub(r"\b(Varnel_\w+|VARNEL_\w+|IVI_(?:ERROR|WARN)_\w+)\b",
                      lambda m: self.link(m.group(1)) if m.group(1) in self.where else m.group(0), e(text))

    def page(self, name: str, title: str, body: str, script: str = "") -> None:
        nav = " ".join([f'<a href="index.html">Index</a>'] +
                       [f'<a href="{p}">{e(f)}</a>' for f, p in self.pages.items()] +
                       ['<a href="attributes.html">Attributes</a>', '<a href="status.html">Status codes</a>'])
        notice = "".join(f"<p>{e(t)}</p>" for t in COPYRIGHT)
        text = (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{e(title)}</title>'
                f'<link rel="stylesheet" href="style.css"></head><body><nav>{nav}</nav><h1>{e(title)}</h1>\n'
                f'{body}\n<div class="copyright">{notice}</div>{script}</body></html>\n')
        with open(os.path.join(self.out, name), "w", encoding="utf-8") as f:
            f.write(text)

    def status_list(self, codes: List[str]) -> str:
        items = []
        for c in codes:
            if c == "VISA":
                items.append(f"<li>{e(VISA_STATUS)}</li>")
            elif c == "STATUS_CHECK":
                items.append(f"<li>{self.link('IVI_ERROR_INSTRUMENT_STATUS')}: "
                             f"{e(STATUS_CHECK.split(' ', 1)[1])}</li>")
            else:
                items.append(f"<li>{self.link(c)}</li>")
        return "<ul><li>" + self.link("VI_SUCCESS") + "</li>" + "".join(items) + "</ul>"

    def function_html(self, en: Entry) -> str:
        f = en.function
        rows = "".join(f"<tr><td><code>{e(p.name)}</code></td><td><code>{e(p.ctype)}</code></td>"
                       f"<td>{'out' if p.output else 'in'}</td><td>{self.linked(v)}</td></tr>"
                       for p, (_, v) in zip(f.params, en.valid))
        return (f'<h2 id="{f.name}">{e(f.name)}</h2>\n<pre>{e(f.prototype)}</pre>\n<p>{self.linked(f.summary)}</p>'
                + (f"<p>{self.linked(en.does)}</p>" if en.does else "")
                + f"<table><tr><th>Parameter</th><th>Type</th><th>Direction</th><th>Valid values, unit</th></tr>"
                  f"{rows}</table>\n<p><b>Command:</b> {self.linked(en.command)}</p>\n"
                  f"<p><b>In simulation:</b> {self.linked(en.simulation)}</p>\n<p><b>Status codes:</b></p>"
                + self.status_list(en.status))

    def write(self) -> None:
        os.makedirs(self.out, exist_ok=True)
        ref = self.ref
        for fam, page in self.pages.items():
            body = "<ul>" + "".join(f"<li>{self.link(en.function.name)}</li>"
                                    for en in ref.entries if en.function.family == fam) + "</ul>"
            body += "\n".join(self.function_html(en) for en in ref.entries if en.function.family == fam)
            self.page(page, f"Varnel: {fam}", body)
        rows = []
        for a in ref.attributes:
            words, example = ref.attribute_command(a.macro)
            vmap = ref.map_of_attribute(a.macro)
            setters = [s for s in (ref.setter_of.get(a.macro),) if s]
            if "W" in a.access:
                setters.append(f"Varnel_SetAttribute{a.vtype}")
            getters = [g for g in (ref.getter_of.get(a.macro),) if g]
            if "R" in a.access:
                getters.append(f"Varnel_GetAttribute{a.vtype}")
            cmd = f"<code>{e(words)}</code> (example: <code>{e(example)}</code>)" if words else "none: the driver answers"
            rows.append(
                f'<tr id="{a.macro}"><td><code>{e(a.macro)}</code><br>{a.ident}</td>'
                f"<td>{self.linked(ref.describe_attribute(a))}</td><td><code>{e(a.vtype)}</code></td>"
                f"<td>{e(a.access)}</td><td>{e(a.unit or '')}</td><td>{' '.join(self.link(s) for s in setters)}</td>"
                f"<td>{' '.join(self.link(g) for g in getters)}</td><td>{cmd}</td>"
                f"<td>{e(ref.simulated_attribute(a.macro))}</td><td>{self.linked(ref.map_text(vmap)) if vmap else ''}</td>"
                f"<td>{e(a.group)}</td></tr>")
        self.page("attributes.html", "Varnel: attributes",
                  "<p>Access: R readable, W writable. Write-only settings cannot be read back: the driver keeps "
                  "what it sent in its cache, and the load has no query for them. Units are the header's; "
                  "without one the value is in the instrument's own unit. The driver checks no range of a "
                  "real setting; the emulator's model of the load (tools/emulator) accepts 0 up to each model's "
                  "rating: M1 150 V, 30 A, 150 W; M2 150 V, 60 A, 300 W; M3 500 V, 30 A, 600 W; M4 500 V, "
                  "120 A, 1200 W. Those ratings are the emulator's assumption, not the instrument's data.</p>"
                  "<table><tr><th>Attribute, identifier</th><th>What it is</th><th>Type</th><th>Access</th><th>Unit</th>"
                  "<th>Set by</th><th>Read by</th><th>Command</th><th>In simulation</th><th>Defined values</th>"
                  "<th>Group</th></tr>\n" + "\n".join(rows) + "</table>")
        rows = [f'<tr id="VI_SUCCESS"><td><code>VI_SUCCESS</code></td><td>0</td><td>{e(ref.texts.get("VI_SUCCESS", ""))}</td></tr>']
        for s, v in ref.statuses:
            rows.append(f'<tr id="{s}"><td><code>{e(s)}</code></td><td>0x{v:08X}</td><td>{e(ref.texts.get(s, ""))}</td></tr>')
        self.page("status.html", "Varnel: status codes",
                  "<p>Negative codes are errors, positive ones warnings. Varnel_error_message gives these texts; "
                  "Varnel_GetError gives the text recorded with the error, with the names filled in. "
                  f"{e(VISA_STATUS)}.</p><table><tr><th>Code</th><th>Value</th><th>Text</th></tr>\n"
                  + "\n".join(rows) + "</table>")
        index = [[en.function.name, "function", self.where[en.function.name], en.function.summary]
                 for en in ref.entries]
        index += [[a.macro, "attribute", self.where[a.macro], f"{a.vtype} {a.access} {a.unit}".strip()]
                  for a in ref.attributes]
        index += [[s, "status", self.where[s], ref.texts.get(s, "")] for s, _ in ref.statuses]
        with open(os.path.join(self.out, "search.js"), "w", encoding="utf-8") as f:
            f.write("var VARNEL_INDEX = " + json.dumps(index, indent=0) + ";\n" + SEARCH_JS)
        with open(os.path.join(self.out, "style.css"), "w", encoding="utf-8") as f:
            f.write(STYLE + "\n")
        families = "".join(f'<li><a href="{p}">{e(fam)}</a>: {sum(1 for en in ref.entries if en.function.family == fam)} functions</li>'
                           for fam, p in self.pages.items())
        self.page("index.html", "Varnel API reference",
                  f"<p>The IVI-C driver for the QVX M1 to QVX M4 DC electronic loads: {len(ref.entries)} functions, "
                  f"{len(ref.attributes)} attributes, {len(ref.statuses) + 1} status codes. Include "
                  "<code>Varnel.h</code> and link <code>libVarnel_64.so</code> (64-bit) or "
                  "<code>libVarnel.so</code> (32-bit). Every function returns a ViStatus; "
                  "a failure the driver detects is recorded and read with Varnel_GetError.</p>"
                  "<p>Development environments: any C or C++ compiler that calls a C library through a C99 "
                  "header (tested: GCC 12 of Debian 12, C and C++, with CMake's <code>find_package(Varnel)</code> "
                  "and pkg-config); Python 3.9 or later through the <code>varnel</code> package (tested: "
                  "Python 3.11 of Debian 12). No other restriction is known.</p>"
                  f"<ul>{families}<li><a href=\"attributes.html\">Attributes</a></li>"
                  "<li><a href=\"status.html\">Status codes</a></li></ul>"
                  '<p><label for="search">Search: </label><input id="search" type="search" size="40" '
                  'placeholder="name or words"></p><ul id="results"></ul>',
                  '<script src="search.js"></script>')


# ---------------------------------------------------------------------- man

def roff(text: str) -> str:
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join(("\\&" + l if l.startswith((".", "'")) else l) for l in text.split("\n"))


def man_copyright() -> str:
    return ".SH COPYRIGHT\n" + "\n.PP\n".join(roff(t) for t in COPYRIGHT) + "\n"


def write_man3(ref: Reference, out: str, version: str) -> None:
    os.makedirs(out, exist_ok=True)
    for en in ref.entries:
        f = en.function
        lines = [f'.TH {f.name} 3 "" "Varnel {version}" "Varnel API reference"', ".SH NAME",
                 roff(f"{f.name} - {f.summary}"), ".SH SYNOPSIS", ".nf", "#include <Varnel.h>", "",
                 roff(f.prototype), ".fi", ".SH DESCRIPTION", roff(f.summary)]
        if en.does:
            lines += [".PP", roff(en.does)]
        lines.append(".SH PARAMETERS")
        for p, (_, v) in zip(f.params, en.valid):
            lines += [".TP", roff(f"{p.name} ({p.ctype}, {'out' if p.output else 'in'})"), roff(v or "-")]
        lines += [".SH COMMAND", roff(en.command), ".SH SIMULATION", roff(en.simulation), ".SH RETURN VALUE",
                  roff("VI_SUCCESS, or:")]
        for c in en.status:
            lines += [".TP", roff({"VISA": "VISA", "STATUS_CHECK": "IVI_ERROR_INSTRUMENT_STATUS"}.get(c, c)),
                      roff(VISA_STATUS if c == "VISA" else STATUS_CHECK.split(" ", 1)[1] if c == "STATUS_CHECK"
                           else ref.texts.get(c, ""))]
        lines += [".SH SEE ALSO", roff("Varnel(3)"), man_copyright()]
        with open(os.path.join(out, f.name + ".3"), "w", encoding="utf-8") as fh:
            fh.write("\n".join(lines))
    lines = [f'.TH Varnel 3 "" "Varnel {version}" "Varnel API reference"', ".SH NAME",
             roff("Varnel - IVI-C driver for the QVX M1 to QVX M4 DC electronic loads"), ".SH SYNOPSIS", ".nf",
             "#include <Varnel.h>", ".fi", ".SH FUNCTIONS"]
    for fam in ref.families:
        lines += [".SS " + roff(fam)] + [".TP", *(x for en in ref.entries if en.function.family == fam
                                                   for x in (roff(en.function.name), roff(en.function.summary), ".TP"))]
        lines.pop()
    lines.append(".SH ATTRIBUTES")
    for a in ref.attributes:
        words, _ = ref.attribute_command(a.macro)
        vmap = ref.map_of_attribute(a.macro)
        text = f"{ref.describe_attribute(a)} {a.ident}, {a.vtype}, {a.access}" + (f", {a.unit}" if a.unit else "") + \
               (f"; command {words}" if words else "") + (f"; values {ref.map_text(vmap)}" if vmap else "")
        lines += [".TP", roff(a.macro), roff(text)]
    lines.append(".SH STATUS CODES")
    for s, v in ref.statuses:
        lines += [".TP", roff(f"{s} (0x{v:08X})"), roff(ref.texts.get(s, ""))]
    lines.append(man_copyright())
    with open(os.path.join(out, "Varnel.3"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines))


def program_help(command: List[str]) -> str:
    """The program's --help, and that of each of its subcommands; a path to
    the emulator (the varnel command names the build's) becomes its name."""
    run = lambda extra: subprocess.run(command + extra + ["--help"], check=True, capture_output=True, text=True,
                                       env=dict(os.environ, COLUMNS="80")).stdout
    text = run([])
    subcommands = re.findall(r"^    (\w+)  ", text.split("positional arguments:", 1)[-1], re.M)
    for sub in subcommands:
        text += "\n" + run([sub])
    return re.sub(r"/\S*/(varnel-emulator)", r"\1", text)


def write_man1(name: str, help_text: str, out: str, version: str) -> None:
    """A man 1 page holding the program's own --help, so the two never differ."""
    os.makedirs(out, exist_ok=True)
    first = next((l for l in help_text.splitlines() if l.strip() and not l.lower().startswith("usage")
                  and not l.startswith(" ")), name)
    lines = [f'.TH {name.upper()} 1 "" "Varnel {version}" "User commands"', ".SH NAME",
             roff(f"{name} - {first.strip().rstrip('.')}"), ".SH DESCRIPTION",
             roff(f"What {name} --help prints" + (", then the help of each command:" if "COMMAND" in help_text
                                                  else ":")),
             ".PP", ".nf", roff(help_text.rstrip()), ".fi", ".SH SEE ALSO", roff("Varnel(3)")]
    with open(os.path.join(out, name + ".1"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--html", required=True)
    parser.add_argument("--man", required=True, help="directory of man3/ (and man1/)")
    parser.add_argument("--version", default="")
    parser.add_argument("--man1", action="append", default=[], metavar="NAME=COMMAND",
                        help="a man 1 page of the program COMMAND (words split at blanks) runs")
    args = parser.parse_args()
    ref = Reference(args.source)
    Html(ref, args.html).write()
    write_man3(ref, os.path.join(args.man, "man3"), args.version)
    for item in args.man1:
        name, _, command = item.partition("=")
        write_man1(name, program_help(command.split()), os.path.join(args.man, "man1"), args.version)
    return 0


if __name__ == "__main__":
    sys.exit(main())
