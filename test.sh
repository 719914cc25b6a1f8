#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs the whole test suite (GUI tests on the
# offscreen platform, serial tests on pseudo-terminals), then the tests of the receiving
# threads once more under ThreadSanitizer (with a canary race that must be reported), and,
# where clang is installed, the framer fuzzer for about 30 s (FUZZ_SECONDS) on the corpus kept
# in tests/fuzz/corpus. Arguments go to ctest (for example -R pattern).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2 "$@"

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
