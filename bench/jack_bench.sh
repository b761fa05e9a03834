#!/bin/bash
# jack_bench.sh: 64 channels recorded on a private JACK server (the dummy
# driver, clocked), by jack_capture, by ecasound's native JACK I/O (record
# only, and record with playback) and by tapedeck on its JACK backend (R:
# record only, r: record with playback of 64 tracks), at several JACK periods.
# jack_ramp_client feeds every recorder a ramp of JACK frame time, so each
# take is checked sample by sample. Per run it prints the server's xruns, CPU
# seconds per audio second, peak memory and whether every take is exact.
#
# Usage: bench/jack_bench.sh [BUILD_DIR] [--pipewire]     (default: build)
#   --pipewire   the same runs through PipeWire's JACK library (pw-jack) on a
#                headless PipeWire started for the benchmark, instead of jackd
# Environment (all optional):
#   BENCH_SECONDS    audio seconds of each run (default 60)
#   BENCH_PERIODS    JACK periods to run, frames (default "64 128 256 1024")
#   BENCH_CHANNELS   channels recorded (default 64)
#   BENCH_RATE       sample rate (default 48000)
#   BENCH_JACK_RT    1: jackd in real-time mode, as musicians run it (default);
#                    0: --no-realtime
#   BENCH_TMP        where the temporary projects go (default: $TMPDIR or /tmp)
#
# Xruns are counted by a JACK client of the benchmark's own (the feeding ramp
# client's xrun callback), so no program's own report is trusted. tapedeck is
# started with "dv jack:NAME" and "connect 0"; the feeding client connects to
# its in_k ports, and its out_k ports go to the server's playback ports, as
# ecasound's do. When tapedeck cannot open JACK (a build without the JACK
# backend) the script says so and goes on with the others. Not part of the
# test suite.
set -u

build=build pipewire=0
for a in "$@"; do
    case "$a" in
        --pipewire) pipewire=1 ;;
        *) build="$a" ;;
    esac
done
secs="${BENCH_SECONDS:-60}"
period_list="${BENCH_PERIODS:-64 128 256 1024}"
n="${BENCH_CHANNELS:-64}"
rate="${BENCH_RATE:-48000}"
rt="${BENCH_JACK_RT:-1}"

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_setup.sh"
bench_setup jack_bench
# Longest a run may take before it is stopped.
limit=$((secs * 2 + 60))
ramp="$build/tests/jack/jack_ramp_client"
check="$build/tests/jack/jack_ramp_check"
for t in "$ramp" "$check"; do
    if [ ! -x "$t" ]; then
        echo "jack_bench: no $t (build it: cmake --build $build --target $(basename "$t"))" >&2
        exit 1
    fi
done

server="tdbench-$$"
server_pid="" feed_pid="" pw_pids=()
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$server"
jack_run=()   # what starts a JACK program: nothing for jackd, pw-jack for PipeWire

