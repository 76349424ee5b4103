"""The body of bench/host_bench.sh: runs on the display and bus it was given."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_report import report as report_figure
from process_memory import descendants, memory


def report(label, values, target):
    return report_figure(label, values, target, width=52)

build = sys.argv[1]
here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
host = os.path.join(build, "Zarnok.app/Contents/MacOS/Zarnok")
runs = int(os.environ.get("ZARNOK_BENCH_RUNS", "5"))
targets = {"cold": 1500.0, "sample": 150.0, "next": 100.0, "paused": 50.0, "held": 150.0}
pause = float(os.environ.get("ZARNOK_BENCH_PAUSE", "1.0"))  # s on a note before Right
held_notes = 20  # Right held down: keys through this many notes
held_every = 0.1  # s between two keys

scratch = tempfile.mkdtemp(prefix="zarnok-bench-")
notes = os.path.join(scratch, "notes")
os.makedirs(notes)
for name in ("Welcome.md", "horizon.png"):
    shutil.copy(os.path.join(here, "samples", name), notes)
# The next note: another note of the same kind beside the sample.
shutil.copy(os.path.join(here, "samples/Welcome.md"), os.path.join(notes, "Welcome 2.md"))
sample = os.path.join(notes, "Welcome.md")
# Folders of copies of the sample, for stepping through with Right.
def copies(folder, count):
    os.makedirs(os.path.join(scratch, folder))
    shutil.copy(os.path.join(here, "samples/horizon.png"), os.path.join(scratch, folder))
    paths = []
    for i in range(count):
        paths.append(os.path.join(scratch, folder, "Step %02d.md" % (i + 1)))
        shutil.copy(os.path.join(here, "samples/Welcome.md"), paths[-1])
    return paths
paused_notes = copies("paused", runs + 1)
held_down = copies("held", held_notes + 1)
runtime = os.path.join(scratch, "runtime")
os.makedirs(runtime, mode=0o700)
environment = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                   LANG="C.UTF-8")


class Previewer:
    def __init__(self, note):
        self.started = time.monotonic()
        self.process = subprocess.Popen([host, note], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=dict(environment, ZARNOK_TEST_HOOK="1"))

    def send(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()

    def wait(self, name, seen=None, **fields):
        """The next event `name` with `fields`; every event read on the way goes to `seen`."""
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if os.environ.get("ZARNOK_BENCH_DEBUG"):
                print("  event:", line.strip(), file=sys.stderr)
            if seen is not None:
                seen.append(event)
            if event.get("event") == name and all(event.get(k) == v for k, v in fields.items()):
                return event
        raise SystemExit("host_bench: the previewer ended while waiting for " + name)

    def quit(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


met = True
cold, handed, request, following = [], [], [], []
answered = {"sample": [], "next": []}  # request to the extension's answer, ms
loaded = []  # request to the page's load finished, next note, ms
for run in range(runs):
    previewer = Previewer(sample)
    shown = previewer.wait("shown")
    cold.append((time.monotonic() - previewer.started) * 1000)
    if run < runs - 1:
        previewer.quit()

# The last instance stays: warm previews of the sample and its next note, each
# in a new window (a note handed over while a window shows it only raises that
# window, so the cold start's window goes first).
previewer.send({"do": "key", "window": shown["window"], "key": "Escape"})
previewer.wait("closed")
for run in range(runs):
    started = time.monotonic()
    subprocess.run([host, sample], env=environment, check=True)
    answered["sample"].append(previewer.wait("answered")["ms"])
    shown = previewer.wait("shown")
    handed.append((time.monotonic() - started) * 1000)
    request.append(shown["ms"])
    window = shown["window"]
    previewer.send({"do": "key", "window": window, "key": "Right"})
    answered["next"].append(previewer.wait("answered")["ms"])
    shown = previewer.wait("shown")
    following.append(shown["ms"])
    loaded.append(shown["loadedMs"])
    previewer.send({"do": "key", "window": window, "key": "Escape"})
    previewer.wait("closed")

# Right after a pause: the user reads a note for a while, then goes on.
subprocess.run([host, paused_notes[0]], env=environment, check=True)
shown = previewer.wait("shown", note=paused_notes[0])
window = shown["window"]
paused, paused_ready = [], 0
for run in range(runs):
    time.sleep(pause)
    previewer.send({"do": "key", "window": window, "key": "Right"})
    shown = previewer.wait("shown", note=paused_notes[run + 1])
    paused.append(shown["ms"])
    paused_ready += 1 if shown.get("ready") else 0

# Right held down: a key every 100 ms; the last note must follow the last key.
subprocess.run([host, held_down[0]], env=environment, check=True)
previewer.wait("shown", note=held_down[0])
time.sleep(pause)
for i in range(held_notes):
    previewer.send({"do": "key", "window": window, "key": "Right"})
    if i < held_notes - 1:
        time.sleep(held_every)
seen = []
last = previewer.wait("shown", seen, note=held_down[-1])
held_painted = sum(1 for event in seen if event.get("event") == "shown")
previewer.send({"do": "key", "window": window, "key": "Escape"})
previewer.wait("closed")

print("Zarnok preview window (median of %d runs, load average %.1f)" % (runs, os.getloadavg()[0]))
met &= report("cold start to first paint", cold, targets["cold"])
met &= report("sample note, request to first paint (instance running)", request, targets["sample"])
print("%-52s %8.0f ms   (the extension's part: request to its answer)" % ("  of which rendering", statistics.median(answered["sample"])))
print("%-52s %8.0f ms   (a second `Zarnok` started, handed over, painted)" %
      ("  the same, from starting `Zarnok NOTE`", statistics.median(handed)))
met &= report("next note (Right), request to first paint", following, targets["next"])
print("%-52s %8.0f ms   (the extension's part: request to its answer)" % ("  of which rendering", statistics.median(answered["next"])))
print("%-52s %8.0f ms   (request to the page's load finished)" % ("  loaded", statistics.median(loaded)))

met &= report("Right after a pause of %.1f s, key to first paint" % pause, paused, targets["paused"])
print("%-52s %8d of %d" % ("  shown from a reply made ready ahead", paused_ready, runs))
met &= report("Right held down (%d notes, %d ms apart), last key to paint" % (held_notes, held_every * 1000),
              [last["ms"]], targets["held"])
print("%-52s %8d of %d   (the others skipped)" % ("  notes painted on the way", held_painted, held_notes))

# Memory with one window showing the sample.
subprocess.run([host, sample], env=environment, check=True)
previewer.wait("shown")
time.sleep(1)
previewer.send({"do": "extension"})
extension = previewer.wait("extension")["pid"]
print("memory with one window open (MiB):")
groups = {"host (Zarnok)": [previewer.process.pid], "extension (ZarnokQuickLook serve)": [extension],
          "web processes": [p for p in descendants(previewer.process.pid) if p != extension]}
for label, pids in groups.items():
    rows = [row for row in (memory(pid) for pid in pids) if row is not None and row[1] > 0]
    rss = sum(row[1] for row in rows)
    pss = sum(row[2] for row in rows)
    names = ", ".join(sorted(set(row[0] for row in rows)))
    print("  %-36s RSS %7.1f  PSS %7.1f   (%s)" % (label, rss, pss, names))
previewer.quit()
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(0 if met else 1)
