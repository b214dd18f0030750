#!/usr/bin/env python3
"""Every reader of every tool over large inputs of the shape that costs it most memory: each run's
peak resident memory (the child's own, from wait4) stays within K x the input's size plus a
constant. A reader that copies one part of its input for each of many others (a MIDI file's
instrument name into every note) grows with their product and fails here.

memory_bound.py BIN DATA ASSETS TMP [NAME...]  (all rows unless names are given)

A child's peak counts the memory its parent held when it forked, so every input is made by a
process of its own and this one stays small.
"""
import gzip
import os
import resource
import shutil
import struct
import subprocess
import sys
import time

MIB = 1 << 20
# What every program holds whatever it reads: its code, the modelled PC's megabyte, the chip.
CONSTANT = 96 * MIB
# A sanitizer build keeps freed memory in quarantine and pads every block.
SANITIZED = os.environ.get("WALKDEMO_SANITIZED") == "1"


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi(tracks, division=96):
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division)
    for t in tracks:
        t += b"\x00\xff\x2f\x00"
        data += b"MTrk" + struct.pack(">I", len(t)) + t
    return data


def notes(count):
    # Running status: three bytes a note-on, three a note-off (a note-on of velocity 0).
    return b"\x00\x90\x3c\x40" + b"\x01\x3c\x00\x00\x3c\x40" * count


