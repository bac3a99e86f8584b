#!/usr/bin/env bash
# Runs scripts/demo headless for a few seconds on the build as it stands, as a
# first start (the settings wizard opens) and with the demo account stored
# first: the fax engine and the manager's window come up and both stop cleanly,
# the first also while its wizard shows.
set -uo pipefail
top=$1 build=$2
fail() { echo "demo test: $*" >&2; exit 1; }
for mode in wizard account; do
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  account=""
  [ "$mode" = account ] && account=1
  out=$(KDW_DEMO_ROOT="$root" KDW_DEMO_BUILD="$build" KDW_DEMO_SKIP_BUILD=1 KDW_DEMO_HEADLESS=1 KDW_DEMO_SECONDS=3 \
    KDW_DEMO_ACCOUNT="$account" timeout 120 "$top/scripts/demo" 2>&1)
  status=$?
  printf '%s\n' "$out"
  [ "$status" = 0 ] || fail "$mode: the demo ended with $status"
  expected=("fax engine running" "manager window shown" "a picture of the screen is saved" "stopped cleanly")
  if [ "$mode" = wizard ]; then
    expected+=("root $root: no account stored, so the manager's settings wizard opens" "the settings wizard is open: \"Cirrova専用サーバー「Cirrovaサービス」に登録\"")
  else
    expected+=("root $root: account group demogroup1")
    ! grep -q "settings wizard" <<<"$out" || fail "$mode: a wizard was named"
  fi
  for line in "${expected[@]}"; do
    grep -qF "demo: $line" <<<"$out" || fail "$mode: no \"$line\""
  done
  [ -s "$root/screenshot.png" ] || fail "$mode: no screenshot"
  for what in manager engine; do
    pid=$(sed -n "s/^demo: .*$what.* (pid \([0-9]*\))$/\1/p" <<<"$out" | head -n 1)
    [ -n "$pid" ] || fail "$mode: no pid of the $what"
    ! kill -0 "$pid" 2>/dev/null || fail "$mode: the $what (pid $pid) still runs"
  done
  rm -rf "$root"
done
exit 0
