#!/usr/bin/env bash
# Runs scripts/demo headless for a few seconds on the build as it stands: the
# fax engine and the manager's window come up and both stop cleanly.
set -uo pipefail
top=$1 build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
out=$(KDW_DEMO_ROOT="$root" KDW_DEMO_BUILD="$build" KDW_DEMO_SKIP_BUILD=1 KDW_DEMO_HEADLESS=1 KDW_DEMO_SECONDS=3 \
  timeout 120 "$top/scripts/demo" 2>&1)
status=$?
printf '%s\n' "$out"
fail() { echo "demo test: $*" >&2; exit 1; }
[ "$status" = 0 ] || fail "the demo ended with $status"
for line in "fax engine running" "manager window shown" "a picture of the screen is saved" "stopped cleanly"; do
  grep -q "demo: $line" <<<"$out" || fail "no \"$line\""
done
[ -s "$root/screenshot.png" ] || fail "no screenshot"
for what in manager engine; do
  pid=$(sed -n "s/^demo: .*$what.* (pid \([0-9]*\))$/\1/p" <<<"$out" | head -n 1)
  [ -n "$pid" ] || fail "no pid of the $what"
  ! kill -0 "$pid" 2>/dev/null || fail "the $what (pid $pid) still runs"
done
exit 0
