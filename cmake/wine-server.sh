#!/bin/sh
# The wine server that the Windows tests run under, started before CTest
# looks for the tests and stopped after the last.
#
#   wine-server.sh start NOTE   makes the wine prefix ($WINEPREFIX, else
#                               ~/.wine) if it is missing and starts a server
#                               that stays up between the test programs;
#                               NOTE records that this script started it
#   wine-server.sh stop NOTE    stops the server if NOTE says it was started
#                               here, and leaves anyone else's alone
#
# Without a server that stays up, each test program waits about 3 s for the
# server to go idle and end: wine's services keep CTest's output pipe open
# until then. The first program after the server starts brings the services
# up; it runs here, off CTest's pipes, or the services would hold the pipe
# of the first test for as long as the server stays and the test would never
# end. Should a run stop before its last test, the server ends by itself a
# minute after the last wine program.
set -u
action=${1:-}
note=${2:-}
if [ -z "$note" ] || { [ "$action" != start ] && [ "$action" != stop ]; }; then
  echo "usage: $0 start|stop NOTE" >&2
  exit 2
fi
if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
  echo "wine is not installed"
  exit 0
fi
prefix=${WINEPREFIX:-$HOME/.wine}

if [ "$action" = stop ]; then
  if [ -f "$note" ] && [ "$(cat "$note")" = "$prefix" ]; then
    wineserver -k >/dev/null 2>&1
    # The server may take a moment to go; a start that came first would see
    # it and leave the new run without a server of its own.
    wineserver -w >/dev/null 2>&1
  fi
  rm -f "$note"
  exit 0
fi

# The server before wineboot: a server that wineboot started would still be
# there when it returns, and a second one refuses to start while it is. A
# server runs in an existing prefix folder, empty until wineboot fills it.
mkdir -p "$prefix" || exit 1
rm -f "$note"
if wineserver -p60 </dev/null >/dev/null 2>&1; then
  printf '%s\n' "$prefix" >"$note"
fi
if [ ! -f "$prefix/system.reg" ]; then
  echo "Making the wine prefix $prefix"
  wineboot --init </dev/null >/dev/null 2>&1 || {
    echo "wineboot --init failed in $prefix"
    exit 1
  }
fi
wine cmd /c exit </dev/null >/dev/null 2>&1 || {
  echo "wine cannot run a program in $prefix"
  exit 1
}
exit 0
