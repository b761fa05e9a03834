#!/bin/bash
# realtime_bench.sh: record (R) and record with playback (r) in real time on the
# clocked virtual card "tdcard", beside arecord -I and arecord -I + aplay -I on
# the same card with the same period and buffer, in the same run. Per run it
# prints the xruns the card counted, CPU seconds per audio second and peak memory.
#
# Usage: bench/realtime_bench.sh [BUILD_DIR]      (default: build)
# Environment (all optional):
#   BENCH_SECONDS       audio seconds of each run (default 30)
#   BENCH_CHANNELS      channel counts to run (default "16 64")
#   BENCH_PERIODS       periods to run, frames (default "64 128 256 1024")
#   BENCH_RATE          sample rate (default 48000)
#   BENCH_TMP           where the temporary project goes (default: $TMPDIR or /tmp)
#
# The card runs on the clock, so each run lasts its audio seconds and a program
# that falls behind gets real xruns, counted by the card itself (its xrun log),
# not by the program. Every run gets the card with exactly the period asked for
# and a buffer of four periods (tapedeck asks for four; arecord and aplay are
# given the same). The card drops what it plays, so no run pays for writing the
# played audio. Xruns at small periods depend on the machine's load: the load
# average is printed before and after. Not part of the test suite.
set -u

build="${1:-build}"
secs="${BENCH_SECONDS:-30}"
channel_list="${BENCH_CHANNELS:-16 64}"
period_list="${BENCH_PERIODS:-64 128 256 1024}"
rate="${BENCH_RATE:-48000}"
periods_per_buffer=4

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_setup.sh"
bench_setup realtime_bench
plugin="$(find "$build" -name libasound_module_pcm_tdcard.so -print -quit 2>/dev/null)"
if [ -z "$plugin" ]; then
    echo "realtime_bench: no virtual card plugin under $build (build it: cmake --build $build --target tdcard)" >&2
    exit 1
fi

# ---- tools -----------------------------------------------------------------

load() { awk '{ print $1, $2, $3 }' /proc/loadavg; }
echo "tapedeck real-time benchmark: clocked card tdcard, ${rate} Hz, S24_3LE, ${secs} s per run," \
     "buffer ${periods_per_buffer} periods"
echo "card plugin: $plugin"
echo "tools: $(tool_state arecord), $(tool_state aplay), $(tool_state python3)"
if [ -x /usr/bin/time ]; then
    echo "CPU and peak memory: /usr/bin/time"
else
    echo "CPU: the shell's times; peak memory: /proc/PID/status VmHWM, sampled every 20 ms (no /usr/bin/time)"
fi
echo "processors: $(nproc 2>/dev/null || echo '?'), load average (1, 5, 15 min) at the start: $(load)"
if ! have python3; then
    echo "realtime_bench: needs python3 to make the tracks" >&2
    exit 1
fi

# ---- helpers ---------------------------------------------------------------

# Frames of tapedeck's run of $1 seconds at period $2: the stop point rounded up
# to whole periods, as the program rounds it.
run_frames() { echo $(( ( ($1 * rate + $2 - 1) / $2 ) * $2 )); }

# Makes $2 mono 24-bit tracks of $3 seconds in directory $1: t001.wav … for
# tapedeck and the same samples without the header, t001.raw …, for aplay -I.
make_tracks() {
    python3 "$here/make_tracks.py" "$1" "$2" "$3" "$rate" --raw
}

# A project of $2 channels in directory $1 playing and arming every one.
make_project() {
    local dir="$1" n="$2"
    mkdir -p "$dir"
    make_tracks "$dir" "$n" "$secs" || return 1
    write_lists "$dir" "$n"
}

# param.txt of project $1 for $2 channels at period $3.
write_params() {
    printf 'dv\tcard\nsr\t%s\ninputs\t%s\noutputs\t%s\nch\t%s\nbuf\t%s\nint\t0\ni\t0\no\t%s\ne\t0\n' \
        "$rate" "$2" "$2" "$2" "$3" $((secs * rate)) >"$1/param.txt"
}

