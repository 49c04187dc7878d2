#!/usr/bin/env bash
# Every test of Glyphwell on a fresh Debian 12 machine: packages, build, unit and offscreen window
# tests, the real program on Xvfb, the Debian package, the fuzzer for a bounded time, and the
# benchmarks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages

build="$GLYPHWELL_ROOT/build"
glyphwell_build "$build"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# The Debian package, unpacked and started as its launcher entry starts it.
bash "$GLYPHWELL_ROOT/scripts/check_package.sh" "$build"

# The fuzzer: clang with ASan and UBSan, from the checked-in corpus; any finding fails the run.
fuzz="$GLYPHWELL_ROOT/build-fuzz"
CC=clang CXX=clang++ glyphwell_build "$fuzz" -DGLYPHWELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
corpus=$(mktemp -d)
# Each run writes and saves a file: keep them in memory where the machine allows.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=/dev/shm
cp "$GLYPHWELL_ROOT"/fuzz/corpus/* "$corpus"/
(cd "$fuzz" && ./fuzz/load_icon_fuzzer -max_total_time="${GLYPHWELL_FUZZ_SECONDS:-60}" -max_len=4096 \
  -print_final_stats=1 "$corpus" "$GLYPHWELL_ROOT/fuzz/corpus")
rm -rf "$corpus"

# Benchmarks: each prints its ratio against a peer measured in the same run.
"$build/bench/load_render_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
QT_QPA_PLATFORM=offscreen "$build/bench/browser_bench" 2> >(grep -v "does not support" >&2)
# On Xvfb, beside the plain Qt peer of bench/qt_peer.cpp: start-up and memory, and a Down key to
# the next icon's pixels on the screen. They inform; a busy machine does not fail the run.
"$build/bench/startup_bench" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || true
"$build/bench/selection_bench" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || true
# 10,000 small PNGs to classic icons, beside ImageMagick's usual recipe, durable and not.
"$build/bench/convert_bench" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || true
