#!/usr/bin/env bash
# Every test of Glyphwell on a fresh Debian 12 machine: packages, build, unit and offscreen window
# tests, the real program on Xvfb, the Debian package, the fuzz targets for a bounded time,
# LeakSanitizer on the real program, and the benchmarks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages

build="$GLYPHWELL_ROOT/build"
glyphwell_build "$build"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# The Debian package, unpacked and started as its launcher entry starts it.
bash "$GLYPHWELL_ROOT/scripts/check_package.sh" "$build"

# The fuzz targets: clang with ASan and UBSan, every reader of outside bytes at once from its
# checked-in seeds, a minute each by default (within CI's three minutes); any finding fails the run.
fuzz_corpus=$(mktemp -d)
bash "$GLYPHWELL_ROOT/scripts/fuzz.sh" --together --seconds "${GLYPHWELL_FUZZ_SECONDS:-60}" --corpus "$fuzz_corpus"
rm -rf "$fuzz_corpus"

# LeakSanitizer on the real program under Xvfb (a clang build with AddressSanitizer): opened,
# browsed, copied, pasted and a capture made; anything of its own leaked fails the run.
asan="$GLYPHWELL_ROOT/build-asan"
CC=clang CXX=clang++ cmake -S "$GLYPHWELL_ROOT" -B "$asan" -G Ninja -DGLYPHWELL_ASAN=ON -DGLYPHWELL_BENCH=OFF >/dev/null
cmake --build "$asan" --parallel "$(nproc)" --target glyphwell leak_xvfb_test
"$asan/tests/xvfb/leak_xvfb_test"

# Benchmarks: each prints its ratio against a peer measured in the same run.
"$build/bench/load_render_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
QT_QPA_PLATFORM=offscreen "$build/bench/browser_bench" 2> >(grep -v "does not support" >&2)
# On Xvfb, beside the plain Qt peer of bench/qt_peer.cpp: start-up and memory, and a Down key to
# the next icon's pixels on the screen. They inform; a busy machine does not fail the run.
"$build/bench/startup_bench" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || true
"$build/bench/selection_bench" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || true
# 10,000 small PNGs to classic icons, beside ImageMagick's usual recipe, durable and not.
"$build/bench/convert_bench" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || true
