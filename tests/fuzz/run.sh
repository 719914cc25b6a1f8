#!/usr/bin/env bash
# Builds the framer fuzzer through the `fuzz` preset (clang, libFuzzer + AddressSanitizer and
# UBSan, into build-fuzz/) and runs it on the seeds kept in tests/fuzz/corpus; what it finds
# new goes to build-fuzz/corpus, outside the tree.
#   tests/fuzz/run.sh [seconds] [more libFuzzer options]   (default 60 s)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
out="$top/build-fuzz"
(cd "$top" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)
mkdir -p "$out/corpus"
seconds="${1:-60}"
shift || true
cd "$out"
"$out/tests/fuzz/fuzz_framers" -max_total_time="$seconds" -max_len=8192 "$@" "$out/corpus" "$here/corpus"
