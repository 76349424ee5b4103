#!/usr/bin/env python3
"""Processor time of `ZarnokQuickLook serve` per request, at human pace.

serve_bench.py measures what a person waits for (wall time); on a machine that
other builds share, that swings by two or three times from run to run. This one
asks the same way (one request, its answer, an idle pause) and reads, for each
request, how much processor time the renderer thread and all the process's
threads spent between the request and its answer (/proc/PID/task/*/schedstat,
nanoseconds). On a quiet machine the renderer thread's time is close to the
wait, so before/after comparisons of render work can be made on a busy one.

Usage: bench/serve_cpu.py [--build DIR] --corpus DIR [--every N] [--pace SECONDS]
"""
import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXTENSION = "Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook"
# The renderer queue's thread, as the kernel names it (15 characters at most).
RENDERER_THREAD = "app.zarnok.prev"


def thread_times(pid):
    """Processor nanoseconds so far of each thread: {tid: (name, ns)}."""
    times = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(os.path.join(task, "comm")) as comm, open(os.path.join(task, "schedstat")) as stat:
                times[task] = (comm.read().strip(), int(stat.read().split()[0]))
        except OSError:
            pass  # a thread that ended meanwhile
    return times


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "build"))
    parser.add_argument("--corpus", required=True, help="a folder of notes (bench/markdown_corpus.py makes one)")
    parser.add_argument("--every", type=int, default=1, help="take every Nth note of the corpus")
    parser.add_argument("--pace", type=float, default=0.2, help="idle time between requests")
    args = parser.parse_args()

    notes = sorted(os.path.join(args.corpus, name) for name in os.listdir(args.corpus))[:: args.every]
    work = tempfile.mkdtemp()
    try:
        # A home of its own: the extension looks for published fonts there.
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"))
        server = subprocess.Popen([os.path.join(args.build, EXTENSION), "serve"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
        time.sleep(1.0)  # a previewer starts its extension before the first note
        renderer, process, waits = [], [], []
        for count, note in enumerate(notes, 1):
            before = thread_times(server.pid)
            start = time.perf_counter()
            request = {"id": str(count), "file": note, "output": os.path.join(work, "out")}
            server.stdin.write(json.dumps(request) + "\n")
            server.stdin.flush()
            json.loads(server.stdout.readline())
            waits.append((time.perf_counter() - start) * 1000)
            after = thread_times(server.pid)
            spent = {task: (ns - before.get(task, (name, 0))[1]) / 1e6 for task, (name, ns) in after.items()}
            renderer.append(sum(ms for task, ms in spent.items() if after[task][0] == RENDERER_THREAD))
            process.append(sum(spent.values()))
            time.sleep(args.pace)
        server.stdin.close()
        server.wait(timeout=60)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{len(notes)} notes, {args.pace * 1000:.0f} ms idle between requests")
    for label, values in (("renderer thread", renderer), ("all threads", process), ("wall", waits)):
        print(f"  {label:<16} median {statistics.median(values):7.1f} ms, 90th percentile {percentile(values, 0.9):7.1f} ms")


if __name__ == "__main__":
    main()