cleanup() {
    local p
    for p in $feed_pid $server_pid "${pw_pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# ---- the server --------------------------------------------------------------

# start_jackd PERIOD: a private jackd at $rate with $n ports each way; sets
# $server_pid, or returns 1 with the log's tail printed.
start_jackd() {
    local rt_opt=--no-realtime i
    [ "$rt" = 1 ] && rt_opt=--realtime
    jackd "$rt_opt" -n "$server" -d dummy -r "$rate" -p "$1" -C "$n" -P "$n" >"$work/jackd_$1.log" 2>&1 &
    server_pid=$!
    for i in $(seq 1 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.05
    done
    tail -n 5 "$work/jackd_$1.log" >&2
    stop_server
    return 1
}
stop_server() {
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
}

# PipeWire: pipewire and wireplumber on a runtime folder of the benchmark's
# own, their dummy driver clocking the graph at the period asked for. Sets
# $pw_note to why not when it cannot run.
pw_note=""
start_pipewire() {
    local i
    for t in pipewire wireplumber pw-jack pw-metadata; do
        have "$t" || { pw_note="$t is not installed (apt-get install pipewire pipewire-jack wireplumber)"; return 1; }
    done
    export XDG_RUNTIME_DIR="$work/xdg" PIPEWIRE_RUNTIME_DIR="$work/xdg"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset JACK_DEFAULT_SERVER
    pipewire >"$work/pipewire.log" 2>&1 &
    pw_pids+=($!)
    for i in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
    if [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
        pw_note="pipewire did not start: $(tail -n 2 "$work/pipewire.log" | tr '\n' ' ')"
        return 1
    fi
    wireplumber >"$work/wireplumber.log" 2>&1 &
    pw_pids+=($!)
    # A null sink and source stand for the sound card's playback and capture ports.
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=bench_sink media.class=Audio/Sink
        audio.position=[$(seq -s, -f 'AUX%.0f' 0 $((n - 1)))] object.linger=true }" >/dev/null 2>&1
    jack_run=(pw-jack)
    sleep 1
    pw-jack jack_lsp >/dev/null 2>&1 || { pw_note="no JACK client can open through pw-jack"; return 1; }
}
# pw_period PERIOD: the PipeWire graph's quantum and rate, forced.
pw_period() {
    pw-metadata -n settings 0 clock.force-rate "$rate" >/dev/null
    pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null
    sleep 0.5
}

# ---- helpers -------------------------------------------------------------------

# start_feed ARGS...: the ramp client feeding $n ports (to whatever ARGS
# target), counting the server's xruns; its stderr in $work/feed.err. Returns
# 1 when it does not get ready within 15 s (its target's ports never came).
start_feed() {
    local i try
    # The client of the run before may still hold the name "ramp" for a
    # moment after it ended: a client that ends at once is started again.
    for try in 1 2 3 4 5; do
        rm -f "$work/feed.out" "$work/feed.err"
        "${jack_run[@]}" "$ramp" --name ramp --feed "$n" "$@" >"$work/feed.out" 2>"$work/feed.err" &
        feed_pid=$!
        for i in $(seq 1 300); do
            grep -q ready "$work/feed.out" 2>/dev/null && return 0
            kill -0 "$feed_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -0 "$feed_pid" 2>/dev/null && break   # running but never ready: its target's ports never came
        wait "$feed_pid" 2>/dev/null
        feed_pid=""
        sleep 0.5
    done
    stop_feed
    return 1
}
# stop_feed: ends the feeding client; sets $xr to the xruns it counted ("-" when none told).
stop_feed() {
    [ -n "$feed_pid" ] || return 0
    kill "$feed_pid" 2>/dev/null
    wait "$feed_pid" 2>/dev/null
    feed_pid=""
    xr=$(awk '$1 == "xruns" { print $2 }' "$work/feed.err")
    [ -n "$xr" ] || xr="-"
}
# exact FILE...: "yes" when the checker finds every file the one ramp, else "NO".
exact() {
    if "$check" "$@" >"$work/check.out" 2>"$work/check.err"; then
        echo yes
    else
        echo "NO"
        head -n 3 "$work/check.err" | sed 's/^/  !! /' >&2
    fi
}
# connect_all FROM_PREFIX TO_PREFIX: FROM_PREFIXk → TO_PREFIXk for k = 1 … n.
connect_all() {
    local k
    for k in $(seq 1 "$n"); do "${jack_run[@]}" jack_connect "$1$k" "$2$k" >/dev/null 2>&1 || return 1; done
}

row() { printf '%6s  %-22s %6s %7s %11s %8s  %s\n' "$@"; }

# ---- the runs ------------------------------------------------------------------

through="jackd $(jackd --version 2>/dev/null | awk '/version/ { print $3; exit }'), dummy driver"
[ "$rt" = 1 ] && through="$through, real-time" || through="$through, --no-realtime"
if [ "$pipewire" = 1 ]; then
    if ! start_pipewire; then
        echo "jack_bench --pipewire: cannot run: $pw_note"
        exit 1
    fi
    through="PipeWire $(pipewire --version 2>/dev/null | awk '/libpipewire/ { print $NF }') through pw-jack, null sink"
fi
echo "JACK benchmark: $n channels, $rate Hz, ${secs} s per run, $through"
echo "tools: $(tool_state jackd), $(tool_state jack_capture), $(tool_state ecasound), $(tool_state sox)"
measure_tools
echo "processors: $(nproc 2>/dev/null || echo '?'), load average (1, 5, 15 min) at the start: $(load)"

proj="$work/proj"
mkdir -p "$proj"
python3 "$here/make_tracks.py" "$proj" "$n" "$secs" "$rate" || { echo "jack_bench: cannot make the tracks" >&2; exit 1; }
write_lists "$proj" "$n"
channel_names "$n" ""
play_all="$work/play_all.wav"
if have sox; then
    (cd "$proj" && sox -M t*.wav -t wavpcm "$play_all")   # plain PCM: ecasound reads no extensible header || note_failure "sox could not merge the tracks for ecasound"
fi

echo
echo "xruns: the server's, counted by the feeding client's xrun callback while the program ran."
echo "cpu/audio_s: user + system seconds per audio second of the program (not the server)."
echo "peak_MB: the program's peak resident memory. exact: every take is the ramp, sample by sample, all in step."
row "period" "program" "xruns" "wall_s" "cpu/audio_s" "peak_MB" "exact"

deck_state=""   # why tapedeck was not measured, once known
summary=()
for p in $period_list; do
    if [ "$pipewire" = 1 ]; then
        pw_period "$p"
    elif ! start_jackd "$p"; then
        note_failure "jackd did not start at period $p"
        continue
    fi
    # Where played channels go: the server's playback ports (PipeWire's null
    # sink is left to its session manager).
    play_client=system
    [ "$pipewire" = 1 ] && play_client=""

    cpu_cap="-" cpu_eca="-" cpu_ecap="-" cpu_R="-" cpu_r="-"

    # jack_capture: record only.
    if start_feed --target ""; then
        t0=$(date +%s%N)
        measure_start cap "$work" /dev/null "${jack_run[@]}" jack_capture -d "$secs" -c "$n" -b 24 -f wav -dc -ns \
            -p 'ramp:feed_*' "$work/cap.wav"
        measure_wait cap
        wall=$(wall_since "$t0")
        stop_feed
        [ "$m_status" = 0 ] || note_failure "jack_capture, period $p: exit status $m_status ($(tail -c 200 "$work/cap.err"))"
        cpu_cap=$(per_second "$m_cpu" "$secs")
        row "$p" "jack_capture" "$xr" "$wall" "$cpu_cap" "$(mb "$m_rss_kb")" "$(exact "$work/cap.wav")"
        rm -f "$work/cap.wav"
    else
        note_failure "period $p: the feeding client did not get ready ($(tail -c 200 "$work/feed.err"))"
    fi

    # ecasound: record only, then record with playback of the 64 tracks.
    for mode in rec play; do
        chains=(-a:rec -f:s24_le,"$n","$rate" -i:jack,ramp -o:"$work/eca.wav")
        label="ecasound"
        if [ "$mode" = play ]; then
            [ -f "$play_all" ] || continue
            chains+=(-a:play -i:"$play_all" -o:jack${play_client:+,$play_client})
            label="ecasound + playback"
        fi
        start_feed --target "" || { note_failure "period $p: feeding client not ready"; continue; }
        t0=$(date +%s%N)
        measure_start eca "$work" /dev/null "${jack_run[@]}" ecasound -q -G:jack,ecasound,notransport "${chains[@]}" \
            -t:"$secs"
        measure_wait eca
        wall=$(wall_since "$t0")
        stop_feed
        [ "$m_status" = 0 ] || note_failure "$label, period $p: exit status $m_status ($(tail -c 200 "$work/eca.err"))"
        cpu=$(per_second "$m_cpu" "$secs")
        [ "$mode" = rec ] && cpu_eca=$cpu || cpu_ecap=$cpu
        row "$p" "$label" "$xr" "$wall" "$cpu" "$(mb "$m_rss_kb")" "$(exact "$work/eca.wav")"
        rm -f "$work/eca.wav"
    done

    # tapedeck: R (record only) and r (record with playback), words given once
    # the feeding client is connected to its in ports.
    for run in R r; do
        [ -z "$deck_state" ] || break
        printf 'dv\tjack:%s\nconnect\t0\nsr\t%s\ninputs\t%s\noutputs\t%s\nch\t%s\nbuf\t%s\nint\t0\ni\t0\no\t%s\ne\t0\n' \
            "$server" "$rate" "$n" "$n" "$n" "$p" $((secs * rate)) >"$proj/param.txt"
        [ "$pipewire" = 1 ] && sed -i 's/^dv\t.*/dv\tjack/' "$proj/param.txt"
        rm -f "$proj"/in*_b.wav "$work/words"
        mkfifo "$work/words"
        t0=$(date +%s%N)
        measure_start deck "$proj" "$work/words" "${jack_run[@]}" "$bin"
        exec 7>"$work/words"
        if ! start_feed; then
            exec 7>&-
            measure_wait deck
            deck_state="tapedeck could not open \"$(awk -F'\t' '$1 == "dv" { print "dv " $2 }' "$proj/param.txt")\" (its ports never came; a build without the JACK backend?); its last words: $(cat "$work/deck.err" "$work/deck.out" | tail -n 2 | tr '\n' ' ')"
            echo "  -- $deck_state"
            echo "  -- going on with the other programs"
            break
        fi
        [ -z "$play_client" ] || connect_all "tapedeck:out_" "$play_client:playback_" ||
            echo "  (could not connect tapedeck's outputs)"
        printf '%s_b\nx\n' "$run" >&7
        exec 7>&-
        measure_wait deck
        wall=$(wall_since "$t0")
        stop_feed
        [ "$m_status" = 0 ] || note_failure "tapedeck $run, period $p: exit status $m_status ($(tail -c 200 "$work/deck.err"))"
        audio=$(awk -v f="$(run_frames "$secs" "$p")" -v r="$rate" 'BEGIN { printf "%.3f", f / r }')
        cpu=$(per_second "$m_cpu" "$audio")
        [ "$run" = R ] && cpu_R=$cpu || cpu_r=$cpu
        ok=$(cd "$proj" && exact --frames "$(run_frames "$secs" "$p")" "${takes[@]}")
        [ "$ok" = yes ] || note_failure "tapedeck $run, period $p: a take is not the ramp"
        row "$p" "tapedeck $run" "$xr" "$wall" "$cpu" "$(mb "$m_rss_kb")" "$ok"
        rm -f "$proj"/in*_b.wav
    done
    rm -f "$work/words"

    [ "$pipewire" = 1 ] || stop_server
    summary+=("$(printf 'period %5s: tapedeck R / jack_capture %6s, R / ecasound %6s, r / ecasound + playback %6s' \
        "$p" "$(ratio "$cpu_R" "$cpu_cap")" "$(ratio "$cpu_R" "$cpu_eca")" "$(ratio "$cpu_r" "$cpu_ecap")")")
done
[ -z "$deck_state" ] || echo "tapedeck: not measured: $deck_state"

bench_end jack_bench "CPU per audio second, tapedeck / peer (below 1: tapedeck uses less):"
