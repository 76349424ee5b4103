#!/usr/bin/env bash
# Runs every libFuzzer target of build-fuzz: first its regression inputs
# (fuzz/regressions/<target>/), then SECONDS (default 60) of fuzzing from its seed
# corpus (fuzz/corpus/<target>/ plus the public samples listed in fuzz/seeds.sh),
# with its dictionary (fuzz/<target>.dict) and flags (fuzz/<target>.options).
# A longer run is one command away: scripts/fuzz.sh 3600 [target...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$here/build-fuzz/fuzz"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if (($#)); then targets=("$@"); else
  targets=()
  for source in "$here"/fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

passed=0 failed=0
for target in "${targets[@]}"; do
  binary="$build/$target"
  work=$(mktemp -d)
  corpus="$work/corpus"
  mkdir -p "$corpus"
  [ -d "$here/fuzz/corpus/$target" ] && cp -r "$here/fuzz/corpus/$target/." "$corpus/"
  [ -x "$here/fuzz/seeds.sh" ] && "$here/fuzz/seeds.sh" "$target" "$corpus"
  extra=()
  [ -f "$here/fuzz/$target.dict" ] && extra+=("-dict=$here/fuzz/$target.dict")
  # fuzz/<target>.options: libFuzzer flags of one target, one a line (# comments).
  if [ -f "$here/fuzz/$target.options" ]; then
    while read -r flag; do
      [ -n "$flag" ] && [ "${flag:0:1}" != "#" ] && extra+=("$flag")
    done <"$here/fuzz/$target.options"
  fi
  ok=1
  if [ -d "$here/fuzz/regressions/$target" ] && compgen -G "$here/fuzz/regressions/$target/*" >/dev/null; then
    "$binary" "$here/fuzz/regressions/$target"/* >"$work/regressions.log" 2>&1 || { ok=0; tail -40 "$work/regressions.log"; }
  fi
  if ((ok)); then
    (cd "$work" && "$binary" "${extra[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 "$corpus" >"$work/fuzz.log" 2>&1) || { ok=0; tail -60 "$work/fuzz.log"; }
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz.log" 2>/dev/null | grep -o '[0-9]*$' || echo 0)
  if ((ok)); then
    passed=$((passed + 1)); echo "fuzz: $target ok, $runs inputs in ${seconds}s"
  else
    failed=$((failed + 1)); echo "fuzz: $target FAILED (crash inputs kept in $work)"
  fi
  ((ok)) && rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