# The card of $1 channels at period $2, logging its xruns to $3: the period and
# the buffer of four periods are the only ones it offers.
write_card() {
    local n="$1" p="$2" log="$3" b=$(($2 * periods_per_buffer))
    {
        printf 'pcm_type.tdcard { lib "%s" }\n' "$plugin"
        printf 'pcm.card {\n    type tdcard\n    channels %s\n    rates "%s"\n    access "both"\n' "$n" "$rate"
        printf '    formats "S24_3LE"\n    period_min %s\n    period_max %s\n' "$p" "$p"
        printf '    buffer_min %s\n    buffer_max %s\n' "$b" "$b"
        printf '    capture_ramp 1\n    clocked 1\n    xrun_log "%s"\n}\n' "$log"
    } >"$HOME/.asoundrc"
    : >"$log"
}

# Sum of the xrun log's lines of direction $2 ("-" when that stream never opened).
xruns() { awk -v key="$2_xruns" '$1 == key { s += $2; seen = 1 } END { if (seen) print s; else print "-" }' "$1"; }

# Seconds of a `times` figure such as 1m2.345s.
times_seconds() { awk -F'[ms]' '{ printf "%.3f", $1 * 60 + $2 }' <<<"$1"; }

# Longest a run may take before it is stopped: a stuck run must not hang the benchmark.
limit=$((secs * 3 + 60))

