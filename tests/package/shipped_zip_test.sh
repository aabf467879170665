#!/bin/sh
# The Windows zip as a player gets it: unpacked into a fresh folder whose path
# holds Chinese characters and blanks, its quillbrook.exe runs the speech
# self-test under Wine in a fresh prefix (nothing of the build's own Wine
# state), ends with status 0 and leaves its report under LOCALAPPDATA.
#   shipped_zip_test.sh <zip> <wine-run.sh> <work folder>
set -u
zip=$1
wine_run=$2
work=$3
wine_dir=$work/wine
run_exe() { sh "$wine_run" "$wine_dir" "$@"; }
host() { sh "$wine_run" "$wine_dir" --host "$@"; }
fail() {
  printf "FAIL: %s\n" "$*"
  exit 1
}

# A prefix left by an earlier run may still have its server.
[ -d "$wine_dir/prefix" ] && host wineserver -k </dev/null >/dev/null 2>&1
rm -rf "$work"
folder="$work/下载的 游戏/Quillbrook 试玩"
mkdir -p "$folder" "$wine_dir" || fail "cannot make $folder"

# Exactly the folder with the exe and its two faces.
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listing" = "Quillbrook/ Quillbrook/quillbrook-default-face.ttc Quillbrook/quillbrook-symbol-face.ttf Quillbrook/quillbrook.exe " ] ||
  [ "$listing" = "Quillbrook/quillbrook-default-face.ttc Quillbrook/quillbrook-symbol-face.ttf Quillbrook/quillbrook.exe " ] ||
  fail "the zip holds: $listing"
(cd "$folder" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
exe="$folder/Quillbrook/quillbrook.exe"
[ -f "$exe" ] || fail "no $exe after unpacking"

# The fresh prefix. Its server stays up, and the services its first program
# starts keep no pipe of this script's open.
host wineboot -i </dev/null >"$work/wineboot.log" 2>&1
host wineserver -w </dev/null >/dev/null 2>&1
host wineserver -p </dev/null >/dev/null 2>&1
trap 'host wineserver -k </dev/null >/dev/null 2>&1' EXIT
host wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1 || fail "cannot switch off Wine's crash dialog"
local_app=$(host wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')
case "$local_app" in [A-Za-z]:\\*) ;; *) fail "no LOCALAPPDATA in the fresh prefix: '$local_app'" ;; esac

# Started from its own folder, as Explorer starts it.
status=0
out=$(cd "$folder/Quillbrook" && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
  run_exe "$exe" --selftest --quiet </dev/null) || status=$?
printf "%s\n" "$out" | tail -n 3
[ "$status" -eq 0 ] || fail "quillbrook.exe --selftest --quiet ended with $status"

report_win="$local_app\\Quillbrook\\selftest.log"
report=$(host winepath -u "$report_win" 2>/dev/null)
[ -f "$report" ] || fail "no report at $report_win ($report)"
last=$(tail -n 1 "$report" | tr -d '\r')
[ "$last" = "自检报告已写入: $report_win" ] || fail "the report ends with '$last'"
# The libraries are sought in the unpacked folder, its name kept whole.
folder_win=$(host winepath -w "$folder/Quillbrook" 2>/dev/null)
grep -qF "$folder_win" "$report" || fail "the report never names the folder $folder_win"

host wineserver -k </dev/null >/dev/null 2>&1
trap - EXIT
rm -rf "$work"  # a prefix is some hundred megabytes
printf "shipped zip: self-test from %s ended with 0, report at %s\n" "$folder_win" "$report_win"
