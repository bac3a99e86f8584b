#!/usr/bin/env bash
# Runs scripts/demo headless for a few seconds on the build as it stands: as it
# starts by itself there (the demo account stored first, and it says so) and as
# a first start asked for with KDW_DEMO_ACCOUNT=0 (the settings wizard opens).
# The fax engine and the manager's window come up and both stop cleanly, the
# second also while its wizard shows; the sample fax it names is there.
set -uo pipefail
top=$1 build=$2
fail() { echo "demo test: $*" >&2; exit 1; }
for mode in wizard default; do
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  if [ "$mode" = wizard ]; then export KDW_DEMO_ACCOUNT=0; else unset KDW_DEMO_ACCOUNT; fi
  out=$(KDW_DEMO_ROOT="$root" KDW_DEMO_BUILD="$build" KDW_DEMO_SKIP_BUILD=1 KDW_DEMO_HEADLESS=1 KDW_DEMO_SECONDS=3 \
    timeout 120 "$top/scripts/demo" 2>&1)
  status=$?
  printf '%s\n' "$out"
  [ "$status" = 0 ] || fail "$mode: the demo ended with $status"
  expected=("fax engine running" "manager window shown" "a picture of the screen is saved" "stopped cleanly"
            "a sample fax (one page): $root/samples/fax.tif")
  if [ "$mode" = wizard ]; then
    expected+=("root $root: no account stored, so the manager's settings wizard opens" "the settings wizard is open: \"Cirrova専用サーバー「Cirrovaサービス」に登録\"")
  else
    expected+=("headless: the demo stores its account group, so the manager starts logged in (KDW_DEMO_ACCOUNT=0 opens the settings wizard instead)"
               "root $root: account group demogroup1")
    ! grep -q "settings wizard is open\|no account stored" <<<"$out" || fail "$mode: the wizard opened"
  fi
  for line in "${expected[@]}"; do
    grep -qF "demo: $line" <<<"$out" || fail "$mode: no \"$line\""
  done
  [ -s "$root/screenshot.png" ] || fail "$mode: no screenshot"
  [ "$(head -c 4 "$root/samples/fax.tif" | od -An -c | tr -d ' ')" = 'II*\0' ] || fail "$mode: no sample fax"
  for what in manager engine; do
    pid=$(sed -n "s/^demo: .*$what.* (pid \([0-9]*\))$/\1/p" <<<"$out" | head -n 1)
    [ -n "$pid" ] || fail "$mode: no pid of the $what"
    ! kill -0 "$pid" 2>/dev/null || fail "$mode: the $what (pid $pid) still runs"
  done
  rm -rf "$root"
done
exit 0
