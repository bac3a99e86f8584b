#!/usr/bin/env bash
# The compiler's warnings at -O3, as the Release build compiles: none from inside
# the standard library for the string code we write (GCC 12 reports -Wrestrict
# there), while the same warning in our own code is still reported.
#   system_headers_test.sh COMPILER [PRELUDE FLAG]
set -uo pipefail
compiler=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "system headers test: $*" >&2; exit 1; }
flags=(-std=c++20 -O3 -Wall -Wextra -Werror "$@")
cat >"$dir/library.cpp" <<'CPP'
#include <string>
std::string Quoted(const std::string& a) { return "[ " + std::string(a) + " ]"; }
std::string Tail(const std::string& s) { return "x" + s.substr(1); }
CPP
cat >"$dir/own.cpp" <<'CPP'
void Shift(char* p) { __builtin_memcpy(p, p + 1, 8); }
CPP
"$compiler" "${flags[@]}" -c "$dir/library.cpp" -o "$dir/library.o" 2>"$dir/library.err" ||
  { cat "$dir/library.err" >&2; fail "warnings from inside the library"; }
if "$compiler" "${flags[@]}" -c "$dir/own.cpp" -o "$dir/own.o" 2>"$dir/own.err"; then
  fail "our own -Wrestrict went unreported"
fi
grep -q "=restrict\]" "$dir/own.err" || { cat "$dir/own.err" >&2; fail "no -Wrestrict for our own code"; }
exit 0
