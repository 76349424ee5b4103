#!/usr/bin/env python3
"""Opens a note in the installed preview window, on a display and session bus of
its own (tests/host/with_display.sh), and waits until the page is shown.
Usage: installed_window.py LAUNCHER NOTE"""
import json
import os
import selectors
import subprocess
import sys
import tempfile
import time

launcher, note = sys.argv[1], os.path.abspath(sys.argv[2])
with_display = os.path.join(os.path.dirname(__file__), '..', 'host', 'with_display.sh')

with tempfile.TemporaryDirectory() as home:
    environment = {
        'PATH': os.environ['PATH'], 'HOME': home, 'XDG_RUNTIME_DIR': home,
        'XDG_CONFIG_HOME': os.path.join(home, 'config'), 'XDG_CACHE_HOME': os.path.join(home, 'cache'),
        'XDG_DATA_HOME': os.path.join(home, 'data'), 'GSETTINGS_BACKEND': 'keyfile',
        'GTK_A11Y': 'none', 'NO_AT_BRIDGE': '1',
        # The hook reports what the window shows, and quits it at the end of input.
        'ZARNOK_TEST_HOOK': '1',
    }
    process = subprocess.Popen([with_display, launcher, note], env=environment, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    shown = None
    deadline = time.monotonic() + 120
    while shown is None and time.monotonic() < deadline:
        if not selector.select(timeout=deadline - time.monotonic()):
            break
        line = process.stdout.readline()
        if not line:
            break
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get('event') == 'shown':
            shown = event
    process.stdin.close()
    try:
        status = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        status = 'killed after 60 s'
    print('installed window:', json.dumps(shown), 'exit status', status)
    good = (shown is not None and shown.get('kind') == 'page' and shown.get('note') == note
            and shown.get('missed') == 0 and status == 0)
    sys.exit(0 if good else 1)
