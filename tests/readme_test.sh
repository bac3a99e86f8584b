#!/usr/bin/env bash
# The README's step-by-step block runs as pasted from the checkout (on this
# build's stand-ins in place of build-release/), and every program it names
# answers --help without a display.
#   readme_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
top=$1 build=$2
home=$(mktemp -d)
root=$home/kdw-demo
trap 'KDW_ROOT=$root "$build/neighbours/faxserver/KDWFAX32.EXE" --quit >/dev/null 2>&1; rm -rf "$home"' EXIT
fail() {
  echo "readme test: $*" >&2
  exit 1
}

block=$home/block
awk '/^## The stand-ins, step by step/ { found = 1 } found && /^```$/ { if (open) exit; open = 1; next } open' \
  "$top/README.md" | sed "s|\$PWD/build-release|$build|" >"$block"
[ -s "$block" ] || fail "README.md has no step-by-step block"
grep -q "^n=$build/neighbours$" "$block" || fail "the block does not start from build-release/"
out=$home/out
(cd "$top" && env -u DISPLAY HOME="$home" bash -euo pipefail "$block") >"$out" 2>&1 || {
  cat "$out"
  fail "the step-by-step block failed as pasted"
}
cat "$out"
for said in "registered group mygroup1" "registered device" "left in the Outbox: 0312345678" \
  "status:     0 (new: waiting for the manager)" "KDWFAX32: the running engine has quit"; do
  grep -qF "$said" "$out" || fail "the block did not say \"$said\""
done
# The fax it dropped became a reception.
for _ in $(seq 1 300); do
  compgen -G "$root/faxserver/receive/*.TIF" >/dev/null && break
  sleep 0.1
done
compgen -G "$root/faxserver/receive/*.TIF" >/dev/null || fail "the dropped fax was not received"

for program in neighbours/faxserver/kdw-faxroot neighbours/faxserver/KDWFAX32.EXE neighbours/cloud/kdw-cloud-client \
  app/tools/kdw-display; do
  help=$(env -u DISPLAY "$build/$program" --help 2>&1) || fail "$program --help failed: $help"
  grep -q "^usage: " <<<"$help" || fail "$program --help: $help"
done
exit 0
