#!/usr/bin/env bash
# The preview window's memory, all processes together (see memory_bench.py), on a
# virtual display with a session bus of its own. Exits non-zero when a target is missed.
#
# Usage: bench/memory_bench.sh [BUILD_DIR] (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ -x "$build/Zarnok.app/Contents/MacOS/Zarnok" ] || { echo "memory_bench: build the Zarnok target first" >&2; exit 1; }
exec "$here/tests/host/with_display.sh" python3 "$here/bench/memory_bench.py" "$build" 2> >(grep -v 'dbus-daemon\|Gtk-WARNING\|fallback\|SpiRegistry\|^$' >&2)
