#!/bin/bash
# transport_bench.sh: end-to-end play and record speed and peak memory on the "null" device,
# beside arecord, aplay and cp moving the same audio in the same run.
#
# Usage: bench/transport_bench.sh [BUILD_DIR]      (default: build)
# Environment (all optional):
#   BENCH_SECONDS       audio seconds of each timed run (default 60)
#   BENCH_CHANNELS      channel counts to run (default "2 16 64 256")
#   BENCH_RATE          sample rate (default 48000)
#   BENCH_SHORT_TAKE    seconds of the short take of the memory check (default 10)
#   BENCH_LONG_TAKE     seconds of the long take of the memory check (default 600)
#   BENCH_TMP           where the temporary project goes (default: $TMPDIR or /tmp)
#
# The "null" device is not clock-paced, so every figure is how fast the
# program moves audio, in audio seconds per wall second (the realtime
# factor). Each run gets a fresh project (generated tracks, param.txt, lists)
# and its own HOME; nothing of it is left behind. Not part of the test suite.
set -u

build="${1:-build}"
secs="${BENCH_SECONDS:-60}"
channel_list="${BENCH_CHANNELS:-2 16 64 256}"
rate="${BENCH_RATE:-48000}"
short_take="${BENCH_SHORT_TAKE:-10}"
long_take="${BENCH_LONG_TAKE:-600}"
buf=1024
# Peak memory of a take: the capture ring (dbuf, 2 s by default) plus at most this.
memory_over_ring_kb=$((16 * 1024))

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_setup.sh"
bench_setup transport_bench

# ---- tools -----------------------------------------------------------------

echo "tapedeck transport benchmark: device null, ${rate} Hz, 24-bit, ${secs} s per run"
echo "tools: $(tool_state arecord), $(tool_state aplay), $(tool_state sox), $(tool_state python3), $(tool_state cp)"
if [ -x /usr/bin/time ]; then
    echo "peak memory: /usr/bin/time"
else
    echo "peak memory: /proc/PID/status VmHWM, sampled every 20 ms (no /usr/bin/time)"
fi
if ! have python3 && ! have sox; then
    echo "transport_bench: needs python3 or sox to make the tracks" >&2
    exit 1
fi

# ---- helpers ---------------------------------------------------------------

# Makes $2 mono 24-bit tracks of $3 seconds named t001.wav … in directory $1.
make_tracks() {
    local dir="$1" n="$2" len="$3"
    if have python3; then
        python3 "$here/make_tracks.py" "$dir" "$n" "$len" "$rate"
    else
        local k
        for k in $(seq 1 "$n"); do
            sox -n -r "$rate" -b 24 -e signed-integer -c 1 "$(printf '%s/t%03d.wav' "$dir" "$k")" \
                synth "$len" sine $((110 * (1 + (k - 1) % 16))) vol 0.5 || return 1
        done
    fi
}

# A project of $2 channels in directory $1 playing $3-second tracks, with the
# stop at $4 seconds.
make_project() {
    local dir="$1" n="$2" len="$3" stop="$4"
    mkdir -p "$dir"
    make_tracks "$dir" "$n" "$len" || return 1
    write_lists "$dir" "$n"
    printf 'dv\tnull\nsr\t%s\ninputs\t%s\noutputs\t%s\nch\t%s\nbuf\t%s\nint\t0\ni\t0\no\t%s\ne\t0\n' \
        "$rate" "$n" "$n" "$n" "$buf" $((stop * rate)) >"$dir/param.txt"
}

# measure NAME DIR STDIN CMD...: runs CMD in DIR with STDIN on standard input;
# sets m_wall (seconds), m_cpu (user + system seconds, "-" when unknown), m_rss_kb
# and m_status, and keeps the output in $work/NAME.*
measure() {
    local name="$1" dir="$2" input="$3"
    shift 3
    local t0 t1
    sync   # the previous step's written pages are not this step's cost
    t0=$(date +%s%N)
    if [ -x /usr/bin/time ]; then
        (cd "$dir" && /usr/bin/time -f '%U %S %M' -o "$work/$name.time" "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err")
        m_status=$?
        t1=$(date +%s%N)
        m_rss_kb=$(tail -n 1 "$work/$name.time" | awk '{ print $3 }')
        m_cpu=$(tail -n 1 "$work/$name.time" | awk '{ printf "%.2f", $1 + $2 }')
    else
        (cd "$dir" && exec "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err") &
        local pid=$! hwm=0 v
        while kill -0 "$pid" 2>/dev/null; do
            v=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
            [ -n "$v" ] && [ "$v" -gt "$hwm" ] && hwm=$v
            sleep 0.02
        done
        wait "$pid"
        m_status=$?
        t1=$(date +%s%N)
        m_rss_kb=$hwm
        m_cpu="-"
    fi
    m_wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
}

