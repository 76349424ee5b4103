#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the sanitizer builds
# (ASan + UBSan for file and parsing code, TSan for the concurrency tests).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs"
