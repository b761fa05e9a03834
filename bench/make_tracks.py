#!/usr/bin/env python3
"""make_tracks.py DIR N SECONDS RATE [--raw]: N mono 24-bit tone tracks of the
benchmarks, t001.wav ... in DIR; with --raw also t001.raw ..., the same
samples without the header (for players that take raw audio)."""
import math
import struct
import sys

d, n, secs, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
raw = '--raw' in sys.argv[5:]
# Sixteen one-second tones, reused across channels; each file is a tone repeated.
tones = []
for t in range(16):
    f = 110.0 * (t + 1)
    one = bytearray()
    for i in range(rate):
        v = int(0.5 * 8388607 * math.sin(2 * math.pi * f * i / rate))
        one += struct.pack('<i', v)[:3]
    tones.append(bytes(one))
data_bytes = rate * 3 * secs
header = (b'RIFF' + struct.pack('<I', 36 + data_bytes) + b'WAVE' + b'fmt ' +
          struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 3, 3, 24) + b'data' + struct.pack('<I', data_bytes))
for k in range(1, n + 1):
    tone = tones[(k - 1) % 16]
    with open('%s/t%03d.wav' % (d, k), 'wb') as w:
        w.write(header)
        for _ in range(secs):
            w.write(tone)
    if raw:
        with open('%s/t%03d.raw' % (d, k), 'wb') as r:
            for _ in range(secs):
                r.write(tone)
