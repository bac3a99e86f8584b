#!/usr/bin/env bash
# scripts/demo's build, on a small project of its own with the targets the demo
# builds (so that it costs seconds, not a build of the manager):
# - a first build on a terminal shows one progress that only rises;
# - a long step (a slow link) still has the demo say something every few seconds;
# - Ctrl-C to the demo's process group during a build from a touched source,
#   twice while a shared library is being linked and twice at a random moment:
#   the demo says so, leaves no process of the build behind, and the next run
#   builds and its programs run. The linker here writes its output empty first and fills it
#   after a while, as a real one leaves a half-written file, and ends a moment
#   after the signal.
#   demo_build_test.sh SOURCE_DIR
set -uo pipefail
set -m  # each demo in a process group of its own, as a terminal's job: Ctrl-C reaches that group
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "demo build test: $*" >&2
  exit 1
}

tree=$work/checkout
build=$tree/build-release
mkdir -p "$tree/scripts" "$work/slow"
cp "$top/scripts/demo" "$tree/scripts/demo"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/deps"
chmod +x "$tree/scripts/deps"
cat >"$tree/slow-link" <<EOF
#!/bin/sh
# A linker that leaves its output empty for a while (\$work/slow/NAME: seconds).
out="" prev=""
for a; do [ "\$prev" = -o ] && out=\$a; prev=\$a; done
if [ -n "\$out" ] && [ -s "$work/slow/\${out##*/}" ]; then
  trap 'sleep 0.3; exit 130' INT  # and, interrupted, ends a moment later, as a linker does
  : >"\$out"
  sleep "\$(cat "$work/slow/\${out##*/}")"
  trap - INT
fi
exec "\$@"
EOF
chmod +x "$tree/slow-link"
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(DemoBuild LANGUAGES CXX)
option(KDW_TESTS "" ON)
option(KDW_BENCH "" ON)
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK ${CMAKE_SOURCE_DIR}/slow-link)
add_library(KdwOpGd SHARED opgd.cpp)
add_library(kdw_cloud_component SHARED opgd.cpp)
set(programs kdw_crv kdw_crv_tool kdw_display kdw_faxroot KDWFAX32 kdw_cloud_client)
foreach(p ${programs})
  add_executable(${p} main.cpp)
  target_link_libraries(${p} KdwOpGd)
endforeach()
add_custom_target(kdw_demo)
add_dependencies(kdw_demo ${programs} kdw_cloud_component)
EOF
printf 'int KdwOpGdOnHide() { return 7; }\n' >"$tree/opgd.cpp"
printf 'int KdwOpGdOnHide();\nint main() { return KdwOpGdOnHide() == 7 ? 0 : 1; }\n' >"$tree/main.cpp"
programs=(kdw_crv kdw_crv_tool kdw_display kdw_faxroot KDWFAX32 kdw_cloud_client)

# Every process below $1.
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
run_demo() { env -u DISPLAY KDW_DEMO_ROOT="$work/root" "$tree/scripts/demo" >"$1" 2>&1; }
# The build went through, and what it built runs.
built_whole() {
  local out=$work/whole.out p
  run_demo "$out"
  grep -q "^demo: built in" "$out" || { cat "$out"; fail "$1: the next run did not build"; }
  for p in "${programs[@]}"; do "$build/$p" || { cat "$out"; fail "$1: the built $p does not run"; }; done
}

# A first build on a terminal: the percentages it shows only rise.
out=$work/first.out
SHELL=/bin/bash script -qefc "env -u DISPLAY KDW_DEMO_ROOT='$work/root' '$tree/scripts/demo'" /dev/null \
  </dev/null >"$out" 2>&1
grep -q "demo: built in" "$out" || { cat "$out"; fail "the first build failed"; }
tr '\r' '\n' <"$out" | sed -n 's/.*demo: building \.\.\. *\([0-9]*\)%.*/\1/p' >"$work/percent"
[ "$(wc -l <"$work/percent")" -ge 3 ] || { cat -A "$out"; fail "no progress shown on a terminal"; }
sort -n -c "$work/percent" 2>/dev/null || { cat "$work/percent"; fail "the progress fell back"; }
[ "$(tail -n 1 "$work/percent")" = 100 ] || fail "the progress did not reach 100%"

# A long link: the demo still says where it stands, without a terminal.
echo 12 >"$work/slow/libKdwOpGd.so"
touch "$tree/opgd.cpp"
out=$work/slow.out
run_demo "$out"
grep -q "^demo: built in" "$out" || { cat "$out"; fail "the slow build failed"; }
# By the demo's own clock (the seconds it prints), never more than 10 s between two lines.
sed -n 's/^demo: building \.\.\. .*(\([0-9]*\) s)$/\1/p' "$out" |
  awk 'NR > 1 && $1 - last > 10 { bad = 1 } { last = $1; n++ } END { exit bad || n < 2 }' ||
  { cat "$out"; fail "silent for more than 10 s during a 12 s step"; }

# Interrupted during the link of a shared library, and at random moments.
echo 1.5 >"$work/slow/libKdwOpGd.so"
for round in 1 2 3 4; do
  touch "$tree/opgd.cpp"
  rm -f "$build/demo-build.log"
  out=$work/interrupted.out
  run_demo "$out" &
  demo=$!
  # Odd rounds: while the library is being linked; even ones: any moment of the build.
  [ $((round % 2)) = 1 ] && moment="Linking CXX shared library libKdwOpGd.so" || moment=""
  for _ in $(seq 1 600); do
    grep -q "$moment" "$build/demo-build.log" 2>/dev/null && break
    sleep 0.05
  done
  # (within the link's 1.5 s, or anywhere in the first 2 s)
  [ -n "$moment" ] && sleep "0.$((3 + RANDOM % 7))" || sleep "$((RANDOM % 2)).$((RANDOM % 10))"
  below=$(descendants "$demo")
  kill -INT -- "-$demo" 2>/dev/null
  wait "$demo"
  status=$?
  if ! grep -q "^demo: built in" "$out"; then
    [ "$status" = 130 ] || { cat "$out"; fail "round $round: the interrupted demo ended with $status"; }
    grep -q "the build was interrupted; the next scripts/demo builds on from where it stopped" "$out" ||
      { cat "$out"; fail "round $round: the interrupt was not said"; }
  fi
  for pid in $below; do
    ! runs "$pid" || { ps -o pid=,args= -p "$pid"; fail "round $round: the build left pid $pid"; }
  done
  built_whole "round $round"
done
exit 0
