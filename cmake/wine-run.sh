#!/bin/sh
# Runs a Windows program for CTest under wine: the test programs, when CTest
# asks them for their tests and when it runs them.
#
#   wine-run.sh PROGRAM [ARGUMENT...]
#
# Wine 8 now and then fails to start a program: its Unix process ends
# within a few milliseconds with status 1, and the program writes nothing
# (some two starts in a thousand across the whole suite on two processors,
# at any point of the run). Every test program writes a line before its
# first test, so a run that ends with status 1 having written nothing never
# ran: it is started again, at most twice, with a note on standard error.
# Anything else (output, or another status) is the program's own and is
# passed on as it is. What the program writes is held until it ends, so
# that a start that never ran leaves nothing behind.
set -u
work=$(mktemp -d) || exit 2
out=$work/out
err=$work/err
child=
finish() {
  cat "$out" 2>/dev/null
  cat "$err" >&2 2>/dev/null
  cat "$work/notes" >&2 2>/dev/null
  rm -rf "$work"
}
# CTest stops a test that runs too long: the program stops with it.
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; wait "$child" 2>/dev/null; finish; exit 143' TERM INT HUP

# A command put in the background reads /dev/null: the program reads this
# script's standard input through descriptor 3.
exec 3<&0
attempt=1
while :; do
  wine "$@" <&3 3<&- >"$out" 2>"$err" &
  child=$!
  wait "$child"
  status=$?
  child=
  if [ "$status" -ne 1 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 3 ]; then
    break
  fi
  echo "wine-run.sh: wine did not start $1 (status 1, no output): starting it again" >>"$work/notes"
  attempt=$((attempt + 1))
done
finish
exit "$status"
