#!/usr/bin/env bash
# Pathological notes through the real extension: every generator of
# tests/e2e/pathological_notes.py at 64 KiB and at 256 KiB (the document limit),
# each note in a `ZarnokQuickLook serve` of its own that has first answered a
# one-line note (so the process start is not counted; preview_bench.sh measures
# it), timed from the request to its answer. Every render evaluates the scripts
# afresh, so each time includes that evaluation (a few hundred milliseconds).
#
# Prints one row per note: name, wall ms at 64K and 256K, their ratio, the
# processor ms the serve spent on the 256K note (all threads; on a shared,
# busy machine the wall time grows and this does not), and what the 256K note
# was answered with (page, limit, or the notice that must not come). The
# machine's load average is printed first, since the targets are wall times.
# Exits non-zero when a note at 256K takes over 2 s, is answered with anything
# but a page or the limit notice ("nul-characters" must get the encoding
# notice: a note holding U+0000 is refused as not text), or takes more than 8
# times as long as at 64K. The ratio is only judged when the 256K time is over
# 50 ms: below that, scheduling noise on a shared machine is as large as the
# render and the ratio says nothing about growth.
#
# Usage: bench/pathological_bench.sh [BUILD_DIR] (default: build)
#        ZARNOK_BENCH_ONLY=REGEX limits the notes to the names matching REGEX.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
executable="$build/Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook"
languages="$build/Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/Resources/Preview/languages.json"
generator="$here/tests/e2e/pathological_notes.py"

command -v python3 >/dev/null || { echo "pathological_bench: python3 is missing (scripts/setup.sh)" >&2; exit 1; }
[ -x "$executable" ] || { echo "pathological_bench: build $executable first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: the extension looks for published fonts there.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"

python3 "$generator" $((64 * 1024)) "$work/64" > "$work/names.txt"
python3 "$generator" $((256 * 1024)) "$work/256" > /dev/null

python3 - "$executable" "$languages" "$work" "${ZARNOK_BENCH_ONLY:-}" <<'PY'
import base64, json, os, re, subprocess, sys, time

executable, languages, work, only = sys.argv[1:5]
names = [n for n in open(os.path.join(work, "names.txt")).read().split() if re.search(only, n)]
english = json.load(open(languages))["en"]
WITHIN_MS, RATIO, NOISE_MS = 2000, 8, 50

# The notices, told apart by their sentence in the page (the extension's own
# English message table, so that a changed wording cannot pass unseen).
notices = {key: english[key] for key in ("limit", "timeout", "failed", "file", "encoding") if key in english}
expected = {"nul-characters": "encoding"}


def page_of(mhtml):
    """The HTML part of a reply, decoded."""
    text = mhtml.decode("utf-8", "replace")
    head, _, rest = text.partition("Content-Location: cid:page")
    body = re.split(r"\r?\n\r?\n", rest, maxsplit=1)[1].split("------=", 1)[0]
    return base64.b64decode("".join(body.split())).decode("utf-8", "replace")


def answer_kind(page):
    for key, sentence in notices.items():
        if '<p role="status">' + sentence + "</p>" in page and len(page) < 2000:
            return key
    return "page"


TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")
warmup = os.path.join(work, "warmup.md")
with open(warmup, "w") as note:
    note.write("# warm\n")


def processor_ms(pid):
    """User and system time of a process, all threads, in milliseconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS


def ask(serve, ident, note, output):
    serve.stdin.write(json.dumps({"id": ident, "file": note, "output": output}) + "\n")
    serve.stdin.flush()
    line = serve.stdout.readline()
    return json.loads(line) if line.strip() else {}


def timed(size, name):
    """Wall and processor milliseconds from request to answer in a serve of its
    own, and the kind of answer."""
    note = os.path.join(work, size, name + ".md")
    output = os.path.join(work, size, name + ".mhtml")
    serve = subprocess.Popen([executable, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        ask(serve, "warmup", warmup, os.path.join(work, "warmup.mhtml"))
        cpu = processor_ms(serve.pid)
        started = time.monotonic()
        answer = ask(serve, name, note, output)
        elapsed = (time.monotonic() - started) * 1000
        cpu = processor_ms(serve.pid) - cpu
        serve.stdin.close()
        serve.wait(timeout=60)
    finally:
        if serve.poll() is None:
            serve.kill()
            serve.wait()
    if answer.get("status") != "reply":
        return elapsed, cpu, "no-reply"
    with open(output, "rb") as reply:
        return elapsed, cpu, answer_kind(page_of(reply.read()))


failures = []
worst_ratio, worst_ratio_name = 0.0, ""
slowest, slowest_name = 0.0, ""
print("load average: " + " ".join(open("/proc/loadavg").read().split()[:3]) + f" on {os.cpu_count()} processors")
print(f"{'note':<36} {'64K ms':>8} {'256K ms':>8} {'ratio':>6}{'':8} {'256K cpu':>8}  result")
slowest_cpu = 0.0
for name in names:
    small, _, _ = timed("64", name)
    large, cpu, kind = timed("256", name)
    slowest_cpu = max(slowest_cpu, cpu)
    ratio = large / max(small, 1.0)
    judged = large >= NOISE_MS
    problems = []
    if large > WITHIN_MS:
        problems.append(f"over {WITHIN_MS} ms")
    if judged and ratio > RATIO:
        problems.append(f"ratio over {RATIO}")
    want = expected.get(name)
    if (want and kind != want) or (not want and kind not in ("page", "limit")):
        problems.append(f"answered {kind}")
    if judged and ratio > worst_ratio:
        worst_ratio, worst_ratio_name = ratio, name
    if large > slowest:
        slowest, slowest_name = large, name
    mark = "" if judged else " (noise)"
    print(f"{name:<36} {small:8.0f} {large:8.0f} {ratio:6.1f}{mark:8} {cpu:8.0f}  {kind}"
          f"{'  FAIL: ' + ', '.join(problems) if problems else ''}")
    if problems:
        failures.append(name)

print(f"{len(names)} notes; slowest at 256K: {slowest_name} {slowest:.0f} ms (target <= {WITHIN_MS}); "
      f"worst ratio 256K/64K: {worst_ratio_name} {worst_ratio:.1f} (target <= {RATIO}, notes under {NOISE_MS} ms not judged); "
      f"most processor time at 256K: {slowest_cpu:.0f} ms")
print("load average after: " + " ".join(open("/proc/loadavg").read().split()[:3]))
if failures:
    print("failed: " + " ".join(failures))
sys.exit(1 if failures else 0)
PY
