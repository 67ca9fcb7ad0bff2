#!/usr/bin/python3
"""Checks a generated API reference against the header it came from: a page
entry and a man 3 page for every function, an entry for every attribute, the
expected numbers of both, no internal link that leads nowhere, and the IVI
copyright notice on every page.

    check.py --header include/Varnel.h --html DIR --man DIR [--functions N] [--attributes N]"""
import argparse
import os
import re
import sys
from html.parser import HTMLParser

NOTICE = "Content from the IVI specifications reproduced with permission from the IVI Foundation."


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        for key in ("href", "src"):
            if key in a:
                self.links.append(a[key])


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("--header", required=True)
    p.add_argument("--html", required=True)
    p.add_argument("--man", required=True)
    p.add_argument("--functions", type=int, default=158)
    p.add_argument("--attributes", type=int, default=110)
    args = p.parse_args()
    header = open(args.header, encoding="utf-8").read()
    functions = re.findall(r"ViStatus _VI_FUNC (\w+)\(", header)
    attributes = re.findall(r"^#define (VARNEL_ATTR_\w+)\s+\(", header, re.M)
    faults = []
    if len(functions) != args.functions:
        faults.append(f"the header has {len(functions)} functions, not {args.functions}")
    if len(attributes) != args.attributes:
        faults.append(f"the header has {len(attributes)} attributes, not {args.attributes}")

    pages = {}
    for name in sorted(os.listdir(args.html)):
        if name.endswith(".html"):
            page = Page()
            text = open(os.path.join(args.html, name), encoding="utf-8").read()
            page.feed(text)
            pages[name] = page
            if NOTICE not in text:
                faults.append(f"{name}: no IVI copyright notice")
    search = open(os.path.join(args.html, "search.js"), encoding="utf-8").read()
    for name, page in pages.items():
        for link in page.links:
            if re.match(r"[a-z]+:", link):
                continue
            target, _, anchor = link.partition("#")
            target = target or name
            if target in pages:
                if anchor and anchor not in pages[target].ids:
                    faults.append(f"{name}: link {link} leads to no entry")
            elif not os.path.exists(os.path.join(args.html, target)):
                faults.append(f"{name}: link {link} leads to no file")
    for link in re.findall(r'"([\w.-]+\.html#\w+)"', search):
        target, _, anchor = link.partition("#")
        if target not in pages or anchor not in pages[target].ids:
            faults.append(f"search.js: link {link} leads to no entry")
    entries = set().union(*(pg.ids for pg in pages.values())) if pages else set()
    for f in functions:
        if f not in entries or f'"{f}"' not in search:
            faults.append(f"{f}: no entry in the HTML reference or its search index")
        man = os.path.join(args.man, "man3", f + ".3")
        if not os.path.exists(man):
            faults.append(f"{f}: no man 3 page")
        elif NOTICE.replace("-", "\\-") not in open(man, encoding="utf-8").read():
            faults.append(f"{f}.3: no IVI copyright notice")
    for a in attributes:
        if a not in pages.get("attributes.html", Page()).ids:
            faults.append(f"{a}: no entry in attributes.html")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(functions)} functions, {len(attributes)} attributes, {len(pages)} pages: "
          + ("ok" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
