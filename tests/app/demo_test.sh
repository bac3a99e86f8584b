#!/usr/bin/env bash
# Runs scripts/demo headless on the build as it stands, as a user starts it and as
# users end it:
# - as a first start asked for with KDW_DEMO_ACCOUNT=0 (the settings wizard
#   opens), ending by itself after a few seconds;
# - as it starts by itself there (the demo account stored first), with a DISPLAY
#   of the user's beside KDW_DEMO_HEADLESS=1: the picture is taken after the
#   first sync cycle, the commands it prints are those of README.md and work as
#   printed, a second demo on the same root leaves it alone, and Ctrl-C pressed
#   twice ends everything it started;
# - closing its terminal ends everything it started;
# - a DISPLAY that names no X server is said at once, with how to run headless;
# - a demo group whose password was replaced says so and how to get back;
# - a fax engine started by hand on the root is said and left alone.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
set -m  # each demo in a process group of its own, as a terminal's job: Ctrl-C reaches that group
top=$1 build=$2
scratch=$(mktemp -d)
# A demo still running when the test ends is stopped as a user would, then by force.
cleanup() {
  local pid left
  for pid in $(jobs -p); do
    left+=" $pid $(descendants "$pid")"
    kill -INT -- "-$pid" 2>/dev/null
  done
  # shellcheck disable=SC2086
  [ -z "${left:-}" ] || all_gone 60 $left 2>/dev/null || kill -KILL $left 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "demo test: $*" >&2
  exit 1
}
common=(KDW_DEMO_BUILD="$build" KDW_DEMO_SKIP_BUILD=1)

# A display number no X server serves.
bogus=57
while [ -e "/tmp/.X11-unix/X$bogus" ] || [ -e "/tmp/.X$bogus-lock" ]; do bogus=$((bogus + 1)); done

# Every process below $1 (children, theirs, ...).
descendants() {
  ps -e -o pid=,ppid= | awk -v top="$1" '
    { kids[$2] = kids[$2] " " $1 }
    END { queue = top; while (queue != "") { split(queue, q, " "); queue = "";
            for (i in q) { n = split(kids[q[i]], k, " "); for (j = 1; j <= n; j++) { print k[j]; queue = queue " " k[j] } } } }'
}
# 0 while $1 runs (a zombie no longer does: where no init reaps them, they stay).
runs() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}
# Waits up to $1 seconds until none of the processes $2... runs; names those that still do.
all_gone() {
  local deadline=$((SECONDS + $1)) left pid
  shift
  while :; do
    left=""
    for pid in "$@"; do runs "$pid" && left+=" $pid"; done
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  ps -o pid=,args= -p "${left# }" >&2
  return 1
}
# Waits up to $3 seconds for the line $2 in the output file $1 while our child $4 runs.
wait_line() {
  local deadline=$((SECONDS + $3))
  while ! grep -qF -- "$2" "$1"; do
    kill -0 "$4" 2>/dev/null || { grep -qF -- "$2" "$1" && return 0; cat "$1"; fail "the demo ended before \"$2\""; }
    [ "$SECONDS" -lt "$deadline" ] || { cat "$1"; fail "no \"$2\" within $3 s"; }
    sleep 0.1
  done
}
# Waits up to $2 seconds for our child $1 to end: its exit status.
end_of() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the demo (pid $1) did not end within $2 s"
    sleep 0.1
  done
  wait "$1"
}
expect_lines() {
  local out=$1 line
  shift
  for line in "$@"; do grep -qF -- "demo: $line" "$out" || { cat "$out"; fail "no \"demo: $line\""; }; done
}

# --- A first start with the wizard, ending by itself ----------------------------------------
root=$scratch/wizard
out=$scratch/wizard.out
env -u DISPLAY "${common[@]}" KDW_DEMO_ROOT="$root" KDW_DEMO_ACCOUNT=0 KDW_DEMO_SECONDS=3 \
  "$top/scripts/demo" >"$out" 2>&1 &
demo=$!
end_of "$demo" 120
status=$?
cat "$out"
[ "$status" = 0 ] || fail "wizard: the demo ended with $status"
expect_lines "$out" "fax engine running" "manager window shown" "a picture of the screen is saved" "stopped cleanly" \
  "a sample fax (one page): $root/samples/fax.tif" "no display of yours (DISPLAY is not set): running under Xvfb" \
  "root $root: no account stored, so the manager's settings wizard opens" \
  "the settings wizard is open: \"Cirrova専用サーバー「Cirrovaサービス」に登録\""
