#!/usr/bin/env python3
"""align_bench.py: where takes land on sound servers, measured sample by sample.

A private server (jackd with the dummy driver, or a headless PipeWire with
a null sink) runs two ramp clients of the tests: one feeds a ramp of the
server's frame time to tapedeck's input, the other records tapedeck's output
with the frame time of every frame. tapedeck plays a track whose sample at
time line position x is 100000 + x and records a take; take sample i (time
line position punch + i) should hold the ramp of the frame time at which
position punch + i was on tapedeck's output (what was heard with it). The
offset of a take is the one difference (take value - that ramp value) its
samples show; 0 means every sample landed where it was heard.

Devices:
  jack      tapedeck's own JACK client on jackd ("dv jack:NAME")
  jackpcm   ALSA's jack PCM (alsa-plugins) on jackd
  pipewire  PipeWire's ALSA device (pipewire-alsa) on a headless PipeWire;
            the ramp clients run through pw-jack

Usage: bench/align_bench.py [--build build] [--devices jack,jackpcm,pipewire]
                            [--periods 64,256,1024] [--runs 3] [--stop]
  --stop   also stop the process for 300 ms during each recording and report
           the silence the takes got and whether the rest stayed in place

Not part of the test suite: it needs jackd, jack_connect, and for pipewire
pipewire, wireplumber, pw-jack, pw-link and pipewire-alsa. ALIGN_DEBUG=1
keeps each work folder and prints the PipeWire ports it links.
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
BASE = 100000          # the track's sample at position x is BASE + x
MASK = (1 << 23) - 1


def wave(path, samples):
    data = b"".join((v & 0xFFFFFF).to_bytes(3, "little") for v in samples)
    hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + \
        struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 3, 3, 24) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(hdr + data)


def take_samples(path):
    with open(path, "rb") as f:
        b = f.read()[44:]
    return [int.from_bytes(b[i:i + 3], "little", signed=True) for i in range(0, len(b) - 2, 3)]


def tap_frames(path, since=0):
    """(frame time, value) of every frame the tapping client saw on its port 1,
    in the cycles written after byte `since` (0: all)."""
    out = []
    with open(path, "rb") as f:
        head = f.read(16)
        if len(head) < 16 or head[:4] != b"TDRP":
            return out
        taps = struct.unpack("<I", head[8:12])[0]
        skip_to = max(since, 16)
        while True:
            at = f.tell()
            c = f.read(8)
            if len(c) < 8:
                break
            t, n = struct.unpack("<II", c)
            body = f.read(4 * n * taps)
            if len(body) < 4 * n * taps:
                break
            if at < skip_to:
                continue
            vals = struct.unpack("<%di" % n, body[:4 * n])
            out.extend((t + i, v) for i, v in enumerate(vals))
    return out


class Deck:
    def __init__(self, build, proj, home, env):
        self.out = open(os.path.join(proj, "out.txt"), "wb")
        self.p = subprocess.Popen([os.path.join(build, "tapedeck")], cwd=proj, stdin=subprocess.PIPE,
                                  stdout=self.out, stderr=subprocess.STDOUT, env=dict(env, HOME=home))
        self.path = os.path.join(proj, "out.txt")

    def screen(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def type(self, words):
        self.p.stdin.write(words.encode())
        self.p.stdin.flush()

    def wait_for(self, text, count=1, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if self.screen().count(text) >= count:
                return True
            if self.p.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def close(self):
        try:
            self.type("x\n")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()
        self.out.close()


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def offsets_of(take, punch, played):
    """The offsets the take's samples show against the ramp heard with them, and its silence."""
    counts, silent = {}, 0
    for i, v in enumerate(take):
        if v == 0:
            silent += 1
            continue
        t = played.get(punch + i)
        if t is None:
            continue
        d = ((v - (t & MASK)) + (1 << 22)) % (1 << 23) - (1 << 22)
        counts[d] = counts.get(d, 0) + 1
    return counts, silent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--devices", default="jack,jackpcm,pipewire")
    ap.add_argument("--periods", default="64,256,1024")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--stop", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    ramp = os.path.join(build, "tests/jack/jack_ramp_client")
    print("device     period  points      run  offset(s) [frames: count]          silence")
    for device in a.devices.split(","):
        for period in [int(p) for p in a.periods.split(",")]:
            measure(device, period, a.runs, a.stop, build, ramp)


