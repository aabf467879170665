#!/usr/bin/env bash
# Windows build only, on the Linux host: quillbrook.exe --selftest --quiet
# started under Wine from a terminal, where Wine gives it a real console. The
# report must reach that console readable (the Chinese lines whole) and the
# program must end with 0.
#   windows_console_check.sh <quillbrook.exe>
set -euo pipefail
exe=${1:?usage: $0 <quillbrook.exe>}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# script(1) gives the program a terminal; -e passes its exit status on.
status=0
script -qec "wine '$exe' --selftest --quiet" /dev/null </dev/null >"$out" 2>&1 || status=$?
# The console's cursor and erase sequences out, and the line ends as "\n".
text=$(sed -e 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$out" | tr -d '\r')
fail() { echo "console check: $*"; echo "--- what the terminal showed:"; echo "$text"; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qx '=== Quillbrook · 语音后端自检 ===' <<<"$text" || fail "no readable title line"
grep -qx 'platform     : win32' <<<"$text" || fail "no platform line"
grep -qx 'shutdown() 完成' <<<"$text" || fail "the report did not run to its end"
grep -q '^自检报告已写入: .*\\Quillbrook\\selftest.log$' <<<"$text" || fail "no report file line"
echo "console check: the report reached the console whole"
