#!/usr/bin/env bash
# The package lists of scripts/setup.sh: each profile lists its packages once;
# play (a player's set-up) holds none of the cross builds' or the browser's big
# packages; check holds every other profile's packages; each command installs
# its own profile.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$root/scripts/setup.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

declare -A lists
for profile in play browser windows check; do
  if ! out=$(bash "$setup" --list "$profile"); then fail "--list $profile ended with an error"; continue; fi
  [ -n "$out" ] || fail "$profile lists no package"
  dup=$(sort <<<"$out" | uniq -d)
  [ -z "$dup" ] || fail "$profile lists twice: $dup"
  bad=$(grep -vE '^[a-z0-9][a-z0-9+.-]+$' <<<"$out")
  [ -z "$bad" ] || fail "$profile has lines that are not package names: $bad"
  lists[$profile]=$out
done

heavy=$(grep -E 'wine|chromium|emscripten|mingw' <<<"${lists[play]}")
[ -z "$heavy" ] || fail "play holds $heavy"
for profile in play browser windows; do
  for p in ${lists[$profile]}; do
    grep -qxF "$p" <<<"${lists[check]}" || fail "check lacks $profile's $p"
  done
done
# What each profile is for is in it.
for pair in play:speech-dispatcher-espeak-ng play:libsdl2-ttf-dev browser:emscripten \
  browser:chromium windows:g++-mingw-w64-x86-64-posix windows:wine check:xvfb; do
  grep -qxF "${pair#*:}" <<<"${lists[${pair%%:*}]}" || fail "${pair%%:*} lacks ${pair#*:}"
done

# Unknown profiles and malformed calls are refused, and install nothing.
for args in "--list nothing" "--list" "nothing" "play extra"; do
  # shellcheck disable=SC2086
  bash "$setup" $args >/dev/null 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "setup.sh $args ended with $status, not 2"
done

# Each command sets up its own profile.
for pair in play:play check:check browser:browser windows:windows; do
  script=$root/scripts/${pair%%:*}.sh
  grep -qE "^[^#]*bash scripts/setup.sh ${pair#*:}\$" "$script" ||
    fail "${pair%%:*}.sh does not run setup.sh ${pair#*:}"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "setup profiles: all checks passed"
