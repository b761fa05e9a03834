#!/bin/bash
# lint.sh: the layer rule of the folders, clang-tidy (bugprone, cert,
# performance) and cppcheck over src/, and the manual page rendered without a
# warning.
#
#   scripts/lint.sh BUILD_DIR      (BUILD_DIR holds compile_commands.json)
#
# Checks switched off below are listed with the reason; everything else that
# either tool reports fails the run.
set -uo pipefail
build=${1:?build directory with compile_commands.json}
cd "$(dirname "$0")/.."

checks='-*,bugprone-*,cert-*,performance-*'
# Off, with reasons:
#  bugprone-easily-swappable-parameters: the procedural interfaces take
#    several counts and positions by design; names and comments carry them.
#  cert-err33-c: printf/fputs results are not checked; console text has no
#    recovery path (a closed stdout is not worth stopping a recording for).
#  bugprone-implicit-widening-of-multiplication-result: the int products used
#    as offsets are block positions (at most 4,096 frames × 256 channels × 3
#    bytes), far inside int; every file offset is computed in 64 bits.
#  bugprone-narrowing-conversions: settings are floats shown and computed as
#    doubles on purpose (the saved text of a value is the float's).
#  bugprone-integer-division: whole-frame counts are divided on purpose.
#  cert-err58-cpp: the static tables hold strings and function pointers; their
#    construction cannot throw.
#  cert-dcl50-cpp: the one printf-style text formatter is checked by the
#    compiler's format attribute like printf itself.
checks="$checks,-bugprone-easily-swappable-parameters,-cert-err33-c,-bugprone-implicit-widening-of-multiplication-result"
checks="$checks,-bugprone-narrowing-conversions,-bugprone-integer-division,-cert-err58-cpp,-cert-dcl50-cpp"

status=0
bash scripts/check_layers.sh || status=1

# The manual page as man shows it on an 80-column terminal, then typeset on
# pages: any groff or tbl warning fails. (man's plain --warnings reports only
# undefined macros; =w asks groff for every kind.)
echo "man page: doc/tapedeck.1"
man_warnings=$({ MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l doc/tapedeck.1 >/dev/null
                 groff -t -man -ww -z doc/tapedeck.1; } 2>&1)
if [ -n "$man_warnings" ]; then
    echo "$man_warnings"
    status=1
fi
echo "man page: $(printf '%s' "$man_warnings" | grep -c .) warnings"

echo "clang-tidy: $checks"
find src -name '*.cpp' | sort | xargs -P 2 -n 4 clang-tidy -p "$build" --quiet --checks="$checks" \
    >"$build/clang-tidy.txt" 2>/dev/null
grep -E '(warning|error):' "$build/clang-tidy.txt" | sort -u >"$build/clang-tidy-findings.txt"
n=$(wc -l <"$build/clang-tidy-findings.txt")
echo "clang-tidy: $n findings (details in $build/clang-tidy.txt)"
cat "$build/clang-tidy-findings.txt"
[ "$n" -eq 0 ] || status=1

echo "cppcheck:"
cppcheck --quiet --std=c++17 --language=c++ --enable=warning,performance,portability --inline-suppr \
    -I src --suppress=missingIncludeSystem src 2>"$build/cppcheck.txt"
n=$(grep -c ': \(warning\|error\|performance\|portability\|style\):' "$build/cppcheck.txt" || true)
echo "cppcheck: $n findings"
cat "$build/cppcheck.txt"
[ "$n" -eq 0 ] || status=1
exit $status
