#!/usr/bin/env bash
# Runs a window test binary on a virtual X display and a session bus of its own,
# so that tests running side by side never meet. Listing the tests needs neither.
set -euo pipefail
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && exec "$@"
done
# Xvfb picks a free display number itself and writes it on descriptor 3. It
# must not reset when its last client leaves: a test that sets the keyboard
# layout with one X program and then connects again would find the server in
# the middle of its reset, refusing it, and the layout gone.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
[ -s "$display_file" ] || { echo "with_display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
unset WAYLAND_DISPLAY
dbus-run-session -- "$@"
