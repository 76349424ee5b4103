#!/usr/bin/env bash
# Builds Zarnok Preview and installs it for the desktop, so that file managers
# offer it under "Open With" for Markdown files.
#   scripts/install-desktop.sh           for you: ~/.local/lib/zarnok, ~/.local/bin/zarnok,
#                                        the desktop entry and icon in ~/.local/share
#   scripts/install-desktop.sh --system  for everyone, as root: /opt/zarnok, with the
#                                        desktop entry, icon and /usr/local/bin/zarnok
#                                        where desktops and shells look
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" build
if [ "${1:-}" = --system ]; then
  ZARNOK_DESKTOP_DATA_DIR=/usr/local/share cmake --install "$here/build" --prefix /opt/zarnok
  ln -sf /opt/zarnok/bin/zarnok /usr/local/bin/zarnok
else
  cmake --install "$here/build" --prefix "$HOME/.local"
fi
