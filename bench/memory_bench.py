"""The preview window's memory, all its processes together: one window with the
sample note, four windows (`--new-window`), and one window again after three are
closed. Proportional set sizes (PSS), so that pages the processes share are
counted once. Run through bench/memory_bench.sh, which gives it a display.

Targets: one window <= 200 MiB, four windows <= 350 MiB, and closing windows gives
back what they took."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from process_memory import descendants, memory

build = sys.argv[1]
here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
host = os.path.join(build, "Zarnok.app/Contents/MacOS/Zarnok")
settle = float(os.environ.get("ZARNOK_BENCH_SETTLE", "3"))
targets = {1: 200.0, 4: 350.0}

scratch = tempfile.mkdtemp(prefix="zarnok-memory-")
notes = os.path.join(scratch, "notes")
os.makedirs(notes)
for name in ("Welcome.md", "horizon.png"):
    shutil.copy(os.path.join(here, "samples", name), notes)
others = []
for number in (2, 3, 4):
    path = os.path.join(notes, "Welcome %d.md" % number)
    shutil.copy(os.path.join(here, "samples/Welcome.md"), path)
    others.append(path)
sample = os.path.join(notes, "Welcome.md")
runtime = os.path.join(scratch, "runtime")
os.makedirs(runtime, mode=0o700)
environment = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                   LANG="C.UTF-8")


def events(process):
    for line in process.stdout:
        try:
            yield json.loads(line)
        except ValueError:
            continue


def wait(stream, name):
    for event in stream:
        if event.get("event") == name:
            return event
    raise SystemExit("memory_bench: the previewer ended while waiting for " + name)


def measure(label, root, target=None):
    time.sleep(settle)
    rows = [row for row in (memory(pid) for pid in [root] + descendants(root)) if row is not None and row[2] > 0]
    total = sum(row[2] for row in rows)
    parts = {}
    for name, _, value in rows:
        parts[name] = parts.get(name, 0.0) + value
    detail = ", ".join("%s %.0f" % item for item in sorted(parts.items(), key=lambda item: -item[1]))
    verdict = "" if target is None else ("target <= %.0f MiB  %s" % (target, "met" if total <= target else "MISSED"))
    print("%-34s PSS %7.1f MiB   %s\n    (%s)" % (label, total, verdict, detail))
    return target is None or total <= target


previewer = subprocess.Popen([host, sample], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                             env=dict(environment, ZARNOK_TEST_HOOK="1"))
stream = events(previewer)
met = True
try:
    first = wait(stream, "shown")["window"]
    met &= measure("one window, the sample note", previewer.pid, targets[1])
    for path in others:
        subprocess.run([host, "--new-window", path], env=environment, check=True)
        wait(stream, "shown")
    met &= measure("four windows (--new-window)", previewer.pid, targets[4])
    previewer.stdin.write(json.dumps({"do": "windows"}) + "\n")
    previewer.stdin.flush()
    windows = [w if isinstance(w, int) else w.get("window") for w in wait(stream, "windows")["windows"]]
    for window in windows:
        if window != first:
            previewer.stdin.write(json.dumps({"do": "key", "window": window, "key": "Escape"}) + "\n")
            previewer.stdin.flush()
            wait(stream, "closed")
    measure("one window again, three closed", previewer.pid)
finally:
    previewer.stdin.close()
    previewer.wait(timeout=60)
    shutil.rmtree(scratch, ignore_errors=True)
sys.exit(0 if met else 1)
