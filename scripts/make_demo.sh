#!/bin/bash
# Creates the demo project: three short mono 24-bit tone tracks and a silent
# vocal track, param.txt, play.txt and record.txt. Files that exist already are
# left alone. Uses the "default" device when the machine has a sound card,
# "null" (silent, any format) otherwise. The vocal track is armed on input 1
# and plays on channel 1, so a take kept with "rep" or "ins" is heard on the
# next "p". Ends with the one line that says where tapedeck starts.
set -e
build="$1"; demo="$2"
mkdir -p "$demo"
if [ ! -f "$demo/param.txt" ]; then
    dev=null
    if [ -s /proc/asound/cards ] && ! grep -q "no soundcards" /proc/asound/cards; then dev=default; fi
    printf 'dv\t%s\nsr\t48000\ninputs\t2\noutputs\t2\nch\t4\nbuf\t1024\nint\t1\no\t192000\nmix\t1\n' "$dev" > "$demo/param.txt"
fi
if [ ! -f "$demo/tone_a.wav" ]; then
    if ! "$build/make_demo_tracks" "$demo" 48000 4 tone_a.wav=220 tone_b.wav=330 tone_c.wav=440; then
        echo "Could not write the demo tracks; the demo play list stays empty."
        rm -f "$demo"/tone_*.wav
    fi
fi
# A tone of 0 Hz: silence, for the first take to be spliced into.
if [ ! -f "$demo/vocal.wav" ] && [ ! -f "$demo/record.txt" ]; then
    "$build/make_demo_tracks" "$demo" 48000 4 vocal.wav=0 || rm -f "$demo/vocal.wav"
fi
if [ ! -s "$demo/play.txt" ] && [ -f "$demo/tone_a.wav" ]; then
    printf 'vocal.wav\ntone_a.wav\ntone_b.wav\ntone_c.wav\n' > "$demo/play.txt"
fi
[ -f "$demo/play.txt" ] || : > "$demo/play.txt"
[ -f "$demo/record.txt" ] || printf 'vocal.wav\n-\n' > "$demo/record.txt"
dev=$(awk -F'\t' '$1 == "dv" { print $2; exit }' "$demo/param.txt")
echo "Starting tapedeck in $demo/ (on the ${dev:-default} device; 'x' leaves)"