rtf() { awk -v a="$1" -v w="$2" 'BEGIN { if (w > 0) printf "%.1f", a / w; else printf "inf" }'; }

# Checks that a take of N files of FRAMES frames each is complete: every file
# holds the 44-byte header and 3 bytes per frame.
check_take() {
    local dir="$1" n="$2" frames="$3" k f size want
    want=$((44 + 3 * frames))
    for k in $(seq 1 "$n"); do
        f="$(printf '%s/in%03d_b.wav' "$dir" "$k")"
        size=$(stat -c %s "$f" 2>/dev/null || echo 0)
        if [ "$size" != "$want" ]; then
            echo "take file $(basename "$f"): $size bytes, expected $want"
            return 1
        fi
    done
    return 0
}

row() { printf '%-5s %-25s %8s %8s %7s %8s %8s   %-14s %8s %7s   %8s %7s\n' "$@"; }

# Runs the program on project DIR with WORDS; prints its row. Record runs
# check and then remove their take files.
bench_deck() {
    local n="$1" dir="$2" label="$3" words="$4" takes="$5" ref_label="$6" ref_rtf="$7" cp_rtf="$8"
    local audio frames r
    frames=$(run_frames "$secs" "$buf")
    audio=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.2f", f / r }')
    printf '%s' "$words" >"$work/words.txt"
    rm -f "$dir"/in*_b.wav
    measure "deck_${n}_${label}" "$dir" "$work/words.txt" "$bin"
    [ "$m_status" = 0 ] || note_failure "$label at $n channels: exit status $m_status ($(tail -c 300 "$work/deck_${n}_${label}.err"))"
    if [ "$takes" = 1 ]; then
        check_take "$dir" "$n" "$frames" || note_failure "$label at $n channels: incomplete take"
        rm -f "$dir"/in*_b.wav
    fi
    r=$(rtf "$audio" "$m_wall")
    row "$n" "tapedeck $label" "$audio" "$m_wall" "$m_cpu" "$r" "$(mb "$m_rss_kb")" "$ref_label" "$ref_rtf" \
        "$(ratio "$r" "$ref_rtf")" "$cp_rtf" "$(ratio "$r" "$cp_rtf")"
}

# ---- timed runs ------------------------------------------------------------

echo
echo "Realtime factor = audio seconds / wall seconds (higher is faster); ratio = tapedeck / reference."
echo "cpu_s = user + system seconds of the process (tapedeck shares its file work with a second thread)."
row "ch" "run" "audio_s" "wall_s" "cpu_s" "rtf" "peak_MB" "reference" "ref_rtf" "ratio" "cp_rtf" "ratio"