# measure_start NAME DIR STDIN CMD...: starts CMD in DIR in the background with
# STDIN on standard input; its output goes to $work/NAME.*. measure_wait NAME
# waits for it and sets m_cpu (user + system seconds), m_rss_kb and m_status.
# Two runs may be under way at once.
declare -A m_pid m_sampler
# Process $1 and every process below it.
family() {
    local kids=() c
    echo "$1"
    read -r -a kids < <(cat /proc/"$1"/task/*/children 2>/dev/null)
    for c in "${kids[@]}"; do family "$c"; done
}
# Writes to $2 the largest VmHWM of process $1 and those below it (the subshell,
# timeout and the program: the largest is the program) until $1 ends.
sample_peak() {
    local pid="$1" hwm=0 v c
    while kill -0 "$pid" 2>/dev/null; do
        for c in $(family "$pid"); do
            v=$(awk '/^VmHWM:/ {print $2}' "/proc/$c/status" 2>/dev/null)
            [ -n "$v" ] && [ "$v" -gt "$hwm" ] && hwm=$v
        done
        sleep 0.02
    done
    echo "$hwm" >"$2"
}
measure_start() {
    local name="$1" dir="$2" input="$3"
    shift 3
    rm -f "$work/$name".*
    if [ -x /usr/bin/time ]; then
        (cd "$dir" && exec /usr/bin/time -f '%U %S %M' -o "$work/$name.time" timeout -k 5 "$limit" "$@" \
            <"$input" >"$work/$name.out" 2>"$work/$name.err") &
        m_pid[$name]=$!
    else
        (cd "$dir" && timeout -k 5 "$limit" "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err"
         s=$?; times >"$work/$name.times"; exit $s) &   # no pipe: a forked times sees no children
        m_pid[$name]=$!
        sample_peak "${m_pid[$name]}" "$work/$name.hwm" &
        m_sampler[$name]=$!
    fi
}
measure_wait() {
    local name="$1" pid="${m_pid[$1]}"
    wait "$pid"
    m_status=$?
    if [ -x /usr/bin/time ]; then
        m_rss_kb=$(tail -n 1 "$work/$name.time" | awk '{ print $3 }')
        m_cpu=$(tail -n 1 "$work/$name.time" | awk '{ printf "%.3f", $1 + $2 }')
    else
        wait "${m_sampler[$name]}"
        m_rss_kb=$(cat "$work/$name.hwm")
        local u s
        read -r u s < <(tail -n 1 "$work/$name.times")
        m_cpu=$(awk -v a="$(times_seconds "$u")" -v b="$(times_seconds "$s")" 'BEGIN { printf "%.3f", a + b }')
    fi
}

per_second() { awk -v c="$1" -v a="$2" 'BEGIN { if (c != "-" && a > 0) printf "%.3f", c / a; else printf "-" }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { if (x != "-" && y != "-" && y > 0) printf "%.2f", x / y; else printf "-" }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
wall_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

# Checks that the N files $2… in directory $1 each hold BYTES ($3) bytes; prints
# "ok" or "incomplete" and, when incomplete, the first short file on stderr.
check_files() {
    local dir="$1" want="$2" f size
    shift 2
    for f in "$@"; do
        size=$(stat -c %s "$dir/$f" 2>/dev/null || echo 0)
        if [ "$size" != "$want" ]; then
            echo "  !! $f: $size bytes, expected $want" >&2
            echo "incomplete"
            return 1
        fi
    done
    echo "ok"
}

row() { printf '%4s %6s  %-24s %7s %7s %7s %11s %8s  %s\n' "$@"; }

failed=0
note_failure() { echo "  !! $*"; failed=1; }
summary=()

# ---- runs ------------------------------------------------------------------

echo
echo "xruns: counted by the card (playback, capture; - = stream not opened)."
echo "cpu/audio_s: user + system seconds per audio second (1.0 would be one processor's whole time)."
echo "peak_MB: peak resident memory; for arecord + aplay the sum of both processes."
echo "files: every take (tapedeck) or channel file (arecord) holds the whole run, or \"incomplete\"."
row "ch" "period" "run" "wall_s" "xr_play" "xr_cap" "cpu/audio_s" "peak_MB" "files"

for n in $channel_list; do
    proj="$work/p$n"
    make_project "$proj" "$n" || { note_failure "could not make the $n-channel project"; rm -rf "$proj"; continue; }
    ref="$work/ref$n"
    mkdir -p "$ref"
    takes=() chan_files=() tracks=()
    for k in $(seq 1 "$n"); do
        takes+=("$(printf 'in%03d_b.wav' "$k")")
        chan_files+=("$(printf 'rec%03d.raw' "$k")")
        tracks+=("$proj/$(printf 't%03d.raw' "$k")")
    done

    for p in $period_list; do
        frames=$(run_frames "$secs" "$p")
        deck_audio=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.3f", f / r }')
        write_params "$proj" "$n" "$p"
        cpu_R="-" cpu_r="-" cpu_arec="-" cpu_both="-"

        # tapedeck: record only, then record with playback of every track.
        for run in R r; do
            log="$work/xruns_${n}_${p}_$run.log"
            write_card "$n" "$p" "$log"
            printf '%s_b\nx\n' "$run" >"$work/words.txt"
            rm -f "$proj"/in*_b.wav
            sync   # the previous run's written pages are not this run's cost
            t0=$(date +%s%N)
            measure_start "deck" "$proj" "$work/words.txt" "$bin"
            measure_wait "deck"
            wall=$(wall_since "$t0")
            [ "$m_status" = 0 ] || note_failure "tapedeck $run, $n ch, period $p: exit status $m_status" \
                "($(tail -c 300 "$work/deck.err"))"
            grep -q 'Driver did not return requested period size' "$work/deck.out" &&
                note_failure "tapedeck $run, $n ch, period $p: the card gave another period"
            files=$(check_files "$proj" $((44 + 3 * frames)) "${takes[@]}")
            [ "$files" = ok ] || note_failure "tapedeck $run, $n ch, period $p: incomplete take"
            rm -f "$proj"/in*_b.wav
            cpu=$(per_second "$m_cpu" "$deck_audio")
            [ "$run" = R ] && cpu_R=$cpu || cpu_r=$cpu
            row "$n" "$p" "tapedeck $run" "$wall" "$(xruns "$log" playback)" "$(xruns "$log" capture)" \
                "$cpu" "$(mb "$m_rss_kb")" "$files"
        done

        if ! have arecord; then
            echo "  (arecord missing: no reference)"
        else
            arec=(arecord -q -I -D card -t raw -c "$n" -f S24_3LE -r "$rate" --period-size="$p"
                  --buffer-size=$((p * periods_per_buffer)) -d "$secs" "${chan_files[@]}")

            log="$work/xruns_${n}_${p}_arecord.log"
            write_card "$n" "$p" "$log"
            sync
            t0=$(date +%s%N)
            measure_start "arec" "$ref" /dev/null "${arec[@]}"
            measure_wait "arec"
            wall=$(wall_since "$t0")
            [ "$m_status" = 0 ] || note_failure "arecord, $n ch, period $p: exit status $m_status" \
                "($(tail -c 300 "$work/arec.err"))"
            files=$(check_files "$ref" $((3 * secs * rate)) "${chan_files[@]}")
            rm -f "$ref"/rec*.raw
            cpu_arec=$(per_second "$m_cpu" "$secs")
            row "$n" "$p" "arecord -I" "$wall" "$(xruns "$log" playback)" "$(xruns "$log" capture)" \
                "$cpu_arec" "$(mb "$m_rss_kb")" "$files"

            if ! have aplay; then
                echo "  (aplay missing: no record-with-playback reference)"
            else
                log="$work/xruns_${n}_${p}_both.log"
                write_card "$n" "$p" "$log"
                sync
                t0=$(date +%s%N)
                measure_start "arec" "$ref" /dev/null "${arec[@]}"
                measure_start "aplay" "$ref" /dev/null aplay -q -I -D card -t raw -c "$n" -f S24_3LE -r "$rate" \
                    --period-size="$p" --buffer-size=$((p * periods_per_buffer)) "${tracks[@]}"
                measure_wait "arec"
                arec_status=$m_status arec_cpu=$m_cpu arec_rss=$m_rss_kb
                measure_wait "aplay"
                wall=$(wall_since "$t0")
                [ "$arec_status" = 0 ] || note_failure "arecord beside aplay, $n ch, period $p: exit status $arec_status"
                [ "$m_status" = 0 ] || note_failure "aplay beside arecord, $n ch, period $p: exit status $m_status" \
                    "($(tail -c 300 "$work/aplay.err"))"
                files=$(check_files "$ref" $((3 * secs * rate)) "${chan_files[@]}")
                rm -f "$ref"/rec*.raw
                cpu_both=$(per_second "$(awk -v a="$arec_cpu" -v b="$m_cpu" 'BEGIN { print a + b }')" "$secs")
                row "$n" "$p" "arecord -I + aplay -I" "$wall" "$(xruns "$log" playback)" "$(xruns "$log" capture)" \
                    "$cpu_both" "$(mb $((arec_rss + m_rss_kb)))" "$files"
            fi
        fi
        summary+=("$(printf '%4s ch, period %5s: tapedeck R / arecord -I %6s, tapedeck r / arecord -I + aplay -I %6s' \
            "$n" "$p" "$(ratio "$cpu_R" "$cpu_arec")" "$(ratio "$cpu_r" "$cpu_both")")")
    done
    rm -rf "$proj" "$ref"
done

echo
echo "CPU per audio second, tapedeck / reference (below 1: tapedeck uses less):"
for line in "${summary[@]}"; do echo "  $line"; done
echo "load average (1, 5, 15 min) at the end: $(load)"

echo
if [ "$failed" = 0 ]; then echo "realtime_bench: done"; else echo "realtime_bench: done, with failures (see !! lines)"; fi
exit "$failed"
