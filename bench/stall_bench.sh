#!/bin/bash
# stall_bench.sh: record with playback (r) on the clocked virtual card "tdcard"
# while the disk stops answering now and then, beside arecord -I + aplay -I on
# the same card under the same stalls, all in the same run. The stalls come
# from the stall library (tests/stall) preloaded into each program: every read,
# write and sync of a file in the program's folder waits BENCH_STALL_MS every
# BENCH_STALL_EVERY_S seconds. tapedeck keeps BENCH_DBUF seconds between the
# disk and the card, so a stall shorter than that costs it nothing; arecord and
# aplay do their file work in their audio loop, so each stall is an xrun.
#
# Per channel count and period (BENCH_CONFIGS, "CHANNELS:PERIOD" pairs) it runs:
#   tapedeck R              no stalls, for the CPU comparison with arecord -I
#   arecord -I              no stalls
#   tapedeck r              without and with stalls
#   arecord -I + aplay -I   without and with stalls
# and prints per run the card's xruns and late/stale frames, CPU seconds per
# audio second, peak memory, tapedeck's ring memory, and whether the recorded
# files are complete and exact (see check_ramp.py: the card captures a ramp
# that encodes device time, so a lost or moved frame shows).
#
# Usage: bench/stall_bench.sh [BUILD_DIR]      (default: build)
# Environment (all optional):
#   BENCH_SECONDS        audio seconds of each run (default 60)
#   BENCH_CONFIGS        channel counts and periods (default "64:128 256:256")
#   BENCH_STALL_MS       length of a stall, ms (default 500)
#   BENCH_STALL_EVERY_S  seconds between stalls, the first one included (default 10)
#   BENCH_DBUF           tapedeck's disk buffer, seconds (param.txt dbuf; default 2)
#   BENCH_CHECK_TAKES    files per run whose audio is read through, evenly
#                        spread (default 0: every file); every file's length is checked
#   BENCH_RATE           sample rate (default 48000)
#   BENCH_TMP            where the temporary projects go (default: $TMPDIR or /tmp)
#
# The card drops what it plays: playback is judged by the card's counts only
# (underruns, and frames written after their time had passed). Not part of the
# test suite; xruns depend on the machine's load, printed before and after.
set -u

build="${1:-build}"
secs="${BENCH_SECONDS:-60}"
configs="${BENCH_CONFIGS:-64:128 256:256}"
stall_ms="${BENCH_STALL_MS:-500}"
stall_every="${BENCH_STALL_EVERY_S:-10}"
dbuf="${BENCH_DBUF:-2}"
check_takes="${BENCH_CHECK_TAKES:-0}"
rate="${BENCH_RATE:-48000}"
periods_per_buffer=4

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_setup.sh"
bench_setup stall_bench
find_card stall_bench
stall_lib="$(find "$build" -name libtdstall.so -print -quit 2>/dev/null)"
if [ -z "$stall_lib" ]; then
    echo "stall_bench: no stall library under $build (build it: cmake --build $build --target tdstall)" >&2
    exit 1
fi
if ! have python3; then
    echo "stall_bench: needs python3 to make the tracks and check the takes" >&2
    exit 1
fi
# Longest a run may take before it is stopped.
limit=$((secs * 3 + 60))

echo "tapedeck disk stall benchmark: clocked card tdcard, ${rate} Hz, S24_3LE, ${secs} s per run," \
     "buffer ${periods_per_buffer} periods"
echo "stalls: ${stall_ms} ms every ${stall_every} s on the program's folder (stall library preloaded)"
echo "tapedeck disk buffer: dbuf ${dbuf} s in param.txt"
echo "card plugin: $plugin"
echo "stall library: $stall_lib"
echo "tools: $(tool_state arecord), $(tool_state aplay), $(tool_state python3)"
measure_tools
echo "processors: $(nproc 2>/dev/null || echo '?'), load average (1, 5, 15 min) at the start: $(load)"

# ---- helpers ---------------------------------------------------------------