[ -s "$root/screenshot.png" ] || fail "wizard: no screenshot"
[ "$(head -c 4 "$root/samples/fax.tif" | od -An -c | tr -d ' ')" = 'II*\0' ] || fail "wizard: no sample fax"
for what in manager engine; do
  pid=$(sed -n "s/^demo: .*$what.* (pid \([0-9]*\))$/\1/p" "$out" | head -n 1)
  [ -n "$pid" ] || fail "wizard: no pid of the $what"
  ! kill -0 "$pid" 2>/dev/null || fail "wizard: the $what (pid $pid) still runs"
done

# --- Started by itself, beside a display of the user's --------------------------------------
root=$scratch/default
out=$scratch/default.out
env "${common[@]}" DISPLAY=":$bogus" KDW_DEMO_HEADLESS=1 KDW_DEMO_ROOT="$root" KDW_DEMO_SECONDS=600 \
  "$top/scripts/demo" >"$out" 2>&1 &
demo=$!
wait_line "$out" "demo: Ctrl-C ends" 120 "$demo"
cat "$out"
expect_lines "$out" "fax engine running" "manager window shown" \
  "headless: the demo stores its account group, so the manager starts logged in (KDW_DEMO_ACCOUNT=0 opens the settings wizard instead)" \
  "root $root: account group demogroup1" "a picture of the screen is saved in $root/screenshot.png" \
  "KDW_DEMO_HEADLESS: running under Xvfb on :"
! grep -q "settings wizard is open\|no account stored\|no display of yours" "$out" || fail "default: wrong words"
base=$root/faxserver/data/CRV/.dpsync/demogroup1/Contact.tsv
[ -e "$base" ] && [ "$root/screenshot.png" -nt "$base" ] || fail "default: the picture was taken before the first cycle"
manager=$(sed -n 's/^demo: manager window shown (pid \([0-9]*\))$/\1/p' "$out")
engine=$(sed -n 's/^demo: fax engine running (pid \([0-9]*\))$/\1/p' "$out")
display=$(sed -n 's/^demo: KDW_DEMO_HEADLESS: running under Xvfb on \(:[0-9]*\) .*/\1/p' "$out")
[ -n "$manager" ] && [ -n "$engine" ] && [ -n "$display" ] || fail "default: no pids or display"
expect_lines "$out" "KDW_DEMO_HEADLESS: running under Xvfb on $display with the tray host trayer, not on your display :$bogus"

# The commands it prints are README.md's, with this run's paths, and work as printed.
printed=$scratch/printed
sed -n '/^demo: to drive it/,/^  The manager.s cycle/p' "$out" | sed '1d;$d' | sed 's/^  //' >"$printed"
awk '/The demo prints how to drive it/ { found = 1 } found && /^  ```$/ { if (open) exit; open = 1; next } open' \
  "$top/README.md" | sed 's/^  //' |
  sed -e "s|\$PWD/demo|$root|; s|\$PWD/build-release|$build|; s|DISPLAY=:0 |DISPLAY=$display |" >"$scratch/readme"
[ -s "$scratch/readme" ] || fail "README.md has no block of the demo's commands"
diff "$scratch/readme" "$printed" || fail "the demo prints other commands than README.md"
(cd "$scratch" && bash -euo pipefail "$printed") >"$scratch/ran" 2>&1 || { cat "$scratch/ran"; fail "a printed command failed"; }
for said in "Inbox of group demogroup1" "left in the Outbox: 0312345678" "Outbox of group demogroup1: 1 request(s)" \
  "registered device" "mails: 0"; do
  grep -qF "$said" "$scratch/ran" || { cat "$scratch/ran"; fail "the printed commands did not say \"$said\""; }
done
[ "$root/screenshot.png" -nt "$base" ] && [ -s "$root/screenshot.png" ] || fail "the printed screenshot command took none"

# A second demo on this root says so and leaves the first one's processes alone.
second=$scratch/second.out
env -u DISPLAY "${common[@]}" KDW_DEMO_ROOT="$root" KDW_DEMO_SECONDS=3 "$top/scripts/demo" >"$second" 2>&1 &
end_of $! 60
status=$?
cat "$second"
[ "$status" != 0 ] || fail "the second demo on a root in use ran"
grep -qF "demo: the root $root is in use by another demo (scripts/demo, pid $demo)" "$second" || fail "second: not said"
! grep -q "stopp" "$second" || fail "the second demo stopped something"
for pid in "$manager" "$engine"; do kill -0 "$pid" 2>/dev/null || fail "the second demo ended the first one's pid $pid"; done

