#!/usr/bin/env python3
"""Fails when a target's link line holds one of the named modules: every library it links, and
everything those link (a static library's private links still reach the link line).

    check-target-links.py module-links.tsv TARGET FORBIDDEN...
"""

import sys


def main():
    if len(sys.argv) < 4:
        print("usage: check-target-links.py module-links.tsv TARGET FORBIDDEN...", file=sys.stderr)
        return 2
    links = {}
    with open(sys.argv[1], encoding="utf-8") as table:
        for line in table:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 7:
                links[fields[0]] = [l for l in fields[4].split(";") if l]
    target, forbidden = sys.argv[2], set(sys.argv[3:])
    if target not in links:
        print("%s is not in the module table" % target, file=sys.stderr)
        return 2
    seen, pending = set(), list(links[target])
    while pending:
        module = pending.pop()
        if module in seen:
            continue
        seen.add(module)
        pending.extend(links.get(module, []))
    found = sorted(seen & forbidden)
    for module in found:
        print("%s links %s" % (target, module))
    print("%s links %d modules, %d of them forbidden" % (target, len(seen & set(links)), len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