# stall_prefix DIR LOG: sets the array `prefix` to the words that start a
# program with the stall library on folder DIR, logging each stall to LOG;
# with DIR empty, to nothing (the program runs as it is).
prefix=()
stall_prefix() {
    prefix=()
    [ -n "$1" ] || return 0
    : >"$2"
    prefix=(env LD_PRELOAD="$stall_lib" TDSTALL_DIR="$1" TDSTALL_MS="$stall_ms"
            TDSTALL_EVERY_S="$stall_every" TDSTALL_LOG="$2")
}
stall_count() { if [ -f "$1" ]; then wc -l <"$1" | tr -d ' '; else echo "-"; fi; }

# check_audio HEADER FRAMES FILE...: runs the checker; sets ck_verdict
# ("exact", "complete" or "short") and ck_short, ck_zero, ck_wrong,
# ck_breaks, ck_moved, ck_firsts and ck_unreadable (check_ramp.py's fields). Its notes
# go to $work/check.err.
check_audio() {
    local header="$1" frames="$2" kv line
    shift 2
    line="$(python3 "$here/check_ramp.py" --header "$header" --frames "$frames" --sample "$check_takes" \
        --rate "$rate" "$@" \
        2>"$work/check.err")"
    ck_short=0 ck_zero=0 ck_wrong=0 ck_breaks=0 ck_moved=0 ck_firsts=0 ck_unreadable=0
    for kv in $line; do
        case "${kv%%=*}" in
            short|zero|wrong|breaks|moved|firsts|unreadable) printf -v "ck_${kv%%=*}" '%s' "${kv#*=}" ;;
        esac
    done
    if [ -z "$line" ] || [ "$ck_short" != 0 ] || [ "$ck_unreadable" != 0 ]; then
        ck_verdict=short
    elif [ "$ck_zero" = 0 ] && [ "$ck_wrong" = 0 ] && [ "$ck_breaks" = 0 ] && [ "$ck_firsts" = 1 ]; then
        ck_verdict=exact
    else
        ck_verdict=complete
    fi
}

# A run's notes from the checker, indented under its row.
show_check_notes() { [ -s "$work/check.err" ] && sed 's/^ */      /' "$work/check.err"; }

row() {
    printf '%4s %6s  %-29s %5s %6s %7s %6s %5s %5s %9s %7s %7s %8s  %-8s %7s %8s %6s %8s\n' "$@"
}

# deck_run N PERIOD RUN STALL: tapedeck's R or r with the takes checked and
# removed; STALL 1 puts the stalls on the project folder. Sets cpu_deck.
deck_run() {
    local n="$1" p="$2" run="$3" stall="$4" log stalls wall frames audio dirs ring label
    label="tapedeck $run"
    [ "$stall" = 1 ] && label="$label, stalls"
    log="$work/card_${n}_${run}_$stall.log"
    write_card "$n" "$p" "$log"
    printf '%s_b\nx\n' "$run" >"$work/words.txt"
    rm -f "$proj"/in*_b.wav "$work/stalls_deck.log"
    if [ "$stall" = 1 ]; then stall_prefix "$proj" "$work/stalls_deck.log"; else stall_prefix "" ""; fi
    sync   # the previous run's written pages are not this run's cost
    local t0
    t0=$(date +%s%N)
    measure_start deck "$proj" "$work/words.txt" "${prefix[@]}" "$bin"
    measure_wait deck
    wall=$(wall_since "$t0")
    stalls="-"
    [ "$stall" = 1 ] && stalls=$(stall_count "$work/stalls_deck.log")
    [ "$m_status" = 0 ] || note_failure "$label, $n ch, period $p: exit status $m_status" \
        "($(tail -c 300 "$work/deck.err"))"
    grep -q 'Driver did not return requested period size' "$work/deck.out" &&
        note_failure "$label, $n ch, period $p: the card gave another period"
    frames=$(run_frames "$secs" "$p")
    check_audio 44 "$frames" "${takes[@]/#/$proj/}"
    rm -f "$proj"/in*_b.wav
    audio=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.3f", f / r }')
    cpu_deck=$(per_second "$m_cpu" "$audio")
    dirs=1
    [ "$run" = r ] && dirs=2
    ring=$(ring_kb "$n" "$dirs" "$dbuf" "$rate")
    row "$n" "$p" "$label" "$stalls" "$wall" "$(card_count "$log" playback_xruns)" \
        "$(card_count "$log" capture_xruns)" "$(card_count "$log" playback_late)" \
        "$(card_count "$log" capture_stale)" "$cpu_deck" "$(mb "$m_rss_kb")" "$(mb "$ring")" \
        "$(mb $((m_rss_kb - ring)))" "$ck_verdict" "$ck_zero" "$ck_wrong" "$ck_breaks" "$ck_moved"
    show_check_notes
    # tapedeck's own account of the time line after xruns, if any.
    grep -aoE '(Playback|Capture): [0-9]+ xrun.*|(Playback|Capture): [0-9]+ late.*' "$work/deck.out" |
        sed 's/^/      tapedeck: /'
    [ "$ck_verdict" = short ] && note_failure "$label, $n ch, period $p: incomplete takes"
    # Silence for lost frames is the price of an xrun; a frame off the time line never is.
    if [ "$ck_wrong" != 0 ] || [ "$ck_breaks" != 0 ] || [ "$ck_firsts" -gt 1 ]; then
        note_failure "$label, $n ch, period $p: takes off the time line"
    fi
    return 0
}

