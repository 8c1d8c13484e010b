#!/usr/bin/env python3
"""Fails when a file of a module includes a header of a module that the module does not link.

The module table comes from CMake (module-links.tsv, written at configure time from the targets'
SOURCE_DIR, SOURCES, LINK_LIBRARIES, INTERFACE_LINK_LIBRARIES and INCLUDE_DIRECTORIES), so it
cannot drift from the build. A module may include its own headers, those of the modules it links
and those that its linked modules pass on publicly; a private link of a linked module is not its
to use.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
EXTENSIONS = (".h", ".hpp", ".c", ".cc", ".cpp")


class Target:
    def __init__(self, fields):
        self.name, self.kind, folder, sources, links, interface, includes = fields
        self.folder = os.path.realpath(folder)
        self.sources = {os.path.realpath(os.path.join(self.folder, s)) for s in sources.split(";") if s}
        self.links = [l for l in links.split(";") if l]
        self.interface = [l for l in interface.split(";") if l]
        self.includes = [os.path.realpath(d) for d in includes.split(";") if d and "$<" not in d]

    @property
    def is_library(self):
        return self.kind in ("STATIC_LIBRARY", "SHARED_LIBRARY")


def read_table(path):
    targets = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 7:
                target = Target(fields)
                targets[target.name] = target
    return targets


def visible_modules(targets, name):
    """The target itself, what it links, and what those pass on through their public links."""
    seen = {name}
    pending = [d for d in targets[name].links if d in targets]
    while pending:
        module = pending.pop()
        if module in seen:
            continue
        seen.add(module)
        pending.extend(d for d in targets[module].interface if d in targets)
    return seen


def deepest_folder(path, folders):
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + os.sep)) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    if len(sys.argv) != 2:
        print("usage: check-include-edges.py module-links.tsv", file=sys.stderr)
        return 2
    targets = read_table(sys.argv[1])
    if not targets:
        print("the module table is empty", file=sys.stderr)
        return 2
    by_folder = {}
    for target in targets.values():
        by_folder.setdefault(target.folder, []).append(target)
    visible = {name: visible_modules(targets, name) for name in targets}

    def owners(path, libraries_only):
        folder = deepest_folder(path, by_folder)
        if folder is None:
            return []
        candidates = by_folder[folder]
        exact = [t for t in candidates if path in t.sources]
        if exact:
            return exact
        libraries = [t for t in candidates if t.is_library]
        return libraries if (libraries_only and libraries) else candidates

    faults = []
    checked = 0
    for folder in sorted(by_folder):
        for root, _, files in os.walk(folder):
            for file_name in sorted(files):
                if not file_name.endswith(EXTENSIONS):
                    continue
                path = os.path.realpath(os.path.join(root, file_name))
                includers = owners(path, libraries_only=False)
                if deepest_folder(path, by_folder) != folder or not includers:
                    continue  # another module's folder nested inside this one
                checked += 1
                allowed = set().union(*(visible[t.name] for t in includers))
                search = [root] + [d for t in includers for d in t.includes]
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for include in INCLUDE.findall(text):
                    found = next((os.path.realpath(os.path.join(d, include)) for d in search
                                  if os.path.isfile(os.path.join(d, include))), None)
                    if found is None:
                        continue  # not a header of this source tree
                    header_owners = owners(found, libraries_only=True)
                    if header_owners and not any(t.name in allowed for t in header_owners):
                        faults.append("%s (%s) includes \"%s\" of %s, which it does not link" % (
                            os.path.relpath(path), " or ".join(t.name for t in includers), include,
                            " or ".join(t.name for t in header_owners)))
    for fault in faults:
        print(fault)
    print("%d files of %d targets checked, %d include edges outside the linked modules" % (
        checked, len(targets), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
