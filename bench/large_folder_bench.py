"""The body of bench/large_folder_bench.sh: runs on the display and bus it was given."""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from bench_report import report

build = sys.argv[1]
host = os.path.join(build, "Zarnok.app/Contents/MacOS/Zarnok")
runs = int(os.environ.get("ZARNOK_BENCH_RUNS", "3"))
count = int(os.environ.get("ZARNOK_BENCH_NOTES", "100000"))
targets = {"unanswered": 100.0, "right": 150.0}

scratch = tempfile.mkdtemp(prefix="zarnok-folder-bench-")
notes = os.path.join(scratch, "notes")
os.makedirs(notes)
names = ["Note %06d.md" % i for i in range(count)]
for name in names:
    with open(os.path.join(notes, name), "w") as note:
        note.write("# " + name + "\n\nA note among many.\n")
runtime = os.path.join(scratch, "runtime")
os.makedirs(runtime, mode=0o700)
environment = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                   LANG="C.UTF-8", ZARNOK_TEST_HOOK="1")


class Previewer:
    """The host with its hook; events are read on a thread of their own."""

    def __init__(self, note):
        self.process = subprocess.Popen([host, note], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=environment)
        self.events = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                pass

    def send(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()

    def wait(self, name, timeout=120, **fields):
        deadline = time.monotonic() + timeout
        while True:
            event = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            if event.get("event") == name and all(event.get(k) == v for k, v in fields.items()):
                return event

    def quit(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


met = True
unanswered, right = [], []
middle = os.path.join(notes, names[count // 2])
for run in range(runs):
    previewer = Previewer(middle)
    previewer.wait("shown", note=middle)
    # Asks "windows" one after the other until both neighbours are ready (or
    # 10 s pass): the longest wait for an answer is how long the window froze.
    longest, ready, deadline = 0.0, 0, time.monotonic() + 10
    while ready < 2 and time.monotonic() < deadline:
        asked = time.monotonic()
        previewer.send({"do": "windows"})
        event = previewer.wait("windows")
        longest = max(longest, (time.monotonic() - asked) * 1000)
        ready = event["windows"][0]["readyReplies"] - 1 if event["windows"] else 0
        time.sleep(0.02)
    unanswered.append(longest)
    sent = time.monotonic()
    previewer.send({"do": "key", "key": "Right"})
    previewer.wait("shown", note=os.path.join(notes, names[count // 2 + 1]))
    right.append((time.monotonic() - sent) * 1000)
    previewer.quit()

met &= report("longest unanswered hook command while settling (%d notes)" % count, unanswered,
              targets["unanswered"])
met &= report("Right, key to first paint (%d notes)" % count, right, targets["right"])
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(0 if met else 1)