# ref_run N PERIOD PLAY STALL: arecord -I into per-channel files in $ref, and
# with PLAY 1 aplay -I of the project's raw tracks beside it; STALL 1 puts the
# stalls on $ref for arecord and on the project folder for aplay. The files are
# checked and removed. Sets cpu_ref.
ref_run() {
    local n="$1" p="$2" play="$3" stall="$4" log stalls wall label cpu rss
    label="arecord -I"
    [ "$play" = 1 ] && label="arecord -I + aplay -I"
    [ "$stall" = 1 ] && label="$label, stalls"
    log="$work/card_${n}_ref_${play}_$stall.log"
    write_card "$n" "$p" "$log"
    rm -f "$ref"/rec*.raw "$work"/stalls_arec.log "$work"/stalls_aplay.log
    sync
    local t0
    t0=$(date +%s%N)
    if [ "$stall" = 1 ]; then stall_prefix "$ref" "$work/stalls_arec.log"; else stall_prefix "" ""; fi
    measure_start arec "$ref" /dev/null "${prefix[@]}" arecord -q -I -D card -t raw -c "$n" -f S24_3LE -r "$rate" \
        --period-size="$p" --buffer-size=$((p * periods_per_buffer)) -d "$secs" "${chan_files[@]}"
    if [ "$play" = 1 ]; then
        if [ "$stall" = 1 ]; then stall_prefix "$proj" "$work/stalls_aplay.log"; else stall_prefix "" ""; fi
        measure_start aplay "$proj" /dev/null "${prefix[@]}" aplay -q -I -D card -t raw -c "$n" -f S24_3LE \
            -r "$rate" --period-size="$p" --buffer-size=$((p * periods_per_buffer)) "${tracks[@]}"
    fi
    measure_wait arec
    cpu=$m_cpu rss=$m_rss_kb
    [ "$m_status" = 0 ] || note_failure "$label, $n ch, period $p: arecord's exit status $m_status" \
        "($(tail -c 300 "$work/arec.err"))"
    if [ "$play" = 1 ]; then
        measure_wait aplay
        [ "$m_status" = 0 ] || note_failure "$label, $n ch, period $p: aplay's exit status $m_status" \
            "($(tail -c 300 "$work/aplay.err"))"
        cpu=$(awk -v a="$cpu" -v b="$m_cpu" 'BEGIN { printf "%.3f", a + b }')
        rss=$((rss + m_rss_kb))
    fi
    wall=$(wall_since "$t0")
    stalls="-"
    if [ "$stall" = 1 ]; then
        stalls=$(stall_count "$work/stalls_arec.log")
        [ "$play" = 1 ] && stalls="$stalls+$(stall_count "$work/stalls_aplay.log")"
    fi
    check_audio 0 $((secs * rate)) "${chan_files[@]/#/$ref/}"
    rm -f "$ref"/rec*.raw
    cpu_ref=$(per_second "$cpu" "$secs")
    row "$n" "$p" "$label" "$stalls" "$wall" "$(card_count "$log" playback_xruns)" \
        "$(card_count "$log" capture_xruns)" "$(card_count "$log" playback_late)" \
        "$(card_count "$log" capture_stale)" "$cpu_ref" "$(mb "$rss")" "" "" \
        "$ck_verdict" "$ck_zero" "$ck_wrong" "$ck_breaks" "$ck_moved"
    show_check_notes
    [ "$ck_verdict" = short ] && note_failure "$label, $n ch, period $p: incomplete files"
    return 0
}