for n in $channel_list; do
    proj="$work/p$n"
    make_project "$proj" "$n" "$secs" "$secs" || { note_failure "could not make the $n-channel project"; continue; }
    ref="$work/ref$n"
    mkdir -p "$ref"

    # References: the same channel count and time through the same device.
    cp_rtf="-"
    measure "cp_$n" "$proj" /dev/null bash -c 'exec cp t*.wav "$0"' "$ref/"
    if [ "$m_status" = 0 ]; then
        cp_rtf=$(rtf "$secs" "$m_wall")
        row "$n" "cp tracks" "$secs" "$m_wall" "$m_cpu" "$cp_rtf" "$(mb "$m_rss_kb")" "" "" "" "" ""
    fi
    rm -f "$ref"/t*.wav

    arec_rtf="-"
    arec_wall=""
    if have arecord; then
        # With -I arecord writes one raw file per channel: rec.raw.0, rec.raw.1, …
        measure "arecord_$n" "$ref" /dev/null arecord -q -D null -t raw -f S24_3LE -c "$n" -r "$rate" -d "$secs" -I rec.raw
        if [ "$m_status" = 0 ]; then
            arec_wall=$m_wall
            arec_rtf=$(rtf "$secs" "$m_wall")
            row "$n" "arecord -I" "$secs" "$m_wall" "$m_cpu" "$arec_rtf" "$(mb "$m_rss_kb")" "" "" "" "$cp_rtf" "$(ratio "$arec_rtf" "$cp_rtf")"
        else
            note_failure "arecord at $n channels: exit status $m_status"
        fi
    else
        echo "  (arecord missing: no record reference)"
    fi

    aplay_rtf="-"
    aplay_wall=""
    if have aplay && [ -n "$arec_wall" ]; then
        measure "aplay_$n" "$ref" /dev/null aplay -q -D null -t raw -f S24_3LE -c "$n" -r "$rate" -I \
            $(for k in $(seq 0 $((n - 1))); do echo "rec.raw.$k"; done)
        if [ "$m_status" = 0 ]; then
            aplay_wall=$m_wall
            aplay_rtf=$(rtf "$secs" "$m_wall")
            row "$n" "aplay -I" "$secs" "$m_wall" "$m_cpu" "$aplay_rtf" "$(mb "$m_rss_kb")" "" "" "" "$cp_rtf" "$(ratio "$aplay_rtf" "$cp_rtf")"
        else
            note_failure "aplay at $n channels: exit status $m_status"
        fi
    elif ! have aplay; then
        echo "  (aplay missing: no playback reference)"
    fi
    both_rtf="-"
    if [ -n "$arec_wall" ] && [ -n "$aplay_wall" ]; then
        both_rtf=$(rtf "$secs" "$(awk -v a="$arec_wall" -v b="$aplay_wall" 'BEGIN { print a + b }')")
    fi
    rm -rf "$ref"

    bench_deck "$n" "$proj" "play (p)" $'p\nx\n' 0 "aplay" "$aplay_rtf" "$cp_rtf"
    bench_deck "$n" "$proj" "record-only (R)" $'R_b\nx\n' 1 "arecord" "$arec_rtf" "$cp_rtf"
    bench_deck "$n" "$proj" "record+play (r)" $'r_b\nx\n' 1 "arecord+aplay" "$both_rtf" "$cp_rtf"
    rm -rf "$proj"
done

# ---- memory of a short and a long take --------------------------------------

echo
n=256
long_bytes=$(( long_take * rate * 3 * n ))
avail_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ $((long_bytes / 1024 + 1048576)) -gt "$avail_kb" ]; then
    echo "Memory check: the ${long_take} s take at $n channels needs $((long_bytes / 1048576)) MB of disk;" \
         "only $((avail_kb / 1024)) MB free: long take skipped."
    takes="$short_take"
else
    takes="$short_take $long_take"
fi
memory_limit_kb=$(( $(ring_kb "$n" 1 2 "$rate") + memory_over_ring_kb ))
echo "Peak memory of a record-only take at $n channels (must not grow with the take, and stay below" \
     "the capture ring + $((memory_over_ring_kb / 1024)) MB = $((memory_limit_kb / 1024)) MB):"
proj="$work/mem"
make_project "$proj" "$n" 1 1 || note_failure "could not make the memory project"
peaks=""
for t in $takes; do
    printf 'dv\tnull\nsr\t%s\ninputs\t%s\noutputs\t%s\nch\t%s\nbuf\t%s\nint\t0\ni\t0\no\t%s\ne\t0\n' \
        "$rate" "$n" "$n" "$n" "$buf" $((t * rate)) >"$proj/param.txt"
    rm -f "$proj"/in*_b.wav
    printf 'R_b\nx\n' >"$work/words.txt"
    measure "mem_$t" "$proj" "$work/words.txt" "$bin"
    [ "$m_status" = 0 ] || note_failure "${t} s take: exit status $m_status"
    check_take "$proj" "$n" "$(run_frames "$t" "$buf")" || note_failure "${t} s take incomplete"
    rm -f "$proj"/in*_b.wav
    printf '  %5s s take: peak %s MB, %s s wall, realtime factor %s\n' "$t" "$(mb "$m_rss_kb")" "$m_wall" \
        "$(rtf "$t" "$m_wall")"
    [ "$m_rss_kb" -lt "$memory_limit_kb" ] || note_failure "${t} s take: peak memory $(mb "$m_rss_kb") MB"
    peaks="$peaks $m_rss_kb"
done
set -- $peaks
if [ $# -eq 2 ]; then
    growth=$(( $2 - $1 ))
    echo "  growth from the short to the long take: $(mb "$growth") MB"
    # Flat: allow 1 MB of noise (allocator and page-table details).
    [ "$growth" -lt 1024 ] || note_failure "peak memory grows with the take length"
fi
rm -rf "$proj"

echo
if [ "$failed" = 0 ]; then echo "transport_bench: done"; else echo "transport_bench: done, with failures (see !! lines)"; fi
exit "$failed"
