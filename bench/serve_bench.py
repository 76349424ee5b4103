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
Then the memory a previewer keeps: one process takes the notes back to back for
--rounds rounds, and after each, once idle (--idle seconds without a request, past
the 30 s after which the process lets go of the render it prepared), its
proportional set size (PSS) is read: at most 100 MiB, and no more after the last
round than after the first (within 5 MiB). The figure 5 s after the last answer,
with the next render prepared, is shown beside it.

Usage: bench/serve_bench.py [--build DIR] [--baseline EXTENSION] [--corpus DIR]
                            [--every N | --sample N] [--pace SECONDS]
                            [--rounds N] [--idle SECONDS] [--memory-only]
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


# Seconds after the last answer at which memory is also read while the process
# still keeps the next render prepared (it lets go of that after 30 s idle).
SHORT_IDLE = 5.0


def pss_mib(pid):
    """The process's proportional set size, in MiB."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def memory(command, notes, rounds, idle, env):
    """PSS once idle after each round of the notes, back to back, in one process."""
    work = tempfile.mkdtemp()
    try:
        server = Server(command, work, env)
        time.sleep(1.0)
        figures = [pss_mib(server.process.pid)]
        print(f"  started, idle {figures[0]:.0f} MiB", flush=True)
        for round_ in range(1, rounds + 1):
            for note in notes:
                server.ask(note)
            answered = time.perf_counter()
            busy = pss_mib(server.process.pid)
            time.sleep(SHORT_IDLE)
            warm = pss_mib(server.process.pid)
            time.sleep(max(0.0, idle - (time.perf_counter() - answered)))
            figures.append(pss_mib(server.process.pid))
            print(f"  after round {round_} ({round_ * len(notes)} notes): {busy:.0f} MiB at the last answer, "
                  f"{warm:.0f} MiB {SHORT_IDLE:g} s later (prepared for the next note), "
                  f"{figures[-1]:.0f} MiB after {idle:g} s idle", flush=True)
        server.close()
        return figures
    finally:
        shutil.rmtree(work, ignore_errors=True)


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
    parser.add_argument("--sample", type=int, help="take this many notes, evenly spread over the corpus")
    parser.add_argument("--pace", type=float, default=0.2, help="idle time between requests at human pace")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the notes for the memory figure (0: none)")
    parser.add_argument("--idle", type=float, default=40.0, help="seconds idle before memory is read")
    parser.add_argument("--memory-only", action="store_true", help="measure memory alone, not latency")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp()
    try:
        corpus = args.corpus
        if not corpus:
            corpus = os.path.join(scratch, "corpus")
            subprocess.run([sys.executable, os.path.join(here, "bench", "markdown_corpus.py"), corpus], check=True)
        notes = sorted(os.path.join(corpus, name) for name in os.listdir(corpus))[:: args.every]
        if args.sample and args.sample < len(notes):
            notes = [notes[i * len(notes) // args.sample] for i in range(args.sample)]
        # A home of its own: the extension looks for published fonts there.
        env = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_DATA_HOME=os.path.join(scratch, "home", "data"))
        os.makedirs(env["HOME"], exist_ok=True)
        math = os.path.join(scratch, "math.mjs")
        shutil.copy(os.path.join(here, "resources", "src", "math.js"), math)

        print(f"{len(notes)} notes, {sum(os.path.getsize(n) for n in notes) / 1024:.0f} KiB, "
              f"{args.pace * 1000:.0f} ms idle between requests at human pace", flush=True)
        results = {}
        extension = [os.path.join(args.build, EXTENSION), "serve"]
        if args.rounds:
            print(f"memory, {args.rounds} rounds, PSS after {args.idle:g} s idle:", flush=True)
            results["memory"] = memory(extension, notes, args.rounds, args.idle, env)
        if args.memory_only:
            return finish(results)
        results["ours"] = run("ZarnokQuickLook serve", extension, notes, args.pace, env)
        if args.baseline:
            results["baseline"] = run("baseline serve", [args.baseline, "serve"], notes, args.pace, env)
        results["peer"] = run("node peer", ["node", os.path.join(here, "bench", "serve_peer.mjs"),
                                            os.path.join(here, "resources"), math], notes, args.pace, env)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    finish(results)


def finish(results):
    missed = False
    print()
    if "memory" in results:
        figures = results["memory"]
        last, first = figures[-1], figures[1]
        ok = last <= 100 and last <= first + 5
        missed |= not ok
        print(f"{'idle PSS after each round':<32} {', '.join(f'{f:.0f}' for f in figures[1:])} MiB "
              f"(target <= 100 MiB, no growth) {'ok' if ok else 'MISSED'}")
    if "ours" not in results:
        sys.exit(1 if missed else 0)
    ours = results["ours"]
    checks = [
        ("human pace, median", ours["median"] * 1000, "ms", 20.0),
        ("human pace, 90th percentile", ours["p90"] * 1000, "ms", 60.0),
    ]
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
