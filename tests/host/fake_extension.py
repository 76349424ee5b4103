#!/usr/bin/python3
# A stand-in for `ZarnokQuickLook serve` that the window tests put in a bundle of
# their own. It writes every line it reads to $ZARNOK_FAKE_LOG, holds back the
# requests for notes whose names start with "slow" until they are cancelled,
# hands those starting with "late" to the real extension a second late,
# answers a note that has a prepared reply beside it ("NOTE.md.mhtml") with that
# reply, and hands everything else to the real extension ($ZARNOK_REAL_EXTENSION).
import json
import os
import shutil
import subprocess
import sys
import threading
import urllib.parse

log = open(os.environ["ZARNOK_FAKE_LOG"], "a", buffering=1)
real = subprocess.Popen([os.environ["ZARNOK_REAL_EXTENSION"], "serve"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True, bufsize=1)
lock = threading.Lock()


def write(line):
    with lock:
        sys.stdout.write(line)
        sys.stdout.flush()


def relay():
    for line in real.stdout:
        write(line)


threading.Thread(target=relay, daemon=True).start()
held = set()
for line in sys.stdin:
    log.write(line)
    request = json.loads(line)
    if request.get("cancel"):
        if request["id"] in held:
            held.discard(request["id"])
            write(json.dumps({"id": request["id"], "status": "cancelled"}) + "\n")
        else:
            real.stdin.write(line)
            real.stdin.flush()
        continue
    path = urllib.parse.unquote(urllib.parse.urlparse(request["file"]).path)
    if os.path.basename(path).startswith("slow"):
        held.add(request["id"])
        continue
    if os.path.basename(path).startswith("late"):
        # A long note: rendered, but a second after it was asked for.
        def forward(line=line):
            with lock:
                real.stdin.write(line)
                real.stdin.flush()
        threading.Timer(1.0, forward).start()
        continue
    if os.path.exists(path + ".mhtml"):
        shutil.copyfile(path + ".mhtml", request["output"])
        named = path + ".canary" if os.path.exists(path + ".canary") else request["output"]
        write(json.dumps({"id": request["id"], "status": "reply", "output": named}) + "\n")
        continue
    real.stdin.write(line)
    real.stdin.flush()
real.stdin.close()
real.wait()
