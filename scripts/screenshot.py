#!/usr/bin/env python3
"""Makes the README's screenshots from the real preview window: the sample note,
light and dark, each on a virtual display of its own (tests/host/with_display.sh),
saved by the window itself through the host's test hook.

usage: scripts/screenshot.py [BUILD_DIR]   (writes docs/preview-{light,dark}.png of samples/Welcome.md
                                           and docs/diagram-{light,dark}.png of samples/Diagrams.md)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build"))
host = os.path.join(build, "Zarnok.app/Contents/MacOS/Zarnok")


def shoot(sample, scheme, output):
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as scratch:
        settings = os.path.join(scratch, "config/glib-2.0/settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as keyfile:
            keyfile.write("[org/gnome/desktop/interface]\ncolor-scheme='prefer-%s'\n" % scheme)
        runtime = os.path.join(scratch, "runtime")
        os.makedirs(runtime, mode=0o700)
        environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_RUNTIME_DIR=runtime,
                           XDG_CACHE_HOME=os.path.join(scratch, "cache"), GSETTINGS_BACKEND="keyfile",
                           GTK_A11Y="none", ZARNOK_TEST_HOOK="1", LANG="C.UTF-8")
        process = subprocess.Popen([os.path.join(here, "tests/host/with_display.sh"), host, sample],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment, text=True)

        def send(command):
            process.stdin.write(json.dumps(command) + "\n")
            process.stdin.flush()

        def wait(name):
            for line in process.stdout:
                try:
                    event = json.loads(line)
                except ValueError:
                    continue
                if event.get("event") == name:
                    return event
            raise SystemExit("screenshot: the previewer ended before %s" % name)

        wait("shown")
        # Fonts and the picture are in once the document says so.
        for _ in range(100):
            send({"do": "eval", "script": "document.fonts.status + ' ' + document.readyState"})
            if wait("eval")["result"] == "loaded complete":
                break
            time.sleep(0.1)
        time.sleep(0.5)
        send({"do": "screenshot", "path": output})
        if not wait("screenshot")["saved"]:
            raise SystemExit("screenshot: the window could not be saved")
        process.stdin.close()
        process.wait(timeout=30)
        print("screenshot: " + output)


for note, name in (("Welcome.md", "preview"), ("Diagrams.md", "diagram")):
    for scheme in ("light", "dark"):
        shoot(os.path.join(here, "samples", note), scheme, os.path.join(here, "docs/%s-%s.png" % (name, scheme)))