def measure(device, period, runs, stop, build, ramp):
    work = tempfile.mkdtemp(prefix="align-")
    env = dict(os.environ, JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")
    procs = []
    try:
        if device == "pipewire":
            xdg = os.path.join(work, "xdg")
            os.mkdir(xdg, 0o700)
            env.update(XDG_RUNTIME_DIR=xdg, PIPEWIRE_RUNTIME_DIR=xdg)
            env.pop("JACK_DEFAULT_SERVER", None)
            procs.append(subprocess.Popen(["pipewire"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(1)
            # The session manager wants a D-Bus of its own on a headless machine.
            wp = (["dbus-run-session", "--"] if shutil.which("dbus-run-session") else []) + ["wireplumber"]
            procs.append(subprocess.Popen(wp, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          start_new_session=True))
            time.sleep(1)
            # A null sink stands for the sound card and drives the graph.
            run(["pw-cli", "create-node", "adapter", "{ factory.name=support.null-audio-sink node.name=bench_sink "
                 "media.class=Audio/Sink audio.position=[MONO] object.linger=true }"], env)
            run(["pw-metadata", "-n", "settings", "0", "clock.force-rate", str(RATE)], env)
            run(["pw-metadata", "-n", "settings", "0", "clock.force-quantum", str(period)], env)
            time.sleep(0.5)
            jack = ["pw-jack"]
        else:
            name = "tdalign-%d" % os.getpid()
            env["JACK_DEFAULT_SERVER"] = name
            procs.append(subprocess.Popen(["jackd", "--realtime", "-n", name, "-d", "dummy", "-r", str(RATE), "-p",
                                           str(period), "-C", "2", "-P", "2"], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
            for _ in range(100):
                if run(["jack_lsp"], env).returncode == 0:
                    break
                time.sleep(0.05)
            jack = []
        proj, home = os.path.join(work, "proj"), os.path.join(work, "home")
        os.mkdir(proj)
        os.mkdir(home)
        wave(os.path.join(proj, "ramp.wav"), [BASE + x for x in range(RATE * 8)])
        open(os.path.join(proj, "play.txt"), "w").write("ramp.wav\n")
        open(os.path.join(proj, "record.txt"), "w").write("t1.wav\n")
        dv = {"jack": "jack:" + env.get("JACK_DEFAULT_SERVER", ""), "jackpcm": "jackpcm", "pipewire": "pwdeck"}[device]
        extra = "connect\t0\n" if device == "jack" else ""
        open(os.path.join(proj, "param.txt"), "w").write(
            "dv\t%s\nsr\t%d\ninputs\t1\noutputs\t1\nch\t1\nbuf\t%d\nint\t0\n%s" % (dv, RATE, period, extra))
        if device == "pipewire":
            # PipeWire's ALSA device, its streams linked to the ramp clients as they come.
            open(os.path.join(home, ".asoundrc"), "w").write('pcm.pwdeck { type pipewire }\n')
        if device == "jackpcm":
            open(os.path.join(home, ".asoundrc"), "w").write(
                'pcm.jackpcm { type jack playback_ports { 0 "tap:tap_1" } capture_ports { 0 "feed:feed_1" } }\n')
        tapfile = os.path.join(work, "tap.bin")
        for args in (["--name", "feed", "--feed", "1", "--tap", "0"],
                     ["--name", "tap", "--feed", "0", "--tap", "1", "--out", tapfile]):
            procs.append(subprocess.Popen(jack + [ramp] + args + ["--target", ""], env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL))
        time.sleep(1.5)
        deck = Deck(build, proj, home, env)
        if not deck.wait_for("Play: "):
            print("%-9s %6d  tapedeck did not start: %s" % (device, period, deck.screen()[-300:].replace("\n", " ")))
            deck.close()
            return
        time.sleep(0.5)
        for points, punch, label in (("i0 e0 o3", 0, "play start"), ("i0 e1 o3", None, "punch-in")):
            for r in range(1, runs + 1):
                since = os.path.getsize(tapfile) if os.path.exists(tapfile) else 0
                link(device, env, jack)
                runs_done = deck.screen().count("Enter a take handling command")
                deck.type(points + " r\n")
                if device == "pipewire":   # its streams come with the run: linked as soon as they are there
                    for _ in range(100):
                        if link(device, env, jack):
                            break
                        time.sleep(0.02)
                if stop:
                    time.sleep(2.0)
                    deck.p.send_signal(signal.SIGSTOP)
                    time.sleep(0.3)
                    deck.p.send_signal(signal.SIGCONT)
                ok = deck.wait_for("Enter a take handling command", runs_done + 1, 30)
                deck.type("app x%d\n" % r)
                ok = ok and deck.wait_for("-> t1_x%d.wav" % r, 1, 20)
                time.sleep(0.5)
                if not ok:
                    print("%-9s %6d  %-10s %3d  run did not finish: %s" % (device, period, label, r, deck.screen()[-400:].replace("\n", " ").replace("\r", " ")))
                    continue
                scr = deck.screen()
                stp = scr.rfind("_stp_")
                start = int(scr[stp + 5:scr.find(".wav", stp)]) if punch is None and stp >= 0 else 0
                played = {}
                for t, v in tap_frames(tapfile, since):
                    if v >= BASE:
                        played[v - BASE] = t
                take = take_samples(os.path.join(proj, "t1_x%d.wav" % r))
                counts, silent = offsets_of(take, start if punch is None else punch, played)
                top = sorted(counts.items(), key=lambda kv: -kv[1])[:3]
                print("%-9s %6d  %-10s %3d  %-34s %d" % (device, period, label, r,
                                                          " ".join("%d:%d" % kv for kv in top) or "-", silent))
                sys.stdout.flush()
                if not os.environ.get("ALIGN_DEBUG"):
                    os.remove(os.path.join(proj, "t1_x%d.wav" % r))
        deck.close()
    finally:
        # Each in its own session where it starts helpers (the session
        # manager's D-Bus): the whole group goes.
        for p in reversed(procs):
            try:
                if os.getpgid(p.pid) == p.pid:
                    os.killpg(p.pid, signal.SIGTERM)
                else:
                    p.terminate()
                p.wait(timeout=5)
            except Exception:
                p.kill()
        if not os.environ.get("ALIGN_DEBUG"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept", work)


def link(device, env, jack):
    """feed → tapedeck's input, its output → tap: on its own JACK client by jack_connect, on
    PipeWire between its streams' ports (nothing else); the jack PCM connects itself."""
    if device == "jack":
        run(["jack_connect", "feed:feed_1", "tapedeck:in_1"], env)
        run(["jack_connect", "tapedeck:out_1", "tap:tap_1"], env)
        return True
    if device != "pipewire":
        return True
    outs = subprocess.run(["pw-link", "-o"], env=env, capture_output=True, text=True).stdout.splitlines()
    ins = subprocess.run(["pw-link", "-i"], env=env, capture_output=True, text=True).stdout.splitlines()
    # Whatever the session manager linked to tapedeck's streams goes.
    if os.environ.get("ALIGN_DEBUG"):
        print(outs, ins)
    deck_out = [p for p in outs if p.startswith("ALSA") and ":output_" in p]
    deck_in = [p for p in ins if p.startswith("ALSA") and ":input_" in p]
    if not deck_out or not deck_in:
        return False
    listing = subprocess.run(["pw-link", "-l"], env=env, capture_output=True, text=True).stdout.splitlines()
    port = None
    for line in listing:
        if not line.startswith(" "):
            port = line.strip()
            continue
        peer = line.strip()[3:].strip()
        if "|->" in line and (port.startswith("ALSA") or peer.startswith("ALSA")):
            subprocess.run(["pw-link", "-d", port, peer], env=env, capture_output=True)
    # The mono streams come as stereo nodes: the feed goes to both capture
    # channels (their mix is the ramp again), the tap takes the left output.
    for p in deck_in:
        subprocess.run(["pw-link", "feed:feed_1", p], env=env, capture_output=True)
    if deck_out:
        subprocess.run(["pw-link", deck_out[0], "tap:tap_1"], env=env, capture_output=True)
    return True


if __name__ == "__main__":
    main()