# Ctrl-C twice, a moment apart: everything the demo started ends, and it says it stopped cleanly.
started=$(descendants "$demo")
kill -INT -- "-$demo"
sleep 0.0$((2 + RANDOM % 12))
kill -INT -- "-$demo"
end_of "$demo" 60
status=$?
cat "$out"
[ "$status" = 0 ] || fail "Ctrl-C twice: the demo ended with $status"
expect_lines "$out" "stopped cleanly"
# shellcheck disable=SC2086
all_gone 30 $started || fail "Ctrl-C twice left processes of the demo running"

# --- Closing its terminal ------------------------------------------------------------------------
root=$scratch/hangup
out=$scratch/hangup.out
env -u DISPLAY SHELL=/bin/bash "${common[@]}" KDW_DEMO_ROOT="$root" KDW_DEMO_ACCOUNT=0 KDW_DEMO_SECONDS=600 \
  script -qefc "exec '$top/scripts/demo'" /dev/null </dev/null >"$out" 2>&1 &
terminal=$!
wait_line "$out" "demo: Ctrl-C ends" 120 "$terminal"
started=$(descendants "$terminal")
[ -n "$started" ] || fail "hangup: no processes"
kill -KILL "$terminal"  # the terminal goes: the demo gets SIGHUP, and its output is gone
wait "$terminal" 2>/dev/null
# shellcheck disable=SC2086
all_gone 60 $started || fail "closing the terminal left processes of the demo running"

# --- A DISPLAY that names no X server ------------------------------------------------------------
root=$scratch/nodisplay
out=$scratch/nodisplay.out
env -u KDW_DEMO_HEADLESS "${common[@]}" DISPLAY=":$bogus" KDW_DEMO_ROOT="$root" KDW_DEMO_SECONDS=3 \
  "$top/scripts/demo" >"$out" 2>&1 &
demo=$!
end_of "$demo" 60
status=$?
cat "$out"
[ "$status" != 0 ] || fail "no X server: the demo ran"
expect_lines "$out" "DISPLAY=:$bogus names no X server that answers (a display left over from another login?). To run the demo headless, under Xvfb: env -u DISPLAY scripts/demo"
! grep -q "manager window\|fax engine running\|stopp" "$out" || fail "no X server: the demo went on"

# --- A demo group whose password is no longer the demo's -----------------------------------------
root=$scratch/reset
"$build/neighbours/faxserver/kdw-faxroot" "$root" >/dev/null
KDW_ROOT=$root "$build/neighbours/cloud/kdw-cloud-client" register-group demogroup1 - demo@example.jp <<<"temporary1" >/dev/null ||
  fail "reset: no group"
out=$scratch/reset.out
env -u DISPLAY "${common[@]}" KDW_DEMO_ROOT="$root" KDW_DEMO_SECONDS=3 "$top/scripts/demo" >"$out" 2>&1 &
end_of $! 60
status=$?
cat "$out"
[ "$status" != 0 ] || fail "reset: the demo ran"
expect_lines "$out" "the group demogroup1 is in the cloud of $root but its password is no longer demopass1"
for said in "kdw-cloud-client mails shows" "\"登録内容の変更\" in the login dialog sets a password again"; do
  grep -qF -- "$said" "$out" || fail "reset: no \"$said\""
done
# --- A fax engine started by hand on the root ---------------------------------------------------
root=$scratch/byhand
"$build/neighbours/faxserver/kdw-faxroot" "$root" >/dev/null
KDW_ROOT=$root "$root/faxserver/program/KDWFAX32.EXE" </dev/null >/dev/null 2>&1 &
byhand=$!
KDW_ROOT=$root "$build/app/tools/kdw-crv-tool" wait-window CLS_FAX32_ofKD16 60 || fail "by hand: no engine"
out=$scratch/byhand.out
env -u DISPLAY "${common[@]}" KDW_DEMO_ROOT="$root" KDW_DEMO_SECONDS=3 "$top/scripts/demo" >"$out" 2>&1 &
end_of $! 60
status=$?
cat "$out"
[ "$status" != 0 ] || fail "by hand: the demo ran beside an engine not its own"
expect_lines "$out" "a fax engine runs already on $root, not started by this demo: it is left alone."
runs "$byhand" || fail "by hand: the demo ended an engine not its own"
KDW_ROOT=$root "$build/neighbours/faxserver/KDWFAX32.EXE" --quit 2>/dev/null
end_of "$byhand" 30
exit 0
