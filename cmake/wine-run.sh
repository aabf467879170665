#!/bin/sh
# How CTest starts the Windows build's programs: under Wine, in the build's
# own Wine state, never the user's ~/.wine.
#   wine-run.sh <wine folder> <program.exe> [arguments]
#       runs the program; the folder is Wine's HOME and holds its prefix/
#   wine-run.sh <wine folder> --host <command> [arguments]
#       runs a Linux command (one that starts Wine itself) with the same state
#
# Under load Wine now and then fails to start a program at all: it exits
# non-zero at once and, with its messages off, prints nothing. A test program
# prints and flushes before it runs any test, so a failed run that printed
# nothing never reached one: it is started again, at most twice, and said so
# on standard error. A run that printed anything stands as it is.
set -u
wine_dir=$1
shift
export WINEPREFIX="$wine_dir/prefix" WINEARCH=win64 WINEDEBUG=-all HOME="$wine_dir" \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ "$1" = --host ]; then
  shift
  exec "$@"
fi

mkdir -p "$wine_dir"
out=$(mktemp "$wine_dir/run.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
attempt=1
while :; do
  status=0
  wine "$@" >"$out" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -ge 3 ]; then break; fi
  echo "wine-run: $1 ended with status $status before printing anything; starting it again" >&2
  attempt=$((attempt + 1))
done
cat "$out"
exit "$status"
