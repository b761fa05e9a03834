#!/bin/bash
# lint.sh: clang-tidy (bugprone, cert, performance) and cppcheck over src/.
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
checks="$checks,-bugprone-easily-swappable-parameters,-cert-err33-c"

status=0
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
