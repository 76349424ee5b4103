#!/usr/bin/env bash
# Builds Zarnok Preview and installs it for the desktop, so that file managers
# offer it under "Open With" for Markdown files and Space in the file manager
# (GNOME Files, Nemo) shows notes rendered.
#   scripts/install-desktop.sh              for you: ~/.local/lib/zarnok, ~/.local/bin/zarnok,
#                                           the desktop entry, icon and previewer service
#                                           files in ~/.local/share
#   scripts/install-desktop.sh --system     for everyone, as root: /opt/zarnok, with the
#                                           desktop entry, icon, service files and
#                                           /usr/local/bin/zarnok where desktops and shells look
#   scripts/install-desktop.sh [--system] --space-off
#                                           Space goes back to the desktop's own previewer
#                                           at once; "Open With" stays
#   scripts/install-desktop.sh [--system] --uninstall
#                                           removes everything the install put there
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

system=0
action=install
for argument in "$@"; do
  case "$argument" in
    --system) system=1 ;;
    --space-off) action=space-off ;;
    --uninstall) action=uninstall ;;
    *) echo "usage: $0 [--system] [--space-off | --uninstall]" >&2; exit 2 ;;
  esac
done
if [ "$system" = 1 ]; then
  prefix=${ZARNOK_PREFIX:-/opt/zarnok}
  data=${ZARNOK_DESKTOP_DATA_DIR:-/usr/local/share}
else
  prefix=${ZARNOK_PREFIX:-$HOME/.local}
  data=${ZARNOK_DESKTOP_DATA_DIR:-$prefix/share}
fi

# Removes Zarnok's previewer service files (never another previewer's) and
# tells a running Zarnok to let go of the previewer's names, so that the next
# Space reaches the desktop's previewer without waiting for Zarnok to end.
space_off() {
  local name file
  for name in org.gnome.NautilusPreviewer org.nemo.Preview; do
    file="$data/dbus-1/services/$name.service"
    if [ -f "$file" ] && grep -q -- '--file-manager-previewer' "$file"; then
      rm -f "$file"
      echo "Removed $file"
    fi
  done
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v gdbus >/dev/null; then
    timeout 5 gdbus call --session --dest app.zarnok.Preview --object-path /app/zarnok/Preview \
      --method org.gtk.Actions.Activate file-manager-previewer-off '[]' '{}' >/dev/null 2>&1 || true
  fi
  echo "Space in the file manager shows files with the desktop's own previewer again."
}

case "$action" in
  install)
    "$here/scripts/setup.sh"
    "$here/scripts/build.sh" build
    if [ "$system" = 1 ]; then
      ZARNOK_DESKTOP_DATA_DIR="$data" cmake --install "$here/build" --prefix "$prefix"
      ln -sf "$prefix/bin/zarnok" /usr/local/bin/zarnok
    else
      ZARNOK_DESKTOP_DATA_DIR="$data" cmake --install "$here/build" --prefix "$prefix"
    fi
    echo "Space in the file manager now shows notes with Zarnok ($data/dbus-1/services);"
    echo "'$0${1:+ $*} --space-off' switches that off."
    ;;
  space-off)
    space_off
    ;;
  uninstall)
    space_off
    rm -rf "$prefix/lib/zarnok"
    rm -f "$prefix/bin/zarnok" "$data/applications/app.zarnok.Preview.desktop" \
      "$data/icons/hicolor/scalable/apps/app.zarnok.Preview.svg" "$data/mime/packages/zarnok-markdown.xml"
    if [ "$system" = 1 ] && [ "$(readlink /usr/local/bin/zarnok 2>/dev/null)" = "$prefix/bin/zarnok" ]; then
      rm -f /usr/local/bin/zarnok
    fi
    command -v update-mime-database >/dev/null && update-mime-database "$data/mime" || true
    command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" || true
    echo "Zarnok Preview is uninstalled from $prefix and $data."
    ;;
esac
