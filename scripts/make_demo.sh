#!/bin/bash
# Creates the demo project: three short mono 24-bit tone tracks, param.txt,
# play.txt and record.txt. Files that exist already are left alone. Uses the
# "default" device when the machine has a sound card, "null" (silent, any
# format) otherwise.
set -e
build="$1"; demo="$2"
mkdir -p "$demo"
if [ ! -f "$demo/param.txt" ]; then
    dev=null
    if [ -s /proc/asound/cards ] && ! grep -q "no soundcards" /proc/asound/cards; then dev=default; fi
    printf 'dv\t%s\nsr\t48000\ninputs\t2\noutputs\t2\nch\t4\nbuf\t1024\nint\t1\no\t192000\nmix\t1\n' "$dev" > "$demo/param.txt"
    echo "Demo project in $demo (device $dev)."
fi
if [ ! -f "$demo/tone_a.wav" ]; then
    if ! "$build/make_demo_tracks" "$demo" 48000 4 tone_a.wav=220 tone_b.wav=330 tone_c.wav=440; then
        echo "Could not write the demo tracks; the demo play list stays empty."
        rm -f "$demo"/tone_*.wav
    fi
fi
if [ ! -s "$demo/play.txt" ] && [ -f "$demo/tone_a.wav" ]; then
    printf 'tone_a.wav\ntone_b.wav\ntone_c.wav\n' > "$demo/play.txt"
fi
[ -f "$demo/play.txt" ] || : > "$demo/play.txt"
[ -f "$demo/record.txt" ] || printf 'vocal.wav\n-\n' > "$demo/record.txt"