def midi_long_name(size):
    name = b"x" * (size // 4)
    track = b"\x00\xff\x04" + vlq(len(name)) + name + notes((size - len(name)) // 6)
    return midi([track])


def midi_dense(size):
    return midi([notes(min(size, 5_900_000) // 6)])


def midi_names(size):
    # An instrument name of its own before every note.
    one = b"\x00\xff\x04\x08" + b"piano%03d" + b"\x00\x90\x3c\x40\x01\x80\x3c\x00"
    track = b"".join(one.replace(b"%03d", b"%03d" % (k % 1000)) for k in range(size // len(one)))
    return midi([track])


def midi_programs(size):
    # Nine channels, a program change before every note: more instrument changes than the
    # machine's memory holds.
    per = size // 9 // 11
    tracks = []
    for c in range(9):
        one = bytes([0, 0xC0 | c, 0]) + bytes([0, 0x90 | c, 60, 100, 1, 0x80 | c, 60, 0])
        tracks.append(b"".join(one[:2] + bytes([(k % 2) * 40]) + one[3:] for k in range(per)))
    return midi(tracks, 1)


def song_text(size):
    # Every voice full: 8,191 notes of one tick each, with volumes and bends.
    lines = ["ticks_per_beat 4", "basic_tempo 120"]
    for v in range(11):
        lines.append("voice %d" % v)
        lines.append("  instr 0 piano1")
        lines.append("  notes (C4/1 D4/1)x4095 E4/1")
    text = "\n".join(lines) + "\n"
    return text.encode()


def song_text_long(size):
    # One note a token: the notation's cheapest note.
    per_voice = size // 11 // 5
    lines = ["ticks_per_beat 4"]
    for v in range(11):
        lines += ["voice %d" % v, "  end 100", "  notes " + "C4/0 " * per_voice]
    return ("\n".join(lines) + "\n").encode()


def song_text_repeats(size):
    # Repeats expand a short text to the most notes a voice holds.
    lines = ["ticks_per_beat 4"]
    for v in range(11):
        lines += ["voice %d" % v, "  end 100", "  notes ((C4/0)x1024)x1024"]
    return ("\n".join(lines) + "\n").encode()


def bank_text(size):
    line = "i%07d 1 0 0 | 1 1 4 15 4 0 3 5 26 0 0 1 1 | 0 1 0 15 4 0 3 4 0 0 0 0 0 | 0 0\n"
    return "".join(line % k for k in range(min(size // len(line % 0), 65000))).encode()


def script(size):
    return b"0 tap a\n" * (size // 8)


def vgm(body):
    header = bytearray(0x100)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 4, 0x100 + len(body) + 1 - 4)
    struct.pack_into("<I", header, 8, 0x151)
    struct.pack_into("<I", header, 0x34, 0x100 - 0x34)
    struct.pack_into("<I", header, 0x50, 3579545)
    return bytes(header) + body + b"\x66"


def vgm_dense(size):
    return vgm(b"\x5a\x20\x01" * (size // 3))


def vgz_bomb(size):
    return gzip.compress(vgm(b"\x5a\x20\x01" * (30 * MIB // 3)), 9)


def padded(path, size):
    # An asset's source behind comment lines: the readers take every line.
    with open(path, "rb") as f:
        text = f.read()
    line = b"# " + b"x" * 76 + b"\n"
    return line * ((size - len(text)) // len(line)) + text


def grown(path, size):
    # A file followed by filler: its readers read what they need through the modelled DOS.
    with open(path, "rb") as f:
        data = f.read()
    return data + bytes(size - len(data))


class Row:
    """A reader's worst shape: `make(size)` writes the input (`made`, else the IN. argument),
    `files` are inputs found by the tool itself; the peak stays within k x the inputs' size plus
    `constant`."""

    def __init__(self, name, make, size, command, k=64, files=(), made=None, constant=CONSTANT):
        self.name, self.make, self.size, self.command, self.k, self.files = (
            name, make, size, command, k, files)
        self.made = made or next((a for a in command if a.startswith("IN.")), None)
        self.constant = constant


def rows(data, assets):
    std_bank = "STANDARD.BNK"
    title = "TITLE.ROL"
    return [
        Row("rolmidi: a MIDI file's long instrument name before many notes",
            midi_long_name, 2 * MIB, ["rolmidi", "IN.mid", "-o", "OUT.rol"], files=[std_bank]),
        Row("rolmidi: a MIDI file of the most events (running status)",
            midi_dense, 3 * MIB, ["rolmidi", "IN.mid", "-o", "OUT.rol"], files=[std_bank]),
        Row("rolmidi: a MIDI file with a name before every note",
            midi_names, 2 * MIB, ["rolmidi", "IN.mid", "-o", "OUT.rol"], files=[std_bank]),
        Row("rolmidi: a MIDI file of nine channels changing program at every note",
            midi_programs, 2 * MIB, ["rolmidi", "IN.mid", "-o", "OUT.rol"], files=[std_bank]),
        Row("rolmidi: a MIDI file and a bank of the most instruments",
            None, 0, ["rolmidi", "IN.mid", "--bank", "BIG.BNK", "-o", "OUT.rol"]),
        Row("rolc: a song text of the most notes a voice holds",
            song_text_long, 4 * MIB, ["rolc", "IN.txt", "-o", "OUT.rol"]),
        # Bounded by the notation's own limit, 1,048,576 notes a voice however short the text:
        # eleven such voices as notes and as the file's bytes.
        Row("rolc: a song text whose repeats expand to the most notes",
            song_text_repeats, 0, ["rolc", "IN.txt", "-o", "OUT.rol"],
            constant=CONSTANT + 11 * (1 << 20) * 16),
        Row("bnkc: a bank text of many instruments",
            bank_text, 4 * MIB, ["bnkc", "IN.txt", "-o", "OUT.bnk"]),
        Row("rolmidi: a ROL song of full voices",
            None, 0, ["rolmidi", "FULL.ROL", "-o", "OUT.mid"], files=[std_bank]),
        Row("rolinfo: a ROL song of full voices, every event as JSON",
            None, 0, ["rolinfo", "FULL.ROL", "--json", "--events"], files=[std_bank]),
        Row("rolinfo: a ROL song of full voices and 4 MiB after them",
            lambda size: grown("FULL.ROL", size),
            4 * MIB, ["rolinfo", "IN.ROL", "--json"], files=[std_bank]),
        Row("rolinfo: a bank of the most instruments",
            None, 0, ["rolinfo", "TITLE.ROL", "--bank", "BIG.BNK"], files=[title]),
        Row("rolplay: a ROL song of full voices and a bank of the most instruments",
            None, 0, ["rolplay", "FULL.ROL", "--bank", "BIG.BNK", "-o", "OUT.wav",
                      "--max-seconds", "1"]),
        Row("fmrender: a VGM of the most register writes",
            vgm_dense, 4 * MIB, ["fmrender", "IN.vgm", "-o", "OUT.wav"]),
        # Bounded by the 32 MiB its gzip data may inflate to, and the writes those hold.
        Row("fmrender: a VGZ that inflates to the most it may",
            vgz_bomb, 0, ["fmrender", "IN.vgz", "-o", "OUT.wav"],
            constant=CONSTANT + 32 * MIB * (1 + 8 // 3 + 1)),
        Row("walkdemo: a script of the most events",
            script, 4 * MIB, ["walkdemo", "--headless", "--script", "IN.txt",
                              "--max-seconds", "1"]),
        Row("gamedata: a palette text of many lines",
            lambda size: padded(os.path.join(assets, "palette.txt"), size), 4 * MIB,
            ["gamedata", "palette", "IN.txt", "OUT.plt"]),
        Row("gamedata: a tile text of many lines",
            lambda size: padded(os.path.join(assets, "tiles.txt"), size), 4 * MIB,
            ["gamedata", "tiles", "PALETTE.TXT", "IN.txt", "OUT.pat"]),
        Row("gamedata: a font text of many lines",
            lambda size: padded(os.path.join(assets, "font.txt"), size), 4 * MIB,
            ["gamedata", "font", "IN.txt", "OUT.fnt"]),
        Row("gamedata: a map text of many lines",
            lambda size: padded(os.path.join(assets, "map.txt"), size), 4 * MIB,
            ["gamedata", "map", "IN.txt", "OUT.map"]),
        Row("walkdemo: the game's data files with a map file of 4 MiB",
            lambda size: grown(os.path.join(data, "MAP01.MAP"), size), 4 * MIB,
            ["walkdemo", "--headless", "--data", "game", "--script", "EMPTY.txt",
             "--max-seconds", "1"], made="game/MAP01.MAP"),
    ]


def peak_bytes(command, cwd, bin_dir, limit):
    # A run far past its bound ends there rather than taking the machine's memory: its address
    # space is held to four times the bound and a gigabyte (threads' stacks and malloc's arenas
    # take address space without memory); a sanitizer's shadow takes far more, so there the
    # sanitizer's own limit of resident memory does it.
    argv = [os.path.join(bin_dir, command[0])] + command[1:]
    env = dict(os.environ)
    cap = None
    if SANITIZED:
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") +
                               ":hard_rss_limit_mb=%d" % (2 * limit // MIB)).lstrip(":")
    else:
        cap = lambda: resource.setrlimit(resource.RLIMIT_AS, (4 * limit + 1024 * MIB,) * 2)
    with open(os.path.join(cwd, ".err"), "wb") as err:
        child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, env=env,
                                 stdout=subprocess.DEVNULL, stderr=err, preexec_fn=cap)
        _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(os.path.join(cwd, ".err"), "rb") as err:
        text = err.read().decode(errors="replace")
    return usage.ru_maxrss * 1024, child.returncode, text


def make(what, data, assets, work, name):
    # In the work folder: a row may grow a file made there before.
    os.chdir(work)
    shared = {"full": lambda: song_text(0), "bank": lambda: bank_text(16384 * 80),
              "midi": lambda: midi([notes(100)])}
    if what in shared:
        made = shared[what]()
    else:
        row = rows(data, assets)[int(what)]
        made = row.make(row.size)
    with open(name, "wb") as f:
        f.write(made)


def main():
    if sys.argv[1] == "--make":
        make(*sys.argv[2:7])
        return 0
    bin_dir, data, assets, tmp = sys.argv[1:5]
    wanted = sys.argv[5:]
    work = os.path.join(tmp, "memory_bound_%d" % os.getpid())
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(os.path.join(data, "TITLE.ROL"), work)
    shutil.copy(os.path.join(data, "STANDARD.BNK"), work)
    shutil.copy(os.path.join(assets, "palette.txt"), os.path.join(work, "PALETTE.TXT"))
    open(os.path.join(work, "EMPTY.txt"), "wb").close()
    game = os.path.join(work, "game")
    shutil.copytree(data, game)
    # The inputs the rows share, made by the tools themselves.
    for what, name in (("full", "full.txt"), ("bank", "big.txt"), ("midi", "IN.mid")):
        subprocess.run([sys.executable, os.path.abspath(__file__), "--make", what, data, assets, work, name],
                       check=True)
    for tool, src, out in (("rolc", "full.txt", "FULL.ROL"), ("bnkc", "big.txt", "BIG.BNK")):
        subprocess.run([os.path.join(bin_dir, tool), src, "-o", out], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
    passed = failed = 0
    for index, row in enumerate(rows(data, assets)):
        if wanted and not any(w in row.name for w in wanted):
            continue
        command = list(row.command)
        if row.make:
            subprocess.run([sys.executable, os.path.abspath(__file__), "--make", str(index), data, assets, work,
                            row.made], check=True)
        inputs = [a for a in command if os.path.isfile(os.path.join(work, a))]
        inputs += [os.path.join(work, f) for f in row.files]
        if row.made and row.made not in inputs:
            inputs.append(row.made)
        size = sum(os.path.getsize(os.path.join(work, a)) for a in set(inputs))
        k = row.k * (4 if SANITIZED else 1)
        limit = k * size + row.constant * (4 if SANITIZED else 1)
        started = time.monotonic()
        peak, status, err = peak_bytes(command, work, bin_dir, limit)
        seconds = time.monotonic() - started
        ok = peak <= limit and status >= 0
        line = "%s: %.1f MiB peak from %.2f MiB of input (at most %d x input + %d MiB), status %d, %.1f s" % (
            row.name, peak / MIB, size / MIB, k, (limit - k * size) // MIB, status, seconds)
        print(("ok   " if ok else "FAIL ") + line)
        if not ok:
            print("     " + err.strip().replace("\n", "\n     "))
        passed += ok
        failed += not ok
        for a in command:
            if a.startswith("OUT."):
                try:
                    os.remove(os.path.join(work, a))
                except FileNotFoundError:
                    pass
    shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
