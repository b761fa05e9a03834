#!/bin/bash
# Runs every benchmark: the Google Benchmark programs, then the scripted end-to-end runs,
# the real-time ones on the clocked virtual card last.
# Usage: bench/run_all.sh BUILD_DIR   (BUILD_DIR built with -DTAPEDECK_BENCH=ON)
set -u
build="${1:-build-bench}"
here="$(cd "$(dirname "$0")" && pwd)"
# The scripts that run on the clocked card: each takes its audio time, and they
# are best run after the others, on a quiet machine.
card_scripts="realtime_bench.sh stall_bench.sh"
for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true
done
for s in "$here"/*_bench.sh; do
    [ -f "$s" ] || continue
    case " $card_scripts " in *" $(basename "$s") "*) continue ;; esac
    echo "== $(basename "$s")"
    bash "$s" "$build"
done
for s in $card_scripts; do
    echo "== $s"
    bash "$here/$s" "$build"
done
