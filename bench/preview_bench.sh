#!/usr/bin/env bash
# Whole-process benchmark: `ZarnokQuickLook preview` (a cold process: engine,
# scripts, render, page, MHTML) against a node process that renders the same note
# with the same markdown-it and KaTeX and prints the HTML. Both run in one
# hyperfine session so that they share the machine's state; the figure that
# counts is the ratio of mean wall times (targets: ours at most 0.6 of the peer's
# for the small note, 0.8 for the large one, whose time goes to typesetting).
#
# Usage: bench/preview_bench.sh [BUILD_DIR] (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
executable="$build/Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook"
resources="$here/resources"
runs=${ZARNOK_BENCH_RUNS:-20}

for tool in hyperfine node python3; do
  command -v "$tool" >/dev/null || { echo "preview_bench: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$executable" ] || { echo "preview_bench: build $executable first" >&2; exit 1; }
[ -d "$resources/node_modules/katex" ] || { echo "preview_bench: run scripts/setup.sh for the npm packages" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: the extension looks for published fonts there.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"
cp "$resources/src/math.js" "$work/math.mjs"
peer=(node "$here/bench/preview_peer.mjs" "$resources" "$work/math.mjs")

# The small note: a heading, a few paragraphs, a list, a table, some math.
cat > "$work/small.md" <<'NOTE'
# Weekly notes

Some *emphasis*, some **strong text**, a [link](https://example.com) and `code`.

- first item
- second item with $e^{i\pi} + 1 = 0$

| a | b |
|---|---|
| 1 | 2 |

$$\int_0^1 x^2 \, dx = \frac{1}{3}$$
NOTE

# The large note: about 40 KiB, with a few hundred inline and display formulas.
python3 - "$work/large.md" <<'PY'
import sys
parts = []
i = 0
while sum(len(p) for p in parts) < 40 * 1024:
    i += 1
    parts.append(f"## Section {i}\n\n"
                 f"The value $x_{{{i}}}^2 + \\alpha_{{{i}}} = \\sqrt{{{i}}}$ follows from "
                 f"$\\sum_{{k=1}}^{{{i}}} k = \\frac{{{i}({i}+1)}}{{2}}$, and *so* on with `code {i}`.\n\n"
                 f"$$\\int_0^{{{i}}} e^{{-t^2}} \\, dt \\le \\prod_{{j=1}}^{{{i}}} \\left(1 + \\frac{{1}}{{j^2}}\\right)$$\n\n"
                 f"- item {i} with [a link](https://example.com/{i})\n- $\\beta_{{{i}}} \\ne \\gamma$\n\n")
open(sys.argv[1], "w").write("".join(parts))
PY

echo "note sizes: small $(wc -c < "$work/small.md") bytes, large $(wc -c < "$work/large.md") bytes," \
     "$(grep -o '\$' "$work/large.md" | wc -l) dollar signs in the large one"

status=0
for note in small large; do
  case $note in small) target=0.6 ;; large) target=0.8 ;; esac
  file="$work/$note.md"
  # Both must produce pages before they are timed.
  "$executable" preview "$file" --output "$work/$note.mhtml"
  "${peer[@]}" "$file" > "$work/$note.html"

  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$note.json" \
    -n zarnok "'$executable' preview '$file' --output '$work/$note.mhtml'" \
    -n node "node '$here/bench/preview_peer.mjs' '$resources' '$work/math.mjs' '$file'" > /dev/null

  python3 - "$work/$note.json" "$note" "$target" <<'PY' || status=1
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = results["zarnok"], results["node"]
ratio = ours["mean"] / peer["mean"]
target = float(sys.argv[3])
print(f"{sys.argv[2]:>5} note: ZarnokQuickLook {ours['mean']*1000:7.1f} ms ± {ours['stddev']*1000:5.1f}, "
      f"node peer {peer['mean']*1000:7.1f} ms ± {peer['stddev']*1000:5.1f}, "
      f"ratio {ratio:.2f} (target <= {target}) {'ok' if ratio <= target else 'MISSED'}")
# Processor time (user and system, every thread) swings far less than wall time on
# a machine that other work shares; shown beside the ratio that counts.
cpu = lambda r: r["user"] + r["system"]
print(f"{'':>5}       processor time {cpu(ours)*1000:7.1f} ms against {cpu(peer)*1000:7.1f} ms, "
      f"ratio {cpu(ours) / cpu(peer):.2f}")
sys.exit(0 if ratio <= target else 1)
PY
done
exit $status
