#!/usr/bin/env python3
"""Gathers the benchmark corpus: the Markdown files that Debian's and npm's packages
install (READMEs, changelogs, API docs), at most 256 KiB each, one copy of each
distinct content, into a directory, under names that keep their order.

Usage: bench/markdown_corpus.py DIR

The same packages give the same corpus; another machine's packages give another.
Compressed notes (*.md.gz under /usr/share/doc) are taken uncompressed.
"""
import gzip
import hashlib
import os
import sys

LIMIT = 262144  # the extension's document limit
ROOTS = ["/usr/share", "/usr/lib", "/usr/local/lib"]
here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOTS += [os.path.join(here, "resources", "node_modules"), os.path.join(here, "tests", "browser", "node_modules")]


def candidates():
    for root in ROOTS:
        for folder, _, names in os.walk(root):
            for name in names:
                lower = name.lower()
                if lower.endswith((".md", ".markdown", ".md.gz")):
                    yield os.path.join(folder, name)


def contents(path):
    try:
        if os.path.islink(path) or os.path.getsize(path) > LIMIT:
            return None
        if path.endswith(".gz"):
            with gzip.open(path) as f:
                data = f.read(LIMIT + 1)
        else:
            with open(path, "rb") as f:
                data = f.read()
    except OSError:
        return None
    return data if 0 < len(data) <= LIMIT else None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seen = set()
    count = 0
    for path in sorted(candidates()):
        data = contents(path)
        if data is None:
            continue
        digest = hashlib.sha256(data).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        count += 1
        base = os.path.basename(path)
        if base.endswith(".gz"):
            base = base[:-3]
        with open(os.path.join(out, f"{count:04d}-{base}"), "wb") as f:
            f.write(data)
    print(f"{count} Markdown files in {out}")


if __name__ == "__main__":
    main()
