#!/bin/sh
# Runs one Windows test program through Wine for ctest. The program's output goes through a
# temporary file, not ctest's pipe: a Wine helper process that outlives the program (a console
# host, a killed child's leftovers) would otherwise keep that pipe, and the test, open.
# Usage: wine-run.sh WINE PROGRAM [ARGUMENTS...]
wine=$1
shift
out=$(mktemp)
"$wine" "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
