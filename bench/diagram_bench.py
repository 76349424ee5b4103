#!/usr/bin/env python3
"""Diagrams through a warm `ZarnokQuickLook serve`, at human pace.

A note with five typical diagrams (a 12-node flowchart, a sequence of 8 messages,
a class diagram of 6 classes, a state diagram of 8 states, an ER diagram of 5
entities), in a serve process started fresh for each round:
  first      the note's first render (every diagram drawn): target <= 400 ms
  edited     the note again after an edit outside its diagrams (every picture
             kept by the process, nothing drawn): target <= 60 ms
Beside them, for reference, the same note with its fences renamed (no diagrams).
Each figure is the median of ROUNDS rounds; a round waits a second after starting
the process and half a second between requests, as a person would.

Then the same two notes through `ZarnokQuickLook preview`, a cold process each
(the drawing process started, and its library evaluated, for the note with
diagrams only), median of ROUNDS runs.

With --baseline OLD the same figures of another build follow, for the cost of
a change (drawing in a process of its own against drawing in the extension's).

Usage: bench/diagram_bench.py [--build DIR] [--baseline DIR] [--rounds N]
Exits 1 when a target is missed.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXTENSION = "Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook"

DIAGRAMS = [
    "graph TD\n" + "\n".join(f"  S{i}[Step {i}] --> S{i + 1}[Step {i + 1}]" for i in range(1, 12)) +
    "\n  S3 --> S7\n  S5 -->|retry| S2",
    "sequenceDiagram\n" + "\n".join(
        f"  {a}->>{b}: message {i}" for i, (a, b) in enumerate(
            [("Host", "Extension"), ("Extension", "Engine"), ("Engine", "Scripts"), ("Scripts", "Engine"),
             ("Engine", "Extension"), ("Extension", "Fonts"), ("Fonts", "Extension"), ("Extension", "Host")], 1)),
    "classDiagram\n  class Note {\n    +String title\n    +render()\n  }\n  class Image\n  class Formula\n"
    "  class Diagram\n  class Font\n  class Page\n  Note --> Image\n  Note --> Formula\n  Note --> Diagram\n"
    "  Page --> Note\n  Page --> Font",
    "stateDiagram-v2\n  [*] --> Idle\n  Idle --> Reading\n  Reading --> Parsing\n  Parsing --> Drawing\n"
    "  Drawing --> Sanitizing\n  Sanitizing --> Assembling\n  Assembling --> Answered\n  Parsing --> Failed\n"
    "  Answered --> [*]\n  Failed --> [*]",
    "erDiagram\n  NOTE ||--o{ IMAGE : shows\n  NOTE ||--o{ DIAGRAM : draws\n  NOTE }o--|| FOLDER : lies-in\n"
    "  FOLDER ||--o{ FONT : publishes",
]


def note(title, fence="mermaid"):
    parts = [f"# {title}\n\nA note with five diagrams and some text around them.\n"]
    for i, source in enumerate(DIAGRAMS, 1):
        parts.append(f"## Diagram {i}\n\nWhat the diagram shows, in a sentence or two.\n\n```{fence}\n{source}\n```\n")
    return "\n".join(parts)


class Server:
    def __init__(self, executable, work, env):
        self.work = work
        self.process = subprocess.Popen([executable, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True, bufsize=1)
        self.count = 0

    def ask(self, path):
        self.count += 1
        output = os.path.join(self.work, f"reply-{self.count}.mhtml")
        start = time.perf_counter()
        self.process.stdin.write(json.dumps({"id": str(self.count), "file": path, "output": output}) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        elapsed = time.perf_counter() - start
        if answer.get("status") != "reply":
            raise SystemExit(f"diagram_bench: {path} was answered {answer}")
        with open(output, encoding="utf-8", errors="replace") as reply:
            pictures = reply.read().count("Content-ID: <diagram-")
        return elapsed, pictures

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def preview(executable, path, work, env):
    output = os.path.join(work, "preview.mhtml")
    start = time.perf_counter()
    subprocess.run([executable, "preview", path, "--output", output], env=env, check=True,
                   stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(output, encoding="utf-8", errors="replace") as reply:
        return elapsed, reply.read().count("Content-ID: <diagram-")


def measure(executable, args):
    work = tempfile.mkdtemp()
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "home", "data"))
    os.makedirs(env["HOME"])
    paths = {}
    for name, text in [("first", note("Five diagrams")), ("edited", note("Five diagrams, edited")),
                       ("plain", note("Five diagrams", fence="text"))]:
        paths[name] = os.path.join(work, f"{name}.md")
        with open(paths[name], "w") as file:
            file.write(text)

    figures = {"first": [], "edited": [], "plain": []}
    drawn = []
    for _ in range(args.rounds):
        server = Server(executable, work, env)
        time.sleep(args.idle)
        elapsed, pictures = server.ask(paths["first"])
        # Each diagram travels in the light and the dark scheme; a busy machine
        # may spend the note's drawing budget before the last one.
        drawn.append(pictures // 2)
        figures["first"].append(elapsed)
        time.sleep(0.5)
        figures["edited"].append(server.ask(paths["edited"])[0])
        time.sleep(0.5)
        figures["plain"].append(server.ask(paths["plain"])[0])
        server.close()
    figures["preview"], figures["preview plain"] = [], []
    first_drawn, drawn = min(drawn), []
    for _ in range(args.rounds):
        elapsed, pictures = preview(executable, paths["first"], work, env)
        # A cold process on a busy machine may spend the note's drawing budget
        # before the last diagram: shown, not fatal.
        drawn.append(pictures // 2)
        figures["preview"].append(elapsed)
        figures["preview plain"].append(preview(executable, paths["plain"], work, env)[0])
    medians = {name: statistics.median(values) * 1000 for name, values in figures.items()}
    medians["first drawn"] = first_drawn
    medians["preview drawn"] = min(drawn)
    return medians


def report(title, medians):
    print(title)
    print(f"  five diagrams, first render:  {medians['first']:7.1f} ms  (target <= 400 ms; at least "
          f"{medians['first drawn']} drawn)")
    print(f"  after an edit outside them:   {medians['edited']:7.1f} ms  (target <= 60 ms)")
    print(f"  the same note without them:   {medians['plain']:7.1f} ms")
    print(f"  preview of the five diagrams: {medians['preview']:7.1f} ms  (at least {medians['preview drawn']} drawn)")
    print(f"  preview of the note without:  {medians['preview plain']:7.1f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "build"))
    parser.add_argument("--baseline", help="another build to measure the same way")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--idle", type=float, default=3.0,
                        help="seconds between starting the process and the first request")
    args = parser.parse_args()
    builds = [("this build", args.build)] + ([("baseline", args.baseline)] if args.baseline else [])
    results = []
    for title, build in builds:
        executable = os.path.join(build, EXTENSION)
        if not os.access(executable, os.X_OK):
            raise SystemExit(f"diagram_bench: build {executable} first")
        results.append((f"{title} ({build})", measure(executable, args)))
    for title, medians in results:
        report(title, medians)
    medians = results[0][1]
    met = medians["first"] <= 400 and medians["edited"] <= 60 and medians["first drawn"] == len(DIAGRAMS)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
