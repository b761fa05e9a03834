# bench_setup.sh: what the end-to-end benchmark scripts share. Sourced, not run.
#
# bench_setup NAME: makes $build absolute, checks that $bin (the program in
# it) exists, and makes a scratch folder $work, removed on exit, with its own
# HOME inside. NAME prefixes the messages and the folder.

have() { command -v "$1" >/dev/null 2>&1; }
tool_state() { if have "$1"; then echo "$1: $(command -v "$1")"; else echo "$1: missing"; fi; }

bench_setup() {
    local name="$1"
    case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
    bin="$build/tapedeck"
    if [ ! -x "$bin" ]; then
        echo "$name: no program at $bin (build first: cmake --build $build)" >&2
        exit 1
    fi
    local tmp_root="${BENCH_TMP:-${TMPDIR:-/tmp}}"
    work="$(mktemp -d "$tmp_root/tapedeck-$name-XXXXXX")" || exit 1
    trap 'rm -rf "$work"' EXIT
    export HOME="$work/home"
    mkdir -p "$HOME"
    failed=0
}

# A failed check: printed in the table's flow, and the script ends with status 1.
note_failure() { echo "  !! $*"; failed=1; }

# write_lists DIR N: play.txt plays t001.wav … on the N outputs and
# record.txt arms the N inputs into in001.wav ….
write_lists() {
    local dir="$1" n="$2" k
    : >"$dir/play.txt"
    : >"$dir/record.txt"
    for k in $(seq 1 "$n"); do
        printf 't%03d.wav\n' "$k" >>"$dir/play.txt"
        printf 'in%03d.wav\n' "$k" >>"$dir/record.txt"
    done
}

# ---- figures -----------------------------------------------------------------

load() { awk '{ print $1, $2, $3 }' /proc/loadavg; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# $1 / $2 as a figure per second; "-" when either is unknown.
per_second() { awk -v c="$1" -v a="$2" 'BEGIN { if (c != "-" && a > 0) printf "%.3f", c / a; else printf "-" }'; }
# $1 / $2 to two places; "-" when either is unknown ("-" or "inf") or $2 is 0.
ratio() {
    awk -v x="$1" -v y="$2" \
        'BEGIN { if (x != "-" && y != "-" && x != "inf" && y != "inf" && y > 0) printf "%.2f", x / y; else printf "-" }'
}
wall_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

# Frames of tapedeck's run of $1 seconds at period $2: the stop point rounded up
# to whole periods, as the program rounds it.
run_frames() { echo $(( ( ($1 * rate + $2 - 1) / $2 ) * $2 )); }

# ---- timed runs in the background ----------------------------------------------
#
# measure_start NAME DIR STDIN CMD...: starts CMD in DIR in the background with
# STDIN on standard input; its output goes to $work/NAME.*. measure_wait NAME
# waits for it and sets m_cpu (user + system seconds), m_rss_kb and m_status.
# Several runs may be under way at once. A run is stopped after $limit seconds
# (set by the script), so a stuck one cannot hang the benchmark.

measure_tools() {
    if [ -x /usr/bin/time ]; then
        echo "CPU and peak memory: /usr/bin/time"
    else
        echo "CPU: the shell's times; peak memory: /proc/PID/status VmHWM, sampled every 20 ms (no /usr/bin/time)"
    fi
}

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
# Seconds of a `times` figure such as 1m2.345s.
times_seconds() { awk -F'[ms]' '{ printf "%.3f", $1 * 60 + $2 }' <<<"$1"; }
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

# ---- the clocked virtual card ----------------------------------------------------
#
# For the scripts that run on the card "tdcard" (built with the tests): they set
# $rate, $secs and $periods_per_buffer before calling these.

# find_card NAME: sets $plugin to the card's plugin under $build, or ends the script.
find_card() {
    plugin="$(find "$build" -name libasound_module_pcm_tdcard.so -print -quit 2>/dev/null)"
    if [ -z "$plugin" ]; then
        echo "$1: no virtual card plugin under $build (build it: cmake --build $build --target tdcard)" >&2
        exit 1
    fi
}

# card_project DIR N: a project of N channels in DIR playing and arming every
# one, with tracks of $secs seconds: t001.wav … for tapedeck and the same
# samples without the header, t001.raw …, for aplay -I.
card_project() {
    local dir="$1" n="$2"
    mkdir -p "$dir"
    python3 "$here/make_tracks.py" "$dir" "$n" "$secs" "$rate" --raw || return 1
    write_lists "$dir" "$n"
}

# card_params DIR N PERIOD [DBUF]: param.txt of project DIR for N channels on
# the card at PERIOD, stopping after $secs; DBUF, when given, is the disk
# buffer in seconds.
card_params() {
    printf 'dv\tcard\nsr\t%s\ninputs\t%s\noutputs\t%s\nch\t%s\nbuf\t%s\nint\t0\ni\t0\no\t%s\ne\t0\n' \
        "$rate" "$2" "$2" "$2" "$3" $((secs * rate)) >"$1/param.txt"
    [ -z "${4:-}" ] || printf 'dbuf\t%s\n' "$4" >>"$1/param.txt"
}

# write_card N PERIOD LOG: the card of N channels capturing the ramp and
# dropping what it plays, logging its xruns to LOG. The period and a buffer of
# $periods_per_buffer periods are the only ones it offers.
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

# card_count LOG KEY: the sum of the card log's KEY lines (playback_xruns,
# capture_stale, …); "-" when there is none (that stream never opened).
card_count() { awk -v key="$2" '$1 == key { s += $2; seen = 1 } END { if (seen) print s; else print "-" }' "$1"; }

# The engine's rings hold whole blocks (kBlockFrames, src/core/limits.h), at
# least three (kMinRingSlots, src/engine/disk_thread.cpp), of 3-byte samples.
ring_block_frames=4096
ring_min_blocks=3
sample_bytes=3

# ring_kb N DIRECTIONS DBUF RATE: tapedeck's ring memory of N channels, in KB.
ring_kb() {
    awk -v s="$3" -v r="$4" -v bf="$ring_block_frames" -v mn="$ring_min_blocks" \
        -v b="$sample_bytes" -v n="$1" -v d="$2" \
        'BEGIN { k = s * r / bf; blocks = int(k); if (blocks < k) blocks++; if (blocks < mn) blocks = mn
                 printf "%d", blocks * bf * b * n * d / 1024 }'
}

# channel_names N TRACK_PREFIX: the per-channel file names of an N-channel
# run: takes (tapedeck's), chan_files (arecord's) and tracks (TRACK_PREFIX
# before each track's name).
channel_names() {
    takes=() chan_files=() tracks=()
    for k in $(seq 1 "$1"); do
        takes+=("$(printf 'in%03d_b.wav' "$k")")
        chan_files+=("$(printf 'rec%03d.raw' "$k")")
        tracks+=("$2$(printf 't%03d.raw' "$k")")
    done
}

# bench_end NAME HEADING: the CPU summary lines ($summary) under HEADING, the
# load average, and the verdict; then the script ends with its status.
bench_end() {
    echo
    echo "$2"
    for line in "${summary[@]}"; do echo "  $line"; done
    echo "load average (1, 5, 15 min) at the end: $(load)"
    echo
    if [ "$failed" = 0 ]; then echo "$1: done"; else echo "$1: done, with failures (see !! lines)"; fi
    exit "$failed"
}
