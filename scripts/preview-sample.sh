#!/usr/bin/env bash
# Sets up, builds and previews the bundled sample note into out/sample.mhtml; on a
# machine with a display, also opens it in the preview window.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" build
mkdir -p "$here/out"
"$here/build/Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook" \
  preview "$here/samples/Welcome.md" --output "$here/out/sample.mhtml"
echo "preview written to $here/out/sample.mhtml (open it in Chromium)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "opening the preview window (Space or Escape closes it)"
  # In the background: the previewer stays a while after its window closes.
  "$here/build/Zarnok.app/Contents/MacOS/Zarnok" "$here/samples/Welcome.md" </dev/null &
fi
