#!/bin/bash
# Creates the demo project (once) next to the build: param.txt, play.txt, record.txt.
# Uses the "default" device when the machine has a sound card, "null" otherwise.
set -e
bin="$1"; demo="$2"
mkdir -p "$demo"
if [ ! -f "$demo/param.txt" ]; then
    dev=null
    if [ -s /proc/asound/cards ] && ! grep -q "no soundcards" /proc/asound/cards; then dev=default; fi
    printf 'dv\t%s\nsr\t48000\ninputs\t2\noutputs\t2\nch\t4\nbuf\t1024\nint\t1\n' "$dev" > "$demo/param.txt"
    : > "$demo/play.txt"
    : > "$demo/record.txt"
fi
