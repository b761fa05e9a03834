#!/bin/bash
# run_fuzz.sh: runs every fuzz program of a fuzz build for a bounded time each.
#
#   fuzz/run_fuzz.sh BUILD_DIR SECONDS_PER_PROGRAM
#
# Each program starts from its seed inputs (fuzz/corpus/NAME, read only) and a
# working corpus kept in BUILD_DIR/work/NAME between runs. Anything found is
# written to BUILD_DIR/findings/ and makes the run fail; keep such an input in
# fuzz/regressions/NAME/ so the normal tests replay it from then on.
set -uo pipefail
build=${1:?build directory}
seconds=${2:?seconds per program}
src=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/lsan.supp:print_suppressions=0}

# Longest input per program: enough to pass each reader's own limits.
max_len() {
    case "$1" in
        wave_header) echo 8192 ;;    # tags well past the 44-byte header
        track_list) echo 12000 ;;    # lists beyond 4,095 bytes
        param_file) echo 20000 ;;    # files beyond 8,192 bytes
        *) echo 4096 ;;
    esac
}

mkdir -p "$build/findings"
status=0
summary=""
for prog in "$build"/fuzz/fuzz_*; do
    [ -x "$prog" ] || continue
    name=$(basename "$prog"); name=${name#fuzz_}
    work="$build/work/$name"
    mkdir -p "$work"
    seeds="$src/corpus/$name"
    log="$build/work/$name.log"
    echo "fuzz $name: ${seconds}s"
    "$prog" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
        "$work" $( [ -d "$seeds" ] && echo "$seeds" ) >"$log" 2>&1
    rc=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    corp=$(find "$work" -type f | wc -l)
    line="fuzz $name: ${runs:-?} runs in ${seconds}s, ${cov:-cov ?}, working corpus $corp inputs"
    if [ $rc -ne 0 ]; then
        line="$line: FAILED (exit $rc)"
        status=1
        grep -E 'ERROR|runtime error|tapedeck fuzz check failed|SUMMARY|Test unit written' "$log" | head -20
        echo "full log: $log"
    fi
    echo "$line"
    summary="$summary$line"$'\n'
done
[ -n "$summary" ] || { echo "no fuzz programs in $build/fuzz"; exit 1; }
printf '%s' "$summary" >"$build/fuzz-summary.txt"
exit $status
