#!/usr/bin/python3
"""rolmidi against independent readers, players and writers (Debian's python3-mido, fluidsynth
with fluid-soundfont-gm, lilypond; ./dev installs them). One check a run:

  rolmidi_check.py CHECK BIN_DIR DATA_DIR WORK_DIR

  timing     the title song's MIDI note-ons, as mido times them, lie within 10 ms of the key-ons
             in the driver's register log (rolplay --vgm) of the same song
  synth      fluidsynth renders the title song's MIDI for the song's length, and not silent
  lilypond   a small score's MIDI imports with every note at its tick, the chord on three voices
  mido       files written by mido (format 0 and 1, tempo changes, a chord, drums) import with
             every note the voices allow at its tick

A missing tool fails the check and names the package; nothing is skipped.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


class Failed(Exception):
    pass


def need(condition, what):
    if not condition:
        raise Failed(what)


def need_program(name, package):
    need(shutil.which(name), f"{name} is missing: install the Debian package {package} (./dev does)")


def import_mido():
    try:
        import mido  # noqa: F401
    except ImportError:
        raise Failed("mido is missing: install the Debian package python3-mido (./dev does)")
    return sys.modules["mido"]


def run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        raise Failed(f"{' '.join(args)} ended with {done.returncode}: {done.stderr.strip()}")
    return done.stdout


# ---------------------------------------------------------------------------------------------
# The title song: MIDI note-ons against the chip's key-ons.

DRUM_VOICE = {36: 6, 38: 7, 49: 9, 42: 10, 41: 8, 43: 8, 45: 8, 47: 8, 48: 8, 50: 8}


def midi_onsets(mido, path):
    """Note-on times in seconds, per ROL voice, as mido plays the file."""
    onsets = {}
    now = 0.0
    for msg in mido.MidiFile(path):
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            voice = DRUM_VOICE[msg.note] if msg.channel == 9 else msg.channel
            onsets.setdefault(voice, []).append(now)
    return onsets


def vgm_onsets(path):
    """Key-on times in seconds, per ROL voice, from a YM3812 VGM log: a rising key-on bit of
    B0h-B8h for the melodic channels, a rising drum bit of BDh for the five drums."""
    data = open(path, "rb").read()
    need(data[:4] == b"Vgm ", f"{path}: not a VGM log")
    offset = 0x34 + struct.unpack_from("<I", data, 0x34)[0]
    regs = [0] * 256
    samples = 0
    onsets = {}
    drum_bits = {6: 0x10, 7: 0x08, 8: 0x04, 9: 0x02, 10: 0x01}
    i = offset
    while i < len(data):
        cmd = data[i]
        if cmd == 0x5A:
            reg, val = data[i + 1], data[i + 2]
            old = regs[reg]
            regs[reg] = val
            if 0xB0 <= reg <= 0xB8 and val & 0x20 and not old & 0x20:
                onsets.setdefault(reg - 0xB0, []).append(samples / 44100)
            if reg == 0xBD and val & 0x20:
                for voice, bit in drum_bits.items():
                    if val & bit and not (old & bit and old & 0x20):
                        onsets.setdefault(voice, []).append(samples / 44100)
            i += 3
        elif cmd == 0x61:
            samples += struct.unpack_from("<H", data, i + 1)[0]
            i += 3
        elif cmd == 0x62:
            samples += 735
            i += 1
        elif cmd == 0x63:
            samples += 882
            i += 1
        elif 0x70 <= cmd <= 0x7F:
            samples += (cmd & 0x0F) + 1
            i += 1
        elif cmd == 0x66:
            break
        else:
            raise Failed(f"{path}: VGM command {cmd:02X}h at byte {i}")
    return onsets


def check_timing(bin_dir, data_dir, work):
    mido = import_mido()
    song = os.path.join(data_dir, "TITLE.ROL")
    mid = os.path.join(work, "title.mid")
    vgm = os.path.join(work, "title.vgm")
    run([os.path.join(bin_dir, "rolmidi"), song, "-o", mid])
    run([os.path.join(bin_dir, "rolplay"), song, "-o", os.path.join(work, "title.wav"), "--vgm", vgm])
    notes = midi_onsets(mido, mid)
    keys = vgm_onsets(vgm)
    need(sorted(notes) == sorted(keys), f"voices with notes {sorted(notes)}, with key-ons {sorted(keys)}")
    # The log starts at power-on; the song's time 0 is its first key-on less the first note-on.
    start = min(v[0] for v in keys.values()) - min(v[0] for v in notes.values())
    worst = 0.0
    for voice in sorted(notes):
        n, k = notes[voice], keys[voice]
        need(len(n) == len(k), f"voice {voice}: {len(n)} note-ons, {len(k)} key-ons")
        for i, (a, b) in enumerate(zip(n, k)):
            off = abs(a + start - b)
            worst = max(worst, off)
            need(off <= 0.010, f"voice {voice}, note {i}: note-on at {a + start:.4f} s, key-on at {b:.4f} s")
    count = sum(len(v) for v in notes.values())
    print(f"{count} note-ons in {len(notes)} voices, each within {worst * 1000:.2f} ms of its key-on")


# ---------------------------------------------------------------------------------------------
# fluidsynth renders the title song.


def check_synth(bin_dir, data_dir, work):
    need_program("fluidsynth", "fluidsynth")
    need(os.path.exists(SOUNDFONT), f"{SOUNDFONT} is missing: install fluid-soundfont-gm (./dev does)")
    song = os.path.join(data_dir, "TITLE.ROL")
    mid = os.path.join(work, "title.mid")
    wav = os.path.join(work, "title-synth.wav")
    run([os.path.join(bin_dir, "rolmidi"), song, "-o", mid])
    seconds = json.loads(run([os.path.join(bin_dir, "rolinfo"), song, "--json"]))["length"]["seconds"]
    run(["fluidsynth", "-n", "-i", "-q", "-F", wav, "-T", "wav", "-r", "44100", SOUNDFONT, mid])
    with wave.open(wav) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        frames = w.readframes(w.getnframes())
    need(width == 2, f"{wav}: {8 * width}-bit samples, not 16")
    samples = struct.unpack(f"<{len(frames) // 2}h", frames)
    length = len(samples) / channels / rate
    need(length >= seconds, f"fluidsynth rendered {length:.2f} s of a {seconds} s song")
    # Every second of the song sounds (the title song has no silent second), and the sound ends
    # with it: what follows is the synthesizer's reverberation.
    per_second = rate * channels
    loud = []
    for s in range(int(length)):
        chunk = samples[s * per_second:(s + 1) * per_second]
        rms = math.sqrt(sum(x * x for x in chunk) / len(chunk)) / 32768
        loud.append(rms >= 0.001)
    quiet = [s for s in range(seconds) if not loud[s]]
    need(not quiet, f"silent seconds in fluidsynth's render: {quiet}")
    heard = max(s for s in range(len(loud)) if loud[s]) + 1
    need(heard <= seconds + 3, f"fluidsynth sounds for {heard} s, the song lasts {seconds} s")
    print(f"fluidsynth sounds for {heard} s of the {seconds} s song, no second of it silent")


# ---------------------------------------------------------------------------------------------
# Files from other writers, imported.


def rol_events(bin_dir, rol, bank):
    info = json.loads(run([os.path.join(bin_dir, "rolinfo"), rol, "--bank", bank, "--json", "--events"]))
    return info


def notes_by_voice(info):
    out = {}
    for e in info["events"]:
        if e["kind"] == "note" and e["note"] != 0:
            out.setdefault(e["voice"], []).append((e["tick"], e["duration"], e["note"]))
    return out


def check_lilypond(bin_dir, data_dir, work):
    need_program("lilypond", "lilypond")
    score = os.path.join(work, "score.ly")
    with open(score, "w") as f:
        f.write(r"""\version "2.24.0"
