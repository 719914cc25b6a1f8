#!/usr/bin/env bash
# Builds the framer fuzzer with clang (libFuzzer + AddressSanitizer) and runs it on the seeds
# kept in tests/fuzz/corpus; what it finds new goes to build-fuzz/corpus, outside the tree.
#   tests/fuzz/run.sh [seconds] [more libFuzzer options]   (default 60 s)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$here/../.."
out="$top/build-fuzz"
mkdir -p "$out/corpus"
# shellcheck disable=SC2046
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$top/console/link" -I"$top/service/core" -I"$top/platform/core" $(pkg-config --cflags Qt6Core) \
  "$here/fuzz_framers.cpp" "$top/console/link/AnswerFraming.cpp" "$top/service/core/ServiceReceiver.cpp" \
  "$top/platform/core/CaptureReader.cpp" $(pkg-config --libs Qt6Core) \
  -o "$out/fuzz_framers"
seconds="${1:-60}"
shift || true
cd "$out"
"$out/fuzz_framers" -max_total_time="$seconds" -max_len=8192 "$@" "$out/corpus" "$here/corpus"
