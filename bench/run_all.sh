#!/bin/bash
# Runs every benchmark: the Google Benchmark programs, then the scripted end-to-end runs,
# the real-time one on the clocked virtual card last.
# Usage: bench/run_all.sh BUILD_DIR   (BUILD_DIR built with -DTAPEDECK_BENCH=ON)
set -u
build="${1:-build-bench}"
here="$(cd "$(dirname "$0")" && pwd)"
for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true
done
# The real-time run goes last: it takes its audio time and is best run after the others.
for s in "$here"/*_bench.sh; do
    [ -f "$s" ] || continue
    [ "$(basename "$s")" = realtime_bench.sh ] && continue
    echo "== $(basename "$s")"
    bash "$s" "$build"
done
echo "== realtime_bench.sh"
bash "$here/realtime_bench.sh" "$build"
