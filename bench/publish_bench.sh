#!/usr/bin/env bash
# Publishes the largest allowed input (two font files of 64 MiB each, piped on
# standard input) and compares it with a floor made of standard tools doing the
# least the same job needs: for each font, base64 -d piped through
# "tee FILE | sha256sum", then sync. Prints the wall times, their ratio and the
# tool's peak resident memory against the input size.
#
#   bench/publish_bench.sh [BUILD_DIR] [ROUNDS]
#
# Targets: tool time <= 0.75 x floor time; peak RSS <= 1.2 x input size (the
# fonts are decoded inside the input, so little comes on top of it). The best of
# ROUNDS (default 3) runs of each is compared, so that a disk flush of other work
# on the machine does not decide the result; the peak RSS is the largest seen.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
rounds=${2:-3}
tool="$build/Zarnok.app/Contents/MacOS/ZarnokQuickLookFonts"
[ -x "$tool" ] || { echo "publish_bench: no tool at $tool (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "publish_bench: /usr/bin/time is needed (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnok-publish-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Two fonts of exactly PreviewFonts::fileLimit bytes, one of each outline kind,
# the input that names and carries them, and the base64 texts for the floor.
python3 - "$work" <<'PY'
import base64, hashlib, json, os, sys
work = sys.argv[1]
size = 64 * 1024 * 1024
fonts = []
for index, (tag, extension, weight) in enumerate([(b"OTTO", ".otf", 400), (b"\x00\x01\x00\x00", ".ttf", 700)]):
    data = tag + os.urandom(size - 4)
    digest = hashlib.sha256(data).hexdigest()
    encoded = base64.b64encode(data).decode()
    with open(os.path.join(work, f"font{index}.b64"), "w") as out:
        out.write(encoded)
    fonts.append((digest, extension, weight, encoded))
family = lambda digest: "ZarnokCustomFont-" + digest
document = {
    "version": 1,
    "fonts": {"global": [{"family": family(d), "weight": w} for d, _, w, _ in fonts], "editor": [], "code": []},
    "customFonts": [{"family": family(d), "weight": w, "file": d + x, "sha256": d, "size": size}
                    for d, x, w, _ in fonts],
    "files": [{"file": d + x, "data": e} for d, x, _, e in fonts],
}
with open(os.path.join(work, "input.json"), "w") as out:
    json.dump(document, out)
PY
input_size=$(stat -c %s "$work/input.json")
limit=188743680
[ "$input_size" -le "$limit" ] || { echo "publish_bench: input of $input_size bytes exceeds the limit" >&2; exit 1; }

# Its own home, so that the container is a fresh directory under $work.
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
"$tool" >/dev/null  # resolves (and creates) the container

now() { date +%s.%N; }
calc() { python3 -c "print($1)"; }
less() { python3 -c "import sys; sys.exit(0 if $1 < $2 else 1)"; }

run_tool() {
  # Wall time and peak RSS of the tool alone; cat feeds the pipe from the page cache.
  cat "$work/input.json" | /usr/bin/time -f "%e %M" -o "$work/time.out" "$tool" --publish
  read -r tool_wall tool_rss_kib < "$work/time.out"
}

run_floor() {
  local start end
  start=$(now)
  for index in 0 1; do
    base64 -d < "$work/font$index.b64" | tee "$work/floor$index.bin" | sha256sum >/dev/null
  done
  sync
  end=$(now)
  floor_wall=$(calc "$end - $start")
}

best_tool=""; best_floor=""; peak_rss=0
for ((round = 1; round <= rounds; round++)); do
  run_floor
  run_tool
  echo "round $round: tool ${tool_wall}s (peak RSS $((tool_rss_kib / 1024)) MiB), floor ${floor_wall}s"
  if [ -z "$best_tool" ] || less "$tool_wall" "$best_tool"; then best_tool=$tool_wall; fi
  if [ -z "$best_floor" ] || less "$floor_wall" "$best_floor"; then best_floor=$floor_wall; fi
  if (( tool_rss_kib > peak_rss )); then peak_rss=$tool_rss_kib; fi
done

ratio=$(calc "$best_tool / $best_floor")
rss_ratio=$(calc "$peak_rss * 1024 / $input_size")
printf 'input: %d bytes (two fonts of 64 MiB)\n' "$input_size"
printf 'tool:  %.3f s (best of %d)\n' "$best_tool" "$rounds"
printf 'floor: %.3f s (best of %d: base64 -d | tee | sha256sum per font, then sync)\n' "$best_floor" "$rounds"
printf 'time ratio tool/floor: %.2f (target <= 0.75)\n' "$ratio"
printf 'peak RSS: %d MiB = %.2f x input (target <= 1.2)\n' "$((peak_rss / 1024))" "$rss_ratio"

python3 -c "import sys; sys.exit(0 if $ratio <= 0.75 and $rss_ratio <= 1.2 else 1)" || {
  echo "publish_bench: a target is missed" >&2
  exit 1
}
