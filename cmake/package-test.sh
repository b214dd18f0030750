#!/bin/sh
# package-test.sh BUILD_DIR SOURCE_DIR: builds the Debian package with cpack, unpacks it into an
# empty root with dpkg-deb -x and runs the installed programs from there: walkdemo headless with
# the demo script (its shots the same as the build tree's), rolplay rendering the title song
# from a folder without a bank (the installed STANDARD.BNK, said on stderr; the same WAV as the
# build tree's), rolinfo telling that song's instruments from the installed bank, and
# rolmidi taking that song to MIDI and back with the installed bank's instruments.
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
share=$work/root/usr/share/walkdemo
for p in walkdemo rolplay rolinfo rolmidi fmrender rolc bnkc gamedata gamepreview; do
  [ -x "$bin/$p" ] || fail "no $p in usr/bin"
  head -n 1 "$work/root/usr/share/man/man1/$p.1" | grep -q '^\.TH ' || fail "no man page for $p"
done
for f in PALETTE.PLT SAMPLE.PAT ENG.FNT MAP01.MAP TITLE.ROL STANDARD.BNK; do
  cmp -s "$share/$f" "$build/data/$f" || fail "usr/share/walkdemo/$f differs from the build's"
done

# walkdemo: the installed data by default, an explicit --data still wins.
"$bin/walkdemo" --help | grep -qF -- "--data TEXT=$share" || fail "walkdemo's default data is not $share"
mkdir "$work/installed" "$work/built"
(cd "$work/installed" && "$bin/walkdemo" --headless --script "$src/tests/scripts/demo.script" >/dev/null) ||
  fail "the installed walkdemo failed"
(cd "$work/built" && "$build/bin/walkdemo" --headless --script "$src/tests/scripts/demo.script" >/dev/null) ||
  fail "the build tree's walkdemo failed"
shots=0
for shot in "$work"/built/*.png; do
  cmp -s "$shot" "$work/installed/$(basename "$shot")" || fail "$(basename "$shot") differs"
  shots=$((shots + 1))
done
[ "$shots" -gt 0 ] || fail "walkdemo took no shots"
status=0
"$bin/walkdemo" --headless --script "$src/tests/scripts/demo.script" --data "$work/none" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "walkdemo --data with a missing folder ended with $status, not 2"

# rolplay: a song alone in its folder plays with the installed bank.
mkdir "$work/song"
cp "$build/data/TITLE.ROL" "$work/song/"
"$bin/rolplay" "$work/song/TITLE.ROL" -o "$work/installed.wav" >/dev/null 2>"$work/rolplay.err" ||
  { cat "$work/rolplay.err" >&2; fail "the installed rolplay failed"; }
grep -qF "rolplay: no bank beside the song; playing with the installed $share/STANDARD.BNK" "$work/rolplay.err" ||
  { cat "$work/rolplay.err" >&2; fail "rolplay did not say it plays with the installed bank"; }
"$build/bin/rolplay" "$build/data/TITLE.ROL" -o "$work/built.wav" >/dev/null 2>&1 ||
  fail "the build tree's rolplay failed"
cmp -s "$work/installed.wav" "$work/built.wav" || fail "the installed rolplay's render differs"

# rolinfo: the same song asks the installed bank for its instruments, and says so.
"$bin/rolinfo" "$work/song/TITLE.ROL" --json >"$work/rolinfo.json" 2>"$work/rolinfo.err" ||
  { cat "$work/rolinfo.err" >&2; fail "the installed rolinfo failed"; }
grep -qF "rolinfo: no bank beside the song; using the installed $share/STANDARD.BNK" "$work/rolinfo.err" ||
  { cat "$work/rolinfo.err" >&2; fail "rolinfo did not say it uses the installed bank"; }
grep -qF "\"bank\": \"$share/STANDARD.BNK\"" "$work/rolinfo.json" ||
  fail "rolinfo did not use the installed bank"
grep -qF '"in_bank": true' "$work/rolinfo.json" || fail "rolinfo found no instrument in the installed bank"

# rolmidi: the same song to MIDI and back; the MIDI file's instruments come from the installed bank.
"$bin/rolmidi" "$work/song/TITLE.ROL" -o "$work/song/title.mid" >/dev/null 2>"$work/rolmidi.err" ||
  { cat "$work/rolmidi.err" >&2; fail "the installed rolmidi failed on the song"; }
"$bin/rolmidi" "$work/song/title.mid" -o "$work/song/BACK.ROL" >"$work/rolmidi.out" 2>"$work/rolmidi.err" ||
  { cat "$work/rolmidi.err" >&2; fail "the installed rolmidi failed on its MIDI file"; }
grep -qF "rolmidi: no bank beside the MIDI file; choosing instruments from the installed $share/STANDARD.BNK" \
  "$work/rolmidi.err" || { cat "$work/rolmidi.err" >&2; fail "rolmidi did not say it uses the installed bank"; }
grep -qF "notes placed: 1651 of 1651" "$work/rolmidi.out" ||
  { cat "$work/rolmidi.out" >&2; fail "the installed rolmidi did not place every note"; }
echo "package test: $(basename "$deb") installs and runs"
