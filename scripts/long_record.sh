#!/bin/bash
# long_record.sh: long recordings with playback, checked sample by sample, with
# the program's memory watched for the whole run.
#
#   scripts/long_record.sh TAPEDECK [WORKDIR]
#
# 1. "null" device, CHANNELS inputs and outputs, a 1-minute and a SECONDS-long
#    recording with playback: every take exactly as long as asked, with a header
#    that says so, all silence (what "null" captures); peak memory of both runs,
#    and the resident size sampled through the long one.
# 2. "tdloop" device: the same recording of EXACT_SECONDS against a generated
#    capture input; every take sample-exact against its input channel.
# The recordings are sized to the free disk: a run that would not fit (with
# 10 GB to spare) is shortened, and the report says so.
set -euo pipefail
deck=$(readlink -f "${1:?path to tapedeck}")
work=${2:-build-long}
CHANNELS=${CHANNELS:-64}
SECONDS_LONG=${SECONDS_LONG:-3600}
EXACT_SECONDS=${EXACT_SECONDS:-300}
RATE=48000
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work"
work=$(readlink -f "$work")
check="$work/long_record_check"
g++ -std=c++17 -O2 -o "$check" "$here/long_record_check.cpp"

free_bytes() { df -B1 --output=avail "$work" | tail -1; }
# Longest run in seconds whose files (`sides` copies of CHANNELS × rate × 3 bytes
# per second) fit the free disk with 10 GB to spare.
fit_seconds() {
    local want=$1 sides=$2
    local per=$((CHANNELS * RATE * 3 * sides))
    local room=$(( ($(free_bytes) - 10 * 1024 * 1024 * 1024) / per ))
    if [ "$room" -lt "$want" ]; then echo "$room"; else echo "$want"; fi
}

# A project with CHANNELS ten-second tracks in its play list and every input armed.
make_project() {
    local dir=$1 device=$2
    rm -rf "$dir"; mkdir -p "$dir/home" "$dir/project"
    printf 'dv\t%s\nsr\t%d\ninputs\t%d\noutputs\t%d\nch\t%d\nbuf\t1024\nint\t0\nclock\thc\n' \
        "$device" "$RATE" "$CHANNELS" "$CHANNELS" "$CHANNELS" >"$dir/project/param.txt"
    : >"$dir/project/play.txt"; : >"$dir/project/record.txt"
    for n in $(seq 1 "$CHANNELS"); do
        "$check" wave "$dir/project/track$n.wav" $((RATE * 10))
        echo "track$n.wav" >>"$dir/project/play.txt"
        echo "take$n.wav" >>"$dir/project/record.txt"
    done
    cat >"$dir/home/.asoundrc" <<ASOUND
pcm.tdloop { type asym
  playback.pcm { type file slave.pcm "null" file "/dev/null" format "raw" }
  capture.pcm  { type file slave.pcm "null" file "/dev/null" infile "$dir/home/IN.raw" format "raw" } }
ASOUND
}

# Records `seconds` with playback; prints the peak resident size in KB. Samples
# the resident size every second into rss.log.
record() {
    local dir=$1 seconds=$2
    printf 'o\n%d\nr\nstp\nx\n' "$seconds" >"$dir/words.txt"
    (cd "$dir/project" && HOME="$dir/home" exec /usr/bin/time -f '%M' -o "$dir/maxrss" "$deck" \
        <"$dir/words.txt" >"$dir/out.txt" 2>"$dir/err.txt") &
    local timer=$! start=$SECONDS
    : >"$dir/rss.log"
    while kill -0 "$timer" 2>/dev/null; do
        local pid; pid=$(pgrep -P "$timer" | head -1 || true)
        if [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; then
            echo "$((SECONDS - start))s $(awk '/VmRSS/{print $2}' "/proc/$pid/status") KB" >>"$dir/rss.log"
        fi
        sleep 1
    done
    wait "$timer"
    cat "$dir/maxrss"
}

# Samples in a take of `seconds`: the stop is raised to a whole 1,024-frame period.
frames_of() { echo $(( (($1 * RATE + 1023) / 1024) * 1024 )); }

check_takes() {
    local dir=$1 frames=$2 kind=$3 bad=0
    for n in $(seq 1 "$CHANNELS"); do
        local take; take=$(ls "$dir/project"/audio_ch_${n}_*.wav 2>/dev/null | head -1)
        if [ -z "$take" ]; then echo "input $n: no take"; bad=1; continue; fi
        "$check" take "$take" "$n" "$frames" "$kind" || bad=1
    done
    return $bad
}

report() { echo "$*" | tee -a "$work/report.txt"; }
: >"$work/report.txt"
report "long recording: $CHANNELS channels at $RATE Hz, playback of $CHANNELS ten-second tracks"

# 1. null device: a minute, then the long run.
long=$(fit_seconds "$SECONDS_LONG" 1)
[ "$long" -lt "$SECONDS_LONG" ] && report "free disk holds only $long s of takes: the long run is shortened from $SECONDS_LONG s"
for seconds in 60 "$long"; do
    dir="$work/null-$seconds"
    make_project "$dir" null
    t0=$(date +%s)
    rss=$(record "$dir" "$seconds")
    t1=$(date +%s)
    if check_takes "$dir" "$(frames_of "$seconds")" silence; then verdict="every take exact"; else verdict="TAKES WRONG"; fi
    report "null, $seconds s: peak RSS $rss KB, $((t1 - t0)) s to record, $verdict"
    report "  resident size through the run: $(awk 'NR==1{a=$2} {b=$2} END{print "first sample " a " KB, last " b " KB"}' "$dir/rss.log")"
    rm -f "$dir"/project/audio_ch_*.wav
done

# 2. tdloop: sample-exact against the capture input.
exact=$(fit_seconds "$EXACT_SECONDS" 2)
[ "$exact" -lt "$EXACT_SECONDS" ] && report "free disk holds only $exact s of input and takes: the exact run is shortened"
dir="$work/tdloop-$exact"
make_project "$dir" tdloop
"$check" in "$dir/home/IN.raw" "$CHANNELS" "$(frames_of "$exact")"
rss=$(record "$dir" "$exact")
if check_takes "$dir" "$(frames_of "$exact")" pattern; then verdict="every take sample-exact"; else verdict="TAKES WRONG"; fi
report "tdloop, $exact s: peak RSS $rss KB, $verdict against the capture input"
rm -f "$dir"/project/audio_ch_*.wav "$dir/home/IN.raw"
grep -q WRONG "$work/report.txt" && exit 1
exit 0
