#!/usr/bin/env bash
# Sets up what is missing, builds everything (preset default, into build/) and runs the whole
# test suite (GUI tests on the offscreen platform, serial tests on pseudo-terminals), then the
# tests of the receiving threads once more under ThreadSanitizer (preset tsan, with a canary
# race that must be reported; SKIP_TSAN=1 leaves it out), and, where clang is installed, the
# framer fuzzer (preset fuzz) for about 30 s (FUZZ_SECONDS; SKIP_FUZZ=1 leaves it out) on the
# corpus kept in tests/fuzz/corpus. Arguments go to ctest (for example -R pattern) and leave
# out the last two stages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./scripts/install-deps --test
cmake --preset default >/dev/null
cmake --build --preset default
# The preset runs the tests on the offscreen platform and shows the output of failures.
ctest --preset default -j2 "$@"

if [ "$#" -eq 0 ] && [ "${SKIP_TSAN:-0}" != 1 ]; then
  # The tests labelled "threads"; tsan_canary among them is expected to fail: it passes only
  # when ThreadSanitizer reports its race.
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --target thread_tests
  ctest --preset tsan -L threads
fi

if [ "$#" -eq 0 ] && [ "${SKIP_FUZZ:-0}" != 1 ]; then
  if command -v clang++ >/dev/null 2>&1; then
    tests/fuzz/run.sh "${FUZZ_SECONDS:-30}"
  else
    echo "clang++ not found: framer fuzzer skipped"
  fi
fi
