#!/usr/bin/env bash
# Space in the file manager, measured as GNOME Files asks for it: ShowFile on
# the session bus, on a virtual display, beside the previewer the desktop had
# (GNOME's, from Debian's package) on the same files:
#   - Zarnok's service already running: ShowFile on a note to the first paint of
#     the rendered note (target 150 ms);
#   - activated cold by the bus from a service file: ShowFile to first paint
#     (target 1.0 s);
#   - Right in the preview once the neighbours are ready: the key, the
#     SelectionEvent, the file manager's ShowFile of the next note, to its first
#     paint (target 100 ms);
#   - the installed previewer, cold and running, on the same notes (it shows
#     their source) and on a text file beside them: ShowFile to its window mapped.
# Each figure is the median of ZARNOK_BENCH_RUNS runs (default 5); the script
# exits non-zero when a target is missed.
#
# Usage: bench/file_manager_bench.sh [BUILD_DIR] (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ -x "$build/Zarnok.app/Contents/MacOS/Zarnok" ] || { echo "file_manager_bench: build the Zarnok target first" >&2; exit 1; }
[ -x /usr/libexec/org.gnome.NautilusPreviewer ] || { echo "file_manager_bench: gnome-sushi is missing (scripts/setup.sh)" >&2; exit 1; }
# Debian's Python: the bus is spoken through its GObject bindings (python3-gi).
exec "$here/tests/host/with_display.sh" /usr/bin/python3 "$here/bench/file_manager_bench.py" "$build" \
  2> >(grep -v 'dbus-daemon\|Gtk-WARNING\|fallback\|^$' >&2)
