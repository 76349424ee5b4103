#!/usr/bin/env bash
# Makes the README's picture of Space in the file manager: GNOME Files on the
# sample folder under a window manager (openbox), Space pressed on the sample
# note, Zarnok's window over it, the whole screen saved. Runs on a virtual
# display and session bus of its own (tests/host/with_display.sh).
#
# usage: scripts/file-manager-screenshot.sh [BUILD_DIR]   (writes docs/file-manager-space.png)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
host="$build/Zarnok.app/Contents/MacOS/Zarnok"
[ -x "$host" ] || { echo "file-manager-screenshot: build the Zarnok target first" >&2; exit 1; }

if [ "${ZARNOK_ON_DISPLAY:-}" != 1 ]; then
  ZARNOK_ON_DISPLAY=1 exec "$here/tests/host/with_display.sh" "$0" "$build"
fi

scratch=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/cache" "$scratch/runtime" "$scratch/home/Notes"
chmod 700 "$scratch/runtime"
cp "$here/samples/Welcome.md" "$here/samples/horizon.png" "$here/samples/Diagrams.md" "$scratch/home/Notes/"
printf 'Shopping list\n- bread\n- tea\n' >"$scratch/home/Notes/list.txt"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime" LANG=C.UTF-8 GTK_A11Y=none NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

# Waits for a mapped window whose name contains $1; prints its id.
window() {
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "file-manager-screenshot: no window \"$1\"" >&2
  exit 1
}

openbox >/dev/null 2>&1 &
pids+=($!)
"$host" --file-manager-previewer >/dev/null 2>&1 &
pids+=($!)
# The toolkit's GL renderer draws in software here and starves the file
# manager's main loop (its folder would stay "Loading…").
GSK_RENDERER=cairo nautilus --select "$scratch/home/Notes/Welcome.md" >/dev/null 2>&1 &
pids+=($!)
files=$(window Notes)
# The file manager fills the screen, the preview sits to its lower right:
# both are seen.
xdotool windowsize "$files" 1280 1024 windowmove "$files" 0 0
sleep 3  # the folder read, the note selected
for _ in $(seq 10); do
  xdotool windowactivate --sync "$files" key space
  sleep 2
  xdotool search --onlyvisible --name Welcome.md >/dev/null 2>&1 && break
done
note=$(window Welcome.md)
xdotool windowsize "$note" 860 700 windowmove "$note" 400 290
sleep 3  # fonts, the picture and math in
/usr/bin/python3 - "$here/docs/file-manager-space.png" <<'EOF'
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(sys.argv[1], "png", [], [])
EOF
echo "file-manager-screenshot: $here/docs/file-manager-space.png"
