"""The body of bench/file_manager_bench.sh: runs on the display it was given,
with session buses of its own (one per measured start, so that every cold start
is one)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from gi.repository import Gio, GLib

from bench_report import report as report_figure

build = sys.argv[1]
here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
host = os.path.join(build, "Zarnok.app/Contents/MacOS/Zarnok")
installed = "/usr/libexec/org.gnome.NautilusPreviewer"
runs = int(os.environ.get("ZARNOK_BENCH_RUNS", "5"))
targets = {"warm": 150.0, "cold": 1000.0, "right": 100.0}
NAME, PATH, VERSION2 = "org.gnome.NautilusPreviewer", "/org/gnome/NautilusPreviewer", "org.gnome.NautilusPreviewer2"


def report(label, values, target=None):
    if target is not None:
        return report_figure(label, values, target, width=58)
    values = sorted(values)
    print("%-58s %8.0f ms   (runs: %s)" % (label, values[len(values) // 2], ", ".join("%.0f" % v for v in values)))
    return True


scratch = tempfile.mkdtemp(prefix="zarnok-fm-bench-")
notes = os.path.join(scratch, "Notes")
os.makedirs(notes)
shutil.copy(os.path.join(here, "samples/horizon.png"), notes)
# The sample note under several names, so that no run shows a note already
# shown, and its text as a plain text file beside them.
note_paths = []
for i in range(2 * runs + 2):
    note_paths.append(os.path.join(notes, "Note %02d.md" % (i + 1)))
    shutil.copy(os.path.join(here, "samples/Welcome.md"), note_paths[-1])
text_path = os.path.join(notes, "Welcome.txt")
shutil.copy(os.path.join(here, "samples/Welcome.md"), text_path)
runtime = os.path.join(scratch, "runtime")
os.makedirs(runtime, mode=0o700)
environment = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                   LANG="C.UTF-8", GTK_A11Y="none", NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")


def uri(path):
    return GLib.filename_to_uri(path, None)


class Bus:
    """A session bus that starts only the services in its own folder."""

    def __init__(self, name, service=None):
        folder = os.path.join(scratch, "bus-" + name)
        os.makedirs(os.path.join(folder, "services"), exist_ok=True)
        if service is not None:
            with open(os.path.join(folder, "services", NAME + ".service"), "w") as file:
                file.write("[D-BUS Service]\nName=%s\nExec=%s\n" % (NAME, service))
        with open(os.path.join(folder, "bus.conf"), "w") as file:
            file.write("<busconfig><type>session</type><listen>unix:dir=%s</listen><servicedir>%s</servicedir>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"
                       % (folder, os.path.join(folder, "services")))
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + os.path.join(folder, "bus.conf"),
                                        "--nofork", "--print-address"], stdout=subprocess.PIPE, text=True,
                                       env=environment, stderr=subprocess.DEVNULL)
        self.address = self.daemon.stdout.readline().strip()
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def show(self, path, close_if_shown=False):
        self.connection.call_sync(NAME, PATH, VERSION2, "ShowFile", GLib.Variant("(ssb)", (uri(path), "x11:0", close_if_shown)),
                                  None, Gio.DBusCallFlags.NONE, 30000, None)

    def close(self):
        self.connection.call_sync(NAME, PATH, VERSION2, "Close", None, None, Gio.DBusCallFlags.NONE, 30000, None)

    def end(self):
        self.connection.close_sync(None)
        self.daemon.kill()
        self.daemon.wait()


class Events:
    """Zarnok's test hook events, read on a thread as they come, each with the
    time it was read."""

    def __init__(self, stream):
        self.lines, self.condition = [], threading.Condition()
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for line in stream:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            with self.condition:
                self.lines.append((time.monotonic(), event))
                self.condition.notify_all()

    def wait(self, name, after=0.0, allowed=60.0, **fields):
        """The first event `name` with `fields` read after `after`, with its time."""
        deadline = time.monotonic() + allowed
        with self.condition:
            while True:
                for at, event in self.lines:
                    if at >= after and event.get("event") == name and all(event.get(k) == v for k, v in fields.items()):
                        return at, event
                left = deadline - time.monotonic()
                if left <= 0:
                    raise SystemExit("file_manager_bench: no %s event (%s)" % (name, fields))
                self.condition.wait(left)


def mapped(part, since, allowed=30.0):
    """Time from `since` until a window whose title contains `part` is mapped (ms)."""
    deadline = time.monotonic() + allowed
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", part], capture_output=True, text=True)
        if found.stdout.strip():
            return (time.monotonic() - since) * 1000
        time.sleep(0.005)
    raise SystemExit("file_manager_bench: no window for " + part)


def gone(part, allowed=10.0):
    deadline = time.monotonic() + allowed
    while time.monotonic() < deadline:
        if not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", part], capture_output=True).stdout.strip():
            return
        time.sleep(0.02)


met = True
results = {}

# Zarnok's service, running: Space on a note, then Right once its neighbours are ready.
bus = Bus("warm")
service = subprocess.Popen([host, "--file-manager-previewer"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=dict(environment, DBUS_SESSION_BUS_ADDRESS=bus.address, ZARNOK_TEST_HOOK="1"))
events = Events(service.stdout)
events.wait("file-manager-service")
# A first note warms the instance as a user's first Space of the session would.
bus.show(note_paths[-1])
events.wait("shown", note=note_paths[-1])
bus.close()
warm, right = [], []
ready = 0  # next notes shown from a reply made ready ahead
inner = {"warm": [], "right": []}  # the window's own figure: its request to the extension to first paint
for run in range(runs):
    note, following = note_paths[2 * run], note_paths[2 * run + 1]
    time.sleep(0.5)
    started = time.monotonic()
    bus.show(note)
    at, shown = events.wait("shown", after=started, note=note)
    warm.append((at - started) * 1000)
    inner["warm"].append(shown["ms"])
    time.sleep(1.0)  # reading the note: its neighbours are made ready meanwhile
    started = time.monotonic()
    service.stdin.write(json.dumps({"do": "key", "window": shown["window"], "key": "Right"}) + "\n")
    service.stdin.flush()
    events.wait("file-manager-selection", after=started)
    bus.show(following)  # what GNOME Files does on the SelectionEvent
    at, shown = events.wait("shown", after=started, note=following)
    right.append((at - started) * 1000)
    inner["right"].append(shown["ms"])
    ready += 1 if shown.get("ready") else 0
    bus.close()
service.stdin.close()
service.wait(timeout=60)
bus.end()

# Zarnok activated cold by the bus: its events through a pipe the bench holds open.
cold = []
for run in range(runs):
    fifo_in, log = os.path.join(scratch, "cold-in-%d" % run), os.path.join(scratch, "cold-%d.log" % run)
    os.mkfifo(fifo_in)
    holder = os.open(fifo_in, os.O_RDWR)
    bus = Bus("cold-%d" % run, "/bin/sh -c \"ZARNOK_TEST_HOOK=1 exec '%s' --file-manager-previewer <'%s' >'%s'\""
              % (host, fifo_in, log))
    started = time.monotonic()
    bus.show(note_paths[run])
    deadline = started + 30
    at = None
    while at is None and time.monotonic() < deadline:
        with open(log) if os.path.exists(log) else open(os.devnull) as file:
            for line in file:
                if '"event":"shown"' in line:
                    at = time.monotonic()
        time.sleep(0.002)
    if at is None:
        raise SystemExit("file_manager_bench: the activated service showed nothing")
    cold.append((at - started) * 1000)
    os.close(holder)  # end of input: it quits
    time.sleep(0.5)
    bus.end()

# The installed previewer on the same files: cold (a new bus each time) and running.
installed_cold, installed_warm, installed_text = [], [], []
for run in range(runs):
    bus = Bus("installed-%d" % run, installed)
    started = time.monotonic()
    bus.show(note_paths[run])
    installed_cold.append(mapped(os.path.basename(note_paths[run]), started))
    bus.close()
    gone(os.path.basename(note_paths[run]))
    time.sleep(0.5)
    started = time.monotonic()
    bus.show(note_paths[runs + run])
    installed_warm.append(mapped(os.path.basename(note_paths[runs + run]), started))
    bus.close()
    gone(os.path.basename(note_paths[runs + run]))
    time.sleep(0.5)
    started = time.monotonic()
    bus.show(text_path)
    installed_text.append(mapped(os.path.basename(text_path), started))
    bus.close()
    gone(os.path.basename(text_path))
    bus.end()

print("Space in the file manager (median of %d runs, load average %.1f)" % (runs, os.getloadavg()[0]))
met &= report("Zarnok running: ShowFile on a note to first paint", warm, targets["warm"])
report("  of which the window's request to first paint", inner["warm"])
met &= report("Zarnok activated cold: ShowFile to first paint", cold, targets["cold"])
met &= report("Zarnok: Right, SelectionEvent, ShowFile, next note painted", right, targets["right"])
report("  of which the window's request to first paint", inner["right"])
print("%-58s %8d of %d" % ("  shown from a reply made ready ahead", ready, runs))
report("installed previewer, cold: the note (as source), window up", installed_cold)
report("installed previewer, running: the note (as source), window up", installed_warm)
report("installed previewer, running: a text file, window up", installed_text)
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(0 if met else 1)
