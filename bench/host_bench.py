"""The body of bench/host_bench.sh: runs on the display and bus it was given."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
host = os.path.join(build, "Zarnok.app/Contents/MacOS/Zarnok")
runs = int(os.environ.get("ZARNOK_BENCH_RUNS", "5"))
targets = {"cold": 1500.0, "sample": 150.0, "next": 100.0}

scratch = tempfile.mkdtemp(prefix="zarnok-bench-")
notes = os.path.join(scratch, "notes")
os.makedirs(notes)
for name in ("Welcome.md", "horizon.png"):
    shutil.copy(os.path.join(here, "samples", name), notes)
# The next note: another note of the same kind beside the sample.
shutil.copy(os.path.join(here, "samples/Welcome.md"), os.path.join(notes, "Welcome 2.md"))
sample = os.path.join(notes, "Welcome.md")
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

    def wait(self, name):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == name:
                return event
        raise SystemExit("host_bench: the previewer ended while waiting for " + name)

    def quit(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def memory(pid):
    """(name, RSS, PSS) in MiB of one process."""
    try:
        with open("/proc/%d/comm" % pid) as comm:
            name = comm.read().strip()
        values = {}
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    values[key] = int(rest.split()[0]) / 1024.0
        return name, values.get("Rss", 0.0), values.get("Pss", 0.0)
    except OSError:
        return None


def report(label, values, target):
    median = statistics.median(values)
    verdict = "met" if median <= target else "MISSED"
    print("%-52s %8.0f ms   target <= %5.0f ms  %s   (runs: %s)" %
          (label, median, target, verdict, ", ".join("%.0f" % v for v in values)))
    return median <= target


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

# The last instance stays: warm previews of the sample and its next note.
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

print("Zarnok preview window (median of %d runs, load average %.1f)" % (runs, os.getloadavg()[0]))
met &= report("cold start to first paint", cold, targets["cold"])
met &= report("sample note, request to first paint (instance running)", request, targets["sample"])
print("%-52s %8.0f ms   (the extension's part: request to its answer)" % ("  of which rendering", statistics.median(answered["sample"])))
print("%-52s %8.0f ms   (a second `Zarnok` started, handed over, painted)" %
      ("  the same, from starting `Zarnok NOTE`", statistics.median(handed)))
met &= report("next note (Right), request to first paint", following, targets["next"])
print("%-52s %8.0f ms   (the extension's part: request to its answer)" % ("  of which rendering", statistics.median(answered["next"])))
print("%-52s %8.0f ms   (request to the page's load finished)" % ("  loaded", statistics.median(loaded)))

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
