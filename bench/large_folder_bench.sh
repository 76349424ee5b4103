#!/usr/bin/env bash
# The preview window in a folder of many notes (ZARNOK_BENCH_NOTES, default
# 100,000 small notes), measured through the host's test hook on a virtual
# display with a session bus of its own:
#   - how long the window leaves a hook command unanswered, at worst, from the
#     first paint of a note in the middle of the folder through its neighbours
#     made ready ahead (target 100 ms: the folder is listed off the main thread);
#   - Right, from the key to the first paint of the next note (target 150 ms);
#   - a note added to the folder is stepped to without the window reading the
#     folder again on the main thread.
# Each figure is the median of ZARNOK_BENCH_RUNS runs (default 3); the script
# exits non-zero when a target is missed.
#
# Usage: bench/large_folder_bench.sh [BUILD_DIR] (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ -x "$build/Zarnok.app/Contents/MacOS/Zarnok" ] || { echo "large_folder_bench: build the Zarnok target first" >&2; exit 1; }
exec "$here/tests/host/with_display.sh" python3 "$here/bench/large_folder_bench.py" "$build" 2> >(grep -v 'dbus-daemon\|Gtk-WARNING\|fallback\|^$' >&2)
