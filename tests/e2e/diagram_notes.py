#!/usr/bin/env python3
"""Writes notes holding one Mermaid diagram whose source (at most SIZE UTF-8
bytes, the drawing library's source limit) is shaped against a pattern of the
drawing library's own parser, into DIRECTORY as NAME.md, and prints the names,
one a line.

Usage: diagram_notes.py SIZE DIRECTORY [NAME...]

The library parses a source before any of our limits apply, in patterns that
are not ours: blank runs between two \\s+ around a lazy label make its edge
label pattern cubic (2 KB took 12 s, 8 KB 335 s), and openers without a closer
make its member and node patterns scan the rest of the line from each one.
Each generator ends its run with what the pattern does not accept.
"""
import os
import sys


def fenced(head, unit, tail, size):
    """A mermaid fence whose source is head, unit repeated and tail, in at most
    size bytes of source."""
    count = max(1, (size - len(head.encode()) - len(tail.encode())) // len(unit.encode()))
    return "```mermaid\n" + head + unit * count + tail + "\n```\n"


GENERATORS = {
    # The edge label pattern /^(<)?(--|-\.|==)\s+(.+?)\s+(-->|…)/ over a run of
    # blanks with no arrow after it: every split of the run is tried.
    "edge-label-tabs-and-spaces": lambda n: fenced("graph TD\nA -- ", "\t ", "x", n),
    "edge-label-spaces-dotted": lambda n: fenced("flowchart LR\nA -. ", " ", "x", n),
    "edge-label-spaces-thick": lambda n: fenced("graph TD\nA == ", " ", "x", n),
    "edge-label-after-a-node": lambda n: fenced("graph LR\nA[a] --> B -- ", " ", "x", n),
    # A class member's method pattern /^(.+?)\(([^)]*)\)/ with openers only.
    "class-member-openers": lambda n: fenced("classDiagram\nclass A {\n+m", "(", "\n}", n),
    # Node shapes /^([\w-]+)\[(.+?)\]/ and friends, never closed.
    "node-shape-unclosed": lambda n: fenced("graph TD\nA[", "[(", "", n),
}


def main():
    size = int(sys.argv[1])
    directory = sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    for name in sys.argv[3:] or list(GENERATORS):
        with open(os.path.join(directory, name + ".md"), "w", encoding="utf-8") as note:
            note.write("# " + name + "\n\n" + GENERATORS[name](size))
        print(name)


if __name__ == "__main__":
    main()