# ---- runs ------------------------------------------------------------------

echo
echo "stalls: stalls the library made (arecord + aplay: each one's); - = no stall library."
echo "xr_play, xr_cap: xruns the card counted; late: frames written after their time had passed;"
echo "  stale: frames read after the card had overwritten them (- = not counted: stream not opened"
echo "  or not free-running). Playback is dropped by the card; these counts are its whole check."
echo "cpu/aud_s: user + system seconds per audio second (1.0 would be one processor's whole time);"
echo "  for arecord + aplay the sum of both processes."
echo "peak_MB: peak resident memory (arecord + aplay: the sum); ring_MB: tapedeck's rings"
echo "  (dbuf s in whole ${ring_block_frames}-frame blocks, x channels x 3 bytes x directions); rss-ring: the rest."
echo "files: complete (every file holds the planned frames) and exact (every sample is the card's"
echo "  ramp at its place on one time line: no silence, no break); \"complete\" when not exact, \"short\""
echo "  when a file is short. zero_fr: silent frames (lost, kept as silence); wrong_fr: frames off the"
echo "  time line the file started on; breaks: jumps in the line; moved_fr: frames the line moved at"
echo "  them (forward positive). Each the largest of any file checked; the breaks' places below a row."
if [ "$check_takes" -gt 0 ] 2>/dev/null; then
    echo "  Audio read through: $check_takes files per run, evenly spread over the channels; every file's length."
else
    echo "  Audio read through: every file of every run."
fi
row "ch" "period" "run" "stall" "wall_s" "xr_play" "xr_cap" "late" "stale" "cpu/aud_s" "peak_MB" "ring_MB" \
    "rss-ring" "files" "zero_fr" "wrong_fr" "breaks" "moved_fr"

summary=()
for config in $configs; do
    n="${config%%:*}"
    p="${config#*:}"
    # The tracks twice (wave and raw) and one run's files, with room to spare.
    need_kb=$(( (3 * n * secs * rate * sample_bytes) / 1024 + 1048576 ))
    avail_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
    if [ "$need_kb" -gt "$avail_kb" ]; then
        note_failure "$n ch: needs $((need_kb / 1024)) MB of disk, $((avail_kb / 1024)) MB free: skipped"
        continue
    fi
    proj="$work/p$n"
    card_project "$proj" "$n" || { note_failure "could not make the $n-channel project"; rm -rf "$proj"; continue; }
    card_params "$proj" "$n" "$p" "$dbuf"
    ref="$work/ref$n"
    mkdir -p "$ref"
    channel_names "$n" ""

    deck_run "$n" "$p" R 0;  cpu_R=$cpu_deck
    if have arecord; then ref_run "$n" "$p" 0 0; cpu_arec=$cpu_ref; else cpu_arec="-"; echo "  (arecord missing)"; fi
    deck_run "$n" "$p" r 0;  cpu_r=$cpu_deck
    cpu_both="-"
    if have arecord && have aplay; then ref_run "$n" "$p" 1 0; cpu_both=$cpu_ref; else echo "  (arecord or aplay missing)"; fi
    deck_run "$n" "$p" r 1
    if have arecord && have aplay; then ref_run "$n" "$p" 1 1; fi

    summary+=("$(printf '%4s ch, period %4s: tapedeck R / arecord -I %5s, tapedeck r / arecord -I + aplay -I %5s' \
        "$n" "$p" "$(ratio "$cpu_R" "$cpu_arec")" "$(ratio "$cpu_r" "$cpu_both")")")
    rm -rf "$proj" "$ref"
done

bench_end stall_bench "CPU per audio second without stalls, tapedeck / reference (below 1: tapedeck uses less):"
