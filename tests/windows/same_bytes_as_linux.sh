#!/usr/bin/env bash
# The Windows programs and the Linux build understand each other's files and give the same bytes
# where the format is deterministic: the cipher both ways, sealed configurations, fingerprints,
# .vorn archives, and GRF merges of a real archive.
# Usage: same_bytes_as_linux.sh WINE VORN_TOOL_EXE VORNGRF_EXE LINUX_BIN_FOLDER
# Exit 77 (skipped) when the Linux build is not there.
set -euo pipefail
WINE=$1 TOOL_EXE=$2 GRF_EXE=$3 LINUX=$4
[ -x "$LINUX/vorn-tool" ] && [ -x "$LINUX/vorn/vorngrf" ] || { echo "no Linux build in $LINUX: skipped"; exit 77; }
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
win() { "$WINE" "$TOOL_EXE" "$@"; }
lin() { "$LINUX/vorn-tool" "$@"; }
same() {  # what, then two files that must be equal
  if ! cmp -s "$2" "$3"; then echo "DIFFERENT: $1"; exit 1; fi
  echo "same: $1"
}

# The cipher draws a new starting value each time, so each side reads what the other wrote (and
# a character beyond the byte range comes back folded, the same on both).
printf 'Ação {"URL_BASE":"http://x"} \xE2\x82\xAC end' > "$work/plain"
win crypt encrypt < "$work/plain" > "$work/enc.win"
lin crypt encrypt < "$work/plain" > "$work/enc.lin"
lin crypt decrypt < "$work/enc.lin" > "$work/dec.lin"
lin crypt decrypt < "$work/enc.win" > "$work/dec.win-by-lin"
same "crypt: Windows enciphers, Linux deciphers" "$work/dec.win-by-lin" "$work/dec.lin"
win crypt decrypt < "$work/enc.lin" > "$work/dec.lin-by-win"
same "crypt: Linux enciphers, Windows deciphers" "$work/dec.lin-by-win" "$work/dec.lin"

echo '{"URL_BASE":"http://127.0.0.1:1","GRF_NAME":"data.grf","Nome":"Ação"}' > "$work/config.in"
win config seal "$work/config.win.json" < "$work/config.in"
lin config seal "$work/config.lin.json" < "$work/config.in"
win config show "$work/config.lin.json" > "$work/show.win"
lin config show "$work/config.win.json" > "$work/show.lin"
same "config sealed on one side, shown on the other" "$work/show.win" "$work/show.lin"

head -c 3000000 /dev/urandom > "$work/big.bin"
win fingerprint "$work/big.bin" > "$work/fp.win"
lin fingerprint "$work/big.bin" > "$work/fp.lin"
same "fingerprint" "$work/fp.win" "$work/fp.lin"

mkdir -p "$work/tree/sub folder" && printf 'one' > "$work/tree/a.txt" && printf 'two' > "$work/tree/sub folder/Ação.bin"
win pack "$work/p.win.vorn" "$work/tree"
lin pack "$work/p.lin.vorn" "$work/tree"
same "pack" "$work/p.win.vorn" "$work/p.lin.vorn"
win unpack "$work/p.lin.vorn" "$work/out.win"
lin unpack "$work/p.lin.vorn" "$work/out.lin"
diff -r "$work/out.win" "$work/out.lin" && echo "same: unpack"

# GRF: the same merge of a real 0x200 archive gives the same entries.
mkdir -p "$work/base/data" "$work/patch/data"
printf 'A0' > "$work/base/data/a.txt"; printf 'B1' > "$work/patch/data/b.txt"; printf 'A1' > "$work/patch/data/a.txt"
"$LINUX/vorn/vorngrf" -pack "$work/base" "$work/main.lin.grf"
"$LINUX/vorn/vorngrf" -pack "$work/patch" "$work/patch.grf"
cp "$work/main.lin.grf" "$work/main.win.grf"
"$LINUX/vorn/vorngrf" -merge "$work/main.lin.grf" "$work/patch.grf"
"$WINE" "$GRF_EXE" -merge "$work/main.win.grf" "$work/patch.grf"
"$LINUX/vorn/vorngrf" -list "$work/main.lin.grf" | sort > "$work/list.lin"
"$LINUX/vorn/vorngrf" -list "$work/main.win.grf" | sort > "$work/list.win"
same "vorngrf -merge entries" "$work/list.win" "$work/list.lin"
"$LINUX/vorn/vorngrf" -extract "$work/main.win.grf" "$work/x.win"
"$LINUX/vorn/vorngrf" -extract "$work/main.lin.grf" "$work/x.lin"
diff -r "$work/x.win" "$work/x.lin" && echo "same: merged contents"
