#!/bin/bash
# export_bench.sh: end-to-end 'exp-i' of 16 and 64 tracks x 60 s at 48 kHz in mix mode 1,
# beside sox and ecasound mixing the same tracks to a 24-bit stereo file, and cat of the
# same bytes to /dev/null, all in this run. Prints each time and each ratio.
# Usage: bench/export_bench.sh BUILD_DIR
set -u
build="$(cd "${1:-build-bench}" && pwd)"
deck="$build/tapedeck"
rate=48000
seconds=60
frames=$((rate * seconds))

if [ ! -x "$deck" ]; then
    echo "export_bench: no $deck; build first"
    exit 0
fi

# The reference mixers: install them when missing and we may, else skip them.
for tool in sox ecasound; do
    if ! command -v "$tool" >/dev/null; then
        if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
            DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$tool" >/dev/null 2>&1 ||
                { apt-get update -q >/dev/null 2>&1 &&
                  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$tool" >/dev/null 2>&1; }
        fi
    fi
    command -v "$tool" >/dev/null || echo "export_bench: $tool is not installed and cannot be installed here; skipping it"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/export-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
ratio() { if [ -n "$2" ]; then printf '%.2f' "$(echo "$1 / $2" | bc -l)"; else echo "n/a"; fi; }

# Tracks: mono 24-bit waves of quiet, different signals (a header, then samples).
make_tracks() {
    python3 - "$1" "$2" "$rate" "$frames" <<'PY'
import struct, sys
folder, count, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
period = 4800
for k in range(count):
    one = bytearray()
    for j in range(period):
        v = ((j * (k + 3) * 97) % 200001) - 100000          # a sawtooth per track, about -38 dBFS
        one += struct.pack('<i', v)[:3]
    data = bytes(one) * (frames // period)
    head = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack(
        '<IHHIIHH', 16, 1, 1, rate, rate * 3, 3, 24) + b'data' + struct.pack('<I', len(data))
    with open('%s/t%02d.wav' % (folder, k + 1), 'wb') as f:
        f.write(head + data)
PY
}

run_case() {
    local n="$1" dir="$work/p$1"
    mkdir -p "$dir"
    make_tracks "$dir" "$n"
    ( cd "$dir" && ls t*.wav > play.txt && : > record.txt )
    printf 'dv\tnull\nsr\t%s\ninputs\t2\noutputs\t2\nch\t%s\nbuf\t512\nint\t0\nmix\t1\ni\t0\no\t%s\n' \
        "$rate" "$n" "$frames" > "$dir/param.txt"
    local files=("$dir"/t*.wav)

    cat "${files[@]}" > /dev/null   # all reads from the page cache from here on
    local t0 t1 cat_s deck_s sox_s="" eca_s=""
    t0=$(now); cat "${files[@]}" > /dev/null; t1=$(now); cat_s=$(elapsed "$t0" "$t1")

    t0=$(now)
    ( cd "$dir" && printf 'exp-i\nmixdown\nc\nx\n' | "$deck" > "$dir/deck.out" 2>&1 )
    t1=$(now); deck_s=$(elapsed "$t0" "$t1")
    local want=$((44 + frames * 6)) got
    got=$(stat -c %s "$dir/mixdown.wav" 2>/dev/null || echo 0)
    if [ "$got" != "$want" ]; then
        echo "export_bench: $n tracks: mixdown.wav has $got bytes, expected $want; see below"
        tail -5 "$dir/deck.out"
    fi

    if command -v sox >/dev/null; then
        t0=$(now); sox -m "${files[@]}" -b 24 "$dir/sox.wav" channels 2; t1=$(now); sox_s=$(elapsed "$t0" "$t1")
    fi
    if command -v ecasound >/dev/null; then
        local chains=() i=1
        for f in "${files[@]}"; do chains+=(-a:$i -i "$f" -chcopy:1,2); i=$((i + 1)); done
        t0=$(now)
        ecasound -q -f:s24_le,2,$rate "${chains[@]}" -a:all -f:s24_le,2,$rate -o "$dir/eca.wav" > /dev/null 2>&1
        t1=$(now); eca_s=$(elapsed "$t0" "$t1")
    fi
    local best=""
    for s in $sox_s $eca_s; do
        if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; fi
    done
    local sox_shown=n/a eca_shown=n/a
    [ -n "$sox_s" ] && sox_shown=$(printf '%.3f' "$sox_s")
    [ -n "$eca_s" ] && eca_shown=$(printf '%.3f' "$eca_s")
    printf '%d tracks x %ds: export %.3f s, sox %s s, ecasound %s s, cat %.3f s\n' "$n" "$seconds" \
        "$deck_s" "$sox_shown" "$eca_shown" "$cat_s"
    printf '  export / faster of sox and ecasound = %s (target <= 0.50)\n' "$(ratio "$deck_s" "$best")"
    printf '  export / cat = %s (target <= 4.00)\n' "$(ratio "$deck_s" "$cat_s")"
    rm -f "$dir"/*.wav
}

run_case 16
run_case 64
