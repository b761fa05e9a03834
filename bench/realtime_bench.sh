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
find_card realtime_bench
# Longest a run may take before it is stopped.
limit=$((secs * 3 + 60))

echo "tapedeck real-time benchmark: clocked card tdcard, ${rate} Hz, S24_3LE, ${secs} s per run," \
     "buffer ${periods_per_buffer} periods"
echo "card plugin: $plugin"
echo "tools: $(tool_state arecord), $(tool_state aplay), $(tool_state python3)"
measure_tools
echo "processors: $(nproc 2>/dev/null || echo '?'), load average (1, 5, 15 min) at the start: $(load)"
if ! have python3; then
    echo "realtime_bench: needs python3 to make the tracks" >&2
    exit 1
fi

# ---- helpers ---------------------------------------------------------------

# Sum of the xrun log's lines of direction $2 ("-" when that stream never opened).
xruns() { card_count "$1" "$2_xruns"; }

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
    card_project "$proj" "$n" || { note_failure "could not make the $n-channel project"; rm -rf "$proj"; continue; }
    ref="$work/ref$n"
    mkdir -p "$ref"
    channel_names "$n" "$proj/"

    for p in $period_list; do
        frames=$(run_frames "$secs" "$p")
        deck_audio=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.3f", f / r }')
        card_params "$proj" "$n" "$p"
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

bench_end realtime_bench "CPU per audio second, tapedeck / reference (below 1: tapedeck uses less):"
