#!/bin/sh
# Runs a Windows test program under wine with a console of its own: a
# private tmux server with one window of 80 x 25, which wine's console draws
# on. The program's own output goes to a file, off the console, and is shown
# afterwards; its exit code is this script's. Exit 77 (skipped) without tmux
# or wine.
set -u
program=$1
shift
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed"; exit 77; }
command -v wine >/dev/null 2>&1 || { echo "wine is not installed"; exit 77; }

control=$(mktemp -d)
socket="velt-console-$$"
finish() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$control"
}
trap finish EXIT

# The command that runs in the window, with every word quoted.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
{
  # Through wine-run.sh, which starts again a program that wine failed to
  # start.
  printf 'LANG=C.UTF-8 WINEDEBUG=-all sh %s %s' "$(quote "$(dirname "$0")/../../../cmake/wine-run.sh")" "$(quote "$program")"
  for word in "$@"; do printf ' %s' "$(quote "$word")"; done
  printf ' > %s 2>&1\n' "$(quote "$control/log")"
  printf 'echo $? > %s\n' "$(quote "$control/rc.new")"
  printf 'mv %s %s\n' "$(quote "$control/rc.new")" "$(quote "$control/rc")"
  printf 'exec sleep 600\n'
} > "$control/run.sh"

tmux -u -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s console "sh $(quote "$control/run.sh")"
waited=0
while [ ! -f "$control/rc" ]; do
  sleep 1
  waited=$((waited + 1))
  if [ "$waited" -ge "${VELT_CONSOLE_TIMEOUT:-900}" ]; then
    cat "$control/log" 2>/dev/null
    echo "the program did not end in time"
    exit 1
  fi
done
cat "$control/log"
exit "$(cat "$control/rc")"
