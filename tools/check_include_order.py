#!/usr/bin/env python3
"""Checks that the engine's folders include each other in their written order.

  check_include_order.py [ENGINE_DIR]

Reads the folder order from ENGINE_DIR/README.md (default: the engine/ next
to this script's folder): the line under "## Folder order" that names every
folder of src/ from the lowest to the highest, joined by " < ". A file in one
folder may include files of its own folder and of the folders before it,
never of a folder after it. The public header "harmony_core/api.hpp" counts as
part of api/; the other public headers stand below every folder.

Prints each include that runs against the order, and each folder of src/
that the order leaves out (or names without it existing), then exits 1; exits
0 when there is none.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_order(readme):
    lines = open(readme, encoding="utf-8").read().splitlines()
    for k, line in enumerate(lines):
        if line.strip() == "## Folder order":
            for rest in lines[k + 1:]:
                if " < " in rest:
                    return [name.strip().strip("`/") for name in rest.strip().strip("`").split(" < ")]
                if rest.startswith("## "):
                    break
    raise SystemExit(f"{readme}: no folder order under '## Folder order'")


def folder_of_include(path, folders):
    if path == "harmony_core/api.hpp":
        return "api"
    top = path.split("/", 1)[0]
    return top if top in folders and "/" in path else None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    engine = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "engine")
    src = os.path.join(engine, "src")
    order = read_order(os.path.join(engine, "README.md"))
    rank = {name: k for k, name in enumerate(order)}
    problems = []

    present = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for d in present:
        if d not in rank:
            problems.append(f"src/{d}/ is not named in the folder order")
    for d in order:
        if d not in present:
            problems.append(f"the folder order names {d}/, which src/ does not have")

    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".h")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            own = rel.split(os.sep, 1)[0]
            if own not in rank:
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = folder_of_include(m.group(1), rank)
                    if target is not None and rank[target] > rank[own]:
                        problems.append(f"src/{rel}:{number}: {own}/ includes {m.group(1)} of {target}/, "
                                        f"which comes after it")

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} against the folder order: {' < '.join(order)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
