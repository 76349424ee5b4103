#!/usr/bin/env bash
# The preview window's speed and memory, measured through the host's test hook on
# a virtual display with a session bus of its own:
#   - cold start: a new `Zarnok Welcome.md` to the first paint of the note (target 1.5 s);
#   - with the instance running: the sample note handed over by a second `Zarnok`,
#     from the host's request to the extension to the first paint (target 150 ms);
#   - the next note (Right) from request to first paint (target 100 ms);
#   - Right after a pause on a note (ZARNOK_BENCH_PAUSE seconds, default 1), from
#     the key to the first paint of the next note (target 50 ms), and how many were
#     shown from a reply made ready ahead;
#   - Right held down, a key every 100 ms through 20 notes: the last note's first
#     paint after the last key (target 150 ms) and how many were painted on the way;
#   - resident (RSS) and proportional (PSS) memory of the host, its web
#     processes and the extension.
# Each figure is the median of ZARNOK_BENCH_RUNS runs (default 5); the script
# exits non-zero when a target is missed. ZARNOK_BENCH_DEBUG=1 prints every event
# of the host's hook to standard error as it is read.
#
# Usage: bench/host_bench.sh [BUILD_DIR] (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ -x "$build/Zarnok.app/Contents/MacOS/Zarnok" ] || { echo "host_bench: build the Zarnok target first" >&2; exit 1; }
exec "$here/tests/host/with_display.sh" python3 "$here/bench/host_bench.py" "$build" 2> >(grep -v 'dbus-daemon\|Gtk-WARNING\|fallback\|^$' >&2)
