#!/usr/bin/env python3
"""The include-edge check itself, on small synthetic trees: a renderer file that includes studio code
its target does not link is rejected, and includes of what it links, or of what those pass on
publicly, are not. Run as: check-include-edges-test.py path/to/check-include-edges.py"""

import os
import subprocess
import sys
import tempfile

# name, render's public links, core's public links, core's private links, render's includes,
# expected exit status, text the report must hold.
CASES = [
    ("a studio include in the renderer", "EngineCore", "", "", ["studio/creator/Clip.h"], 1,
     'includes "studio/creator/Clip.h" of Studio'),
    ("only the linked core", "EngineCore", "", "", ["engine/core/Value.h"], 0, "0 include edges"),
    ("studio passed on publicly by the core", "EngineCore", "Studio", "", ["studio/creator/Clip.h"], 0,
     "0 include edges"),
    ("studio linked privately by the core", "EngineCore", "", "Studio", ["studio/creator/Clip.h"], 1,
     'includes "studio/creator/Clip.h" of Studio'),
    ("a header of its own folder", "", "", "", ["engine/render/Passes.h"], 0, "0 include edges"),
]


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def run_case(check, case):
    name, render_links, core_public, core_private, includes, expected, report = case
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        write(os.path.join(src, "engine/core/Value.h"))
        write(os.path.join(src, "engine/core/Value.cpp"), '#include "engine/core/Value.h"\n')
        write(os.path.join(src, "studio/creator/Clip.h"))
        write(os.path.join(src, "studio/creator/Clip.cpp"), '#include "studio/creator/Clip.h"\n')
        write(os.path.join(src, "engine/render/Passes.h"))
        write(os.path.join(src, "engine/render/Renderer.cpp"),
              "".join('#include "%s"\n' % include for include in includes))
        core_links = ";".join(l for l in (core_public, core_private) if l)
        rows = [
            ("EngineRender", os.path.join(src, "engine/render"), "Renderer.cpp", render_links, render_links),
            ("EngineCore", os.path.join(src, "engine/core"), "Value.cpp", core_links, core_public),
            ("Studio", os.path.join(src, "studio"), "creator/Clip.cpp", "", ""),
        ]
        table = os.path.join(root, "module-links.tsv")
        with open(table, "w", encoding="utf-8") as out:
            for target, folder, sources, links, interface in rows:
                out.write("\t".join([target, "STATIC_LIBRARY", folder, sources, links, interface, src]) + "\n")
        done = subprocess.run([sys.executable, check, table], capture_output=True, text=True)
        if done.returncode != expected or report not in done.stdout:
            print("FAIL %s: exit status %d (expected %d)\n%s%s" % (
                name, done.returncode, expected, done.stdout, done.stderr))
            return False
        print("ok   %s" % name)
        return True


def main():
    if len(sys.argv) != 2:
        print("usage: check-include-edges-test.py check-include-edges.py", file=sys.stderr)
        return 2
    results = [run_case(sys.argv[1], case) for case in CASES]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
