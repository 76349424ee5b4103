#!/usr/bin/env python3
"""Whole-process benchmark of `ZarnokQuickLook serve` over a corpus of real notes.

Two ways a previewer uses the process, each against its target:
  human pace     one request, its answer, then the given idle time (200 ms): the
                 latency of each request; median <= 20 ms, 90th percentile <= 60 ms.
  back to back   every request as soon as the previous one is answered: the
                 total; at least twice as fast as a baseline build, when one is given.
Side by side, in the same run and on the same files: the node peer (a long-lived
node process with the same markdown-it, KaTeX and highlight.js, bench/serve_peer.mjs)
and, with --baseline, the extension of another build (an older commit).

Usage: bench/serve_bench.py [--build DIR] [--baseline EXTENSION] [--corpus DIR]
                            [--every N] [--pace SECONDS]
Without --corpus, bench/markdown_corpus.py gathers one into a temporary folder.
Exits 1 when a target is missed.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXTENSION = "Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook"


class Server:
    """One serving process, asked one request at a time."""

    def __init__(self, command, work, env):
        self.work = work
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True, bufsize=1)
        self.count = 0

    def ask(self, note):
        self.count += 1
        request = {"id": str(self.count), "file": note, "output": os.path.join(self.work, "out")}
        start = time.perf_counter()
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        elapsed = time.perf_counter() - start
        return elapsed, answer.get("status")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def run(name, command, notes, pace, env):
    work = tempfile.mkdtemp()
    try:
        figures = {}
        server = Server(command, work, env)
        time.sleep(1.0)  # a previewer starts its extension before the first note
        latencies, statuses = [], {}
        for note in notes:
            elapsed, status = server.ask(note)
            latencies.append(elapsed)
            statuses[status] = statuses.get(status, 0) + 1
            time.sleep(pace)
        server.close()
        figures["median"] = statistics.median(latencies)
        figures["p90"] = percentile(latencies, 0.9)
        figures["statuses"] = statuses

        server = Server(command, work, env)
        time.sleep(1.0)
        start = time.perf_counter()
        for note in notes:
            server.ask(note)
        figures["total"] = time.perf_counter() - start
        server.close()
        print(f"  {name}: human pace median {figures['median']*1000:.1f} ms, p90 {figures['p90']*1000:.1f} ms; "
              f"back to back {figures['total']:.2f} s; answers {statuses}", flush=True)
        return figures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "build"))
    parser.add_argument("--baseline", help="the extension executable of another build, for the back-to-back target")
    parser.add_argument("--corpus")
    parser.add_argument("--every", type=int, default=1, help="take every Nth note of the corpus")
    parser.add_argument("--pace", type=float, default=0.2, help="idle time between requests at human pace")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp()
    try:
        corpus = args.corpus
        if not corpus:
            corpus = os.path.join(scratch, "corpus")
            subprocess.run([sys.executable, os.path.join(here, "bench", "markdown_corpus.py"), corpus], check=True)
        notes = sorted(os.path.join(corpus, name) for name in os.listdir(corpus))[:: args.every]
        # A home of its own: the extension looks for published fonts there.
        env = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_DATA_HOME=os.path.join(scratch, "home", "data"))
        os.makedirs(env["HOME"], exist_ok=True)
        math = os.path.join(scratch, "math.mjs")
        shutil.copy(os.path.join(here, "resources", "src", "math.js"), math)

        print(f"{len(notes)} notes, {sum(os.path.getsize(n) for n in notes) / 1024:.0f} KiB, "
              f"{args.pace * 1000:.0f} ms idle between requests at human pace", flush=True)
        results = {}
        results["ours"] = run("ZarnokQuickLook serve", [os.path.join(args.build, EXTENSION), "serve"], notes, args.pace, env)
        if args.baseline:
            results["baseline"] = run("baseline serve", [args.baseline, "serve"], notes, args.pace, env)
        results["peer"] = run("node peer", ["node", os.path.join(here, "bench", "serve_peer.mjs"),
                                            os.path.join(here, "resources"), math], notes, args.pace, env)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    ours = results["ours"]
    checks = [
        ("human pace, median", ours["median"] * 1000, "ms", 20.0),
        ("human pace, 90th percentile", ours["p90"] * 1000, "ms", 60.0),
    ]
    missed = False
    print()
    for label, value, unit, target in checks:
        ok = value <= target
        missed |= not ok
        print(f"{label:<32} {value:8.1f} {unit} (target <= {target:g} {unit}; peer "
              f"{results['peer']['median' if 'median' in label else 'p90'] * 1000:.1f} {unit}) {'ok' if ok else 'MISSED'}")
    if "baseline" in results:
        speedup = results["baseline"]["total"] / ours["total"]
        ok = speedup >= 2.0
        missed |= not ok
        print(f"{'back to back, speed-up':<32} {speedup:8.2f} x  ({ours['total']:.2f} s against {results['baseline']['total']:.2f} s; "
              f"target >= 2; peer {results['peer']['total']:.2f} s) {'ok' if ok else 'MISSED'}")
    else:
        print(f"{'back to back':<32} {ours['total']:8.2f} s  (no --baseline: speed-up not measured; peer {results['peer']['total']:.2f} s)")
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