\score {
  <<
    \new Staff \with { midiInstrument = "trumpet" } { \tempo 4 = 96 c'4 d'8 e' f'2 <c' e' g'>2 r4 g'4 }
    \new DrumStaff \drummode { bd4 sn hh hh bd2 sn2 }
  >>
  \midi { }
}
""")
    run(["lilypond", "--loglevel=ERROR", "-o", os.path.join(work, "score"), score], cwd=work)
    mid = os.path.join(work, "score.midi")
    need(os.path.exists(mid), "lilypond wrote no score.midi")
    rol = os.path.join(work, "score.rol")
    bank = os.path.join(data_dir, "STANDARD.BNK")
    summary = run([os.path.join(bin_dir, "rolmidi"), mid, "-o", rol, "--bank", bank])
    need("notes placed: 14 of 14" in summary, f"rolmidi said: {summary}")
    info = rol_events(bin_dir, rol, bank)
    need(info["header"]["ticks_per_beat"] == 48, f"ticks per beat {info['header']['ticks_per_beat']}")
    need(int(info["header"]["basic_tempo"]) == 96, f"basic tempo {info['header']['basic_tempo']}")
    got = notes_by_voice(info)
    want = {
        0: [(0, 48, 60), (48, 24, 62), (72, 24, 64), (96, 96, 65), (192, 96, 60), (336, 48, 67)],
        1: [(192, 96, 64)],
        2: [(192, 96, 67)],
        6: [(0, 48, 36), (192, 96, 36)],
        7: [(48, 48, 60), (288, 96, 60)],
        10: [(96, 48, 60), (144, 48, 60)],
    }
    need(got == want, f"notes by voice: {got}")
    names = {i["name"] for i in info["instruments"]}
    need({"trumpet1", "bdrum1", "snare1", "hihat1"} <= names, f"instruments {sorted(names)}")
    print("lilypond's score imports with all 14 notes at their ticks")


def check_mido(bin_dir, data_dir, work):
    mido = import_mido()
    bank = os.path.join(data_dir, "STANDARD.BNK")
    for kind in (0, 1):
        f = mido.MidiFile(type=kind, ticks_per_beat=480)
        conductor = [(0, mido.MetaMessage("set_tempo", tempo=600000)),
                     (1920, mido.MetaMessage("set_tempo", tempo=400000))]
        # Channel 1, an organ by name: a line, then a chord of four over channel 2's flute.
        organ = [(0, mido.MetaMessage("instrument_name", name="organ2")),
                 (0, mido.Message("program_change", channel=0, program=16))]
        for k in range(4):
            organ.append((k * 480, mido.Message("note_on", channel=0, note=60 + k, velocity=90)))
            organ.append((k * 480 + 470, mido.Message("note_off", channel=0, note=60 + k)))
        for key in (48, 52, 55, 59):
            organ.append((1920, mido.Message("note_on", channel=0, note=key, velocity=80)))
            organ.append((3840, mido.Message("note_on", channel=0, note=key, velocity=0)))
        flute = [(0, mido.Message("program_change", channel=1, program=73)),
                 (1920, mido.Message("note_on", channel=1, note=72, velocity=100)),
                 (2880, mido.Message("note_off", channel=1, note=72))]
        drums = []
        for k in range(8):  # bass drum and hi-hat
            key = 36 if k % 2 == 0 else 42
            drums.append((k * 480, mido.Message("note_on", channel=9, note=key, velocity=100)))
            drums.append((k * 480 + 120, mido.Message("note_off", channel=9, note=key)))

        def track(events):
            t = mido.MidiTrack()
            now = 0
            for tick, msg in sorted(events, key=lambda e: e[0]):
                t.append(msg.copy(time=tick - now))
                now = tick
            return t

        parts = [conductor, organ, flute, drums]
        if kind == 0:
            f.tracks.append(track([e for p in parts for e in p]))
        else:
            f.tracks += [track(p) for p in parts]
        mid = os.path.join(work, f"mido{kind}.mid")
        f.save(mid)
        rol = os.path.join(work, f"mido{kind}.rol")
        summary = run([os.path.join(bin_dir, "rolmidi"), mid, "-o", rol, "--bank", bank])
        need("notes placed: 17 of 17" in summary, f"format {kind}: rolmidi said: {summary}")
        info = rol_events(bin_dir, rol, bank)
        got = notes_by_voice(info)
        want = {
            0: [(0, 47, 60), (48, 47, 61), (96, 47, 62), (144, 47, 63), (192, 192, 48)],
            1: [(192, 96, 72)],
            2: [(192, 192, 52)],
            3: [(192, 192, 55)],
            4: [(192, 192, 59)],
            6: [(k * 48, 12, 36) for k in range(0, 8, 2)],
            10: [(k * 48, 12, 60) for k in range(1, 8, 2)],
        }
        need(got == want, f"format {kind}: notes by voice: {got}")
        tempos = [e for e in info["events"] if e["kind"] == "tempo"]
        need(int(info["header"]["basic_tempo"]) == 100, f"format {kind}: basic tempo {info['header']['basic_tempo']}")
        need([(t["tick"], math.trunc(t["value"] * 100 + 1e-9)) for t in tempos] == [(0, 100), (192, 150)],
             f"format {kind}: tempos {tempos}")
        names = [i["name"] for i in info["instruments"] if 0 in i["voices"]]
        # One track of every channel does not say which channel a name is for: the program's.
        want_name = "organ1" if kind == 0 else "organ2"
        need(names[:1] == [want_name], f"format {kind}: voice 0's instruments {names}")
    print("mido's files of format 0 and 1 import with all 17 notes at their ticks")


CHECKS = {"timing": check_timing, "synth": check_synth, "lilypond": check_lilypond, "mido": check_mido}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    check, bin_dir, data_dir, work = sys.argv[1:]
    work = os.path.join(work, f"rolmidi_check_{check}_{os.getpid()}")
    os.makedirs(work)
    try:
        CHECKS[check](bin_dir, data_dir, work)
    except Failed as e:
        print(f"rolmidi {check} check: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
