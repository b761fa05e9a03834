#!/usr/bin/env python3
"""check_ramp.py [--header BYTES] [--frames N] [--sample K] [--rate R] FILE...

Checks mono 24-bit recordings of the test card's capture ramp, where device
frame f reads (f mod M) + 1 with M = 2^23 - 1 and is never zero.

Every file must hold BYTES of header (44 for a take, with its RIFF/data
fields; 0 for raw audio) and then exactly N frames of 3 bytes. The samples of
K files spread evenly over the list (every file when K is 0 or at least the
count) are read through: the time line starts at the first non-zero sample
(first = the device frame of the file's sample 0), and each sample k must then
be 0 (silence written for lost frames) or ramp(first + k). A non-zero sample
off the line is a break: the line goes on from that sample's device frame,
and the frames it moved are added up, forward positive and back negative (a
stretch of wrong frames inside a good line is two breaks that add up to 0).
Non-zero samples off the line the file started on are wrong frames: a stretch
read from another place, or everything after a jump that never came back.

Prints one line of key=value fields for the caller:
  files=  short=  checked=  zero=  wrong=  breaks=  moved=  firsts=  unreadable=
zero (silent frames), wrong, breaks and moved (net frames the line moved) are
the largest of any checked file; firsts is the number of different first frames
among the checked files (1: every file starts at the same device frame).
Files that are short, have no wave header, hold only silence or break the
time line are named on stderr (with the first breaks' times at R frames a
second, 48000 unless given), a line per kind of problem.
Exit status 0 when every file is complete and every checked one is exact
(no zero sample, no break), else 1.
"""
import array
import os
import sys

M = (1 << 23) - 1
BYTES = 3
CHUNK_FRAMES = 1 << 20          # frames read at a time
FIRST_STEP = 1 << 16            # frames compared at once before halving
MAX_NOTES = 8                   # kinds of problem told on stderr
MAX_BREAKS = 1000               # past this a file is not the ramp: the rest is not read
BREAKS_TOLD = 4                 # breaks whose place is told, per file

notes = {}                      # text -> the files it was found in


def note(path, text):
    if text in notes or len(notes) < MAX_NOTES:
        notes.setdefault(text, []).append(os.path.basename(path))


def ramp_table():
    """The ramp's bytes for device frames 0 … M-1: values 1 … M, 3 bytes each."""
    words = array.array('I', range(1, M + 1))
    if sys.byteorder != 'little':
        words.byteswap()
    four = memoryview(words).cast('B')
    out = bytearray(BYTES * M)
    for b in range(BYTES):
        out[b::BYTES] = four[b::4]
    return bytes(out)


class Line:
    """The time line of one file: the device frame of its sample 0 where the
    line started (origin) and where it now runs (first), once known."""

    def __init__(self):
        self.origin = None
        self.first = None
        self.zero = 0
        self.wrong = 0
        self.breaks = 0
        self.moved = 0
        self.told = []          # (frame, shift) of the first breaks


def expected(table, frame, count):
    start = frame % M
    if start + count <= M:
        return table[BYTES * start:BYTES * (start + count)]
    return bytes(table[BYTES * start:]) + bytes(table[:BYTES * (start + count - M)])


def scan(table, zeros, data, base, line):
    """Scans `data` (bytes of frames base …) against the line, halving the
    compared span around anything that is neither the ramp nor silence.
    bytes.startswith compares with memcmp; memoryview equality would go item
    by item."""
    n = len(data) // BYTES
    pos = 0
    while pos < n:
        step = min(n - pos, FIRST_STEP)
        while True:
            at = BYTES * pos
            if line.first is not None and data.startswith(expected(table, line.first + base + pos, step), at):
                if line.first != line.origin:
                    line.wrong += step
                break
            if data.startswith(zeros[:BYTES * step], at):
                line.zero += step
                break
            if step == 1:
                value = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)
                first = (value - 1 - (base + pos)) % M
                if line.first is None:
                    line.origin = first
                else:
                    line.breaks += 1
                    shift = (first - line.first) % M
                    shift = shift - M if shift > M // 2 else shift
                    line.moved += shift
                    if len(line.told) < BREAKS_TOLD:
                        line.told.append((base + pos, shift))
                line.first = first
                if first != line.origin:
                    line.wrong += 1
                break
            step //= 2
        pos += step
        if line.breaks > MAX_BREAKS:
            return


def check_file(path, header, frames, table, zeros):
    line = Line()
    with open(path, 'rb') as f:
        if header:
            head = f.read(header)
            ok = (len(head) == header and head[:4] == b'RIFF' and head[8:12] == b'WAVE' and
                  head[36:40] == b'data' and int.from_bytes(head[40:44], 'little') == BYTES * frames)
            if not ok:
                note(path, 'not the expected wave header')
                return None
        base = 0
        while True:
            data = f.read(BYTES * CHUNK_FRAMES)
            if not data:
                break
            scan(table, zeros, data, base, line)
            base += len(data) // BYTES
            if line.breaks > MAX_BREAKS:
                note(path, 'not the ramp: over %d breaks in the time line; the rest not read' % MAX_BREAKS)
                break
    return line


def main(argv):
    header, frames, sample, rate = 0, None, 0, 48000
    files = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ('--header', '--frames', '--sample', '--rate'):
            value = int(argv[i + 1])
            if a == '--header':
                header = value
            elif a == '--frames':
                frames = value
            elif a == '--sample':
                sample = value
            else:
                rate = value
            i += 2
        else:
            files.append(a)
            i += 1
    if frames is None or not files:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2

    want = header + BYTES * frames
    short = 0
    for path in files:
        size = os.path.getsize(path) if os.path.exists(path) else -1
        if size != want:
            short += 1
            note(path, '%d bytes, expected %d' % (size, want))

    count = len(files)
    if sample <= 0 or sample >= count:
        picked = list(range(count))
    elif sample == 1:
        picked = [0]
    else:
        picked = sorted({round(j * (count - 1) / (sample - 1)) for j in range(sample)})

    table = memoryview(ramp_table())
    zeros = memoryview(bytes(BYTES * FIRST_STEP))
    zero = wrong = breaks = moved = unreadable = 0
    firsts = set()
    for j in picked:
        path = files[j]
        if not os.path.exists(path):
            unreadable += 1
            continue
        line = check_file(path, header, frames, table, zeros)
        if line is None:
            unreadable += 1
            continue
        if line.origin is None:
            note(path, 'silence only')
        else:
            firsts.add(line.origin)
        if line.told:
            places = ', '.join('%.3f s (%+d)' % (frame / rate, shift) for frame, shift in line.told)
            more = ', …' if line.breaks > len(line.told) else ''
            note(path, '%d breaks in the time line, at %s%s' % (line.breaks, places, more))
        zero = max(zero, line.zero)
        wrong = max(wrong, line.wrong)
        breaks = max(breaks, line.breaks)
        moved = max(moved, line.moved)

    print('files=%d short=%d checked=%d zero=%d wrong=%d breaks=%d moved=%d firsts=%d unreadable=%d' %
          (count, short, len(picked), zero, wrong, breaks, moved, len(firsts), unreadable))
    for text, paths in notes.items():
        more = ' and %d more' % (len(paths) - 1) if len(paths) > 1 else ''
        print('  %s%s: %s' % (paths[0], more, text), file=sys.stderr)
    exact = short == 0 and unreadable == 0 and zero == 0 and wrong == 0 and breaks == 0 and len(firsts) == 1
    return 0 if exact else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
