#!/usr/bin/env bash
# Every test of Glyphwell on a fresh Debian 12 machine: packages, build, unit and offscreen window
# tests, the real program on Xvfb and Wayland, the Debian package, the fuzz targets' inputs
# replayed and then fuzzed for a bounded time, LeakSanitizer on the real program, and the
# benchmarks. Every stage runs whatever an earlier one did; a summary at the end says which
# failed, which tests were skipped and why, and which benchmark goals were not met (those inform,
# they do not fail the run). Exit status 1 when any stage failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build="$GLYPHWELL_ROOT/build"
logs="$GLYPHWELL_ROOT/build-logs"
rm -rf "$logs"
mkdir -p "$logs"
stages=() failed=()

# stage NAME COMMAND...: runs it with its output shown and kept in build-logs/NAME.log.
stage() {
  local name=$1 started=$SECONDS status
  shift
  echo "=== $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  stages+=("$(printf '%-24s %-7s %4d s' "$name" "$([[ $status -eq 0 ]] && echo ok || echo FAILED)" $((SECONDS - started)))")
  [[ $status -eq 0 ]] || failed+=("$name")
  return "$status"
}

# What is not built cannot be run: its stages are reported as not run.
not_run() { stages+=("$(printf '%-24s %-7s' "$1" "not run (no build)")")
            failed+=("$1"); }

summary() {
  echo
  echo "=== summary"
  printf '%s\n' "${stages[@]}"
  # Each skipped test with the reason it gave, and each stage that skipped: a tool the set-up did
  # not install shows here.
  local skipped
  skipped=$({ skipped_tests; cat "$logs"/*.skipped 2>/dev/null; } | sort -u)
  if [[ -n $skipped ]]; then
    echo "skipped tests:"
    echo "$skipped"
  fi
  local missed
  missed=$(cat "$logs"/bench-*.log 2>/dev/null | grep -E ': not met$')
  if [[ -n $missed ]]; then
    echo "benchmark goals not met:"
    echo "$missed"
  fi
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "FAILED: ${failed[*]}"
    return 1
  fi
  echo "every stage passed"
}

# The tests that CTest's runs reported as not run (Skipped), each with the first line of its output
# that gives a reason: the line after GoogleTest's "file:line: Skipped", else one saying "skipped".
# CTest's record of a skip by exit code reads "Test Passed.", so the names come from its own lists.
skipped_tests() {
  local names record=$build/Testing/Temporary/LastTest.log
  [[ -f $record ]] || record=/dev/null
  names=$(sed -n 's/^\t *[0-9]* - \(.*\) (Skipped)$/\1/p' "$logs"/*.log 2>/dev/null | sort -u)
  [[ -n $names ]] || return 0
  awk 'FNR == NR { wanted[$0] = 1; next }
       /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; after = 0; next }
       /^<end of output>$/ {
         if (name in wanted && reason != "") { print "  " name ": " reason; delete wanted[name] }
         name = ""; next }
       name == "" || reason != "" { next }
       after { reason = $0; next }
       /: Skipped$/ { after = 1; next }
       /[Ss]kipped/ { reason = $0 }
       END { for (name in wanted) print "  " name ": (no reason in its output)" }' \
    <(echo "$names") "$record"
}

stage packages glyphwell_install_packages || { summary; exit 1; }

# The sanitizer builds' own stages need none of the ordinary build.
run_fuzz() {
  local corpus status
  corpus=$(mktemp -d)
  bash "$GLYPHWELL_ROOT/scripts/fuzz.sh" --together --seconds "${GLYPHWELL_FUZZ_SECONDS:-60}" --corpus "$corpus"
  status=$?
  rm -rf "$corpus"
  return $status
}
# LeakSanitizer on the real program under Xvfb (a clang build with AddressSanitizer): opened,
# browsed, copied, pasted and a capture made; anything of its own leaked fails the run, and a
# leak planted in Copy must be found. Skipped, and named in the summary, only where a tool it needs
# is not installed; a case that skips with all of them there fails the stage.
run_leak_check() {
  local asan="$GLYPHWELL_ROOT/build-asan" missing=() tool out status
  for tool in clang clang++ Xvfb xdotool; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  command -v llvm-symbolizer >/dev/null || [[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]] || missing+=(llvm-symbolizer)
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "  leak-check (stage): not installed: ${missing[*]}" | tee "$logs/leak-check.skipped"
    return 0
  fi
  CC=clang CXX=clang++ cmake -S "$GLYPHWELL_ROOT" -B "$asan" -G Ninja -DGLYPHWELL_ASAN=ON -DGLYPHWELL_BENCH=OFF \
    >/dev/null &&
    cmake --build "$asan" --parallel "$(nproc)" --target glyphwell leak_xvfb_test || return 1
  out=$(mktemp)
  "$asan/tests/xvfb/leak_xvfb_test" --gtest_color=no 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  if grep -q '^\[  SKIPPED \] [^0-9]' "$out"; then
    echo "leak-check: a case skipped with every tool it needs installed:"
    grep -A1 ': Skipped$' "$out"
    status=1
  fi
  rm -f "$out"
  return "$status"
}

# The whole suite again with a TMPDIR of 60 characters, made here and removed after: a fixture's
# path must decide no test (the Current Path label rightly shortens a long one), and a socket made
# under TMPDIR must stay within the 107 bytes a socket's path holds. All of it, not a list of the
# tests that touch paths: nearly every test makes a folder or a desktop's sockets under TMPDIR, a
# list would miss the next one without a word, and the run costs what the first does (1.5 to
# 5 minutes on 15 cores, as loaded as the machine is). ctest's LastTest.log is left holding both
# runs, so that the summary names what either of them skipped.
run_ctest_long_tmpdir() {
  local last="$build/Testing/Temporary/LastTest.log" first tmp status
  tmp=$(mktemp -d "/tmp/glyphwell-long-tmpdir-aaaaaaaaaaaaaaaaaaaaaaaaaaaXXXXXX") || return 1
  first=$(mktemp)
  cp "$last" "$first" 2>/dev/null
  echo "TMPDIR=$tmp (${#tmp} characters)"
  TMPDIR=$tmp ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
  status=$?
  cat "$last" >>"$first" 2>/dev/null && mv "$first" "$last"
  rm -rf "$tmp" "$first"
  return $status
}

if stage build glyphwell_build "$build"; then
  stage ctest ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
  stage ctest-long-tmpdir run_ctest_long_tmpdir
  # The Debian package, unpacked and started as its launcher entry starts it.
  stage package bash "$GLYPHWELL_ROOT/scripts/check_package.sh" "$build"
else
  not_run ctest
  not_run ctest-long-tmpdir
  not_run package
fi

# Every seed and every input that once failed, under ASan and UBSan; then a bounded fuzzing run
# of every reader of outside bytes at once, a minute each by default: any finding fails.
stage fuzz-replay bash "$GLYPHWELL_ROOT/scripts/fuzz.sh" --replay
stage fuzz run_fuzz
stage leak-check run_leak_check

# Benchmarks: each prints its figures beside a peer measured in the same run, and its goals.
bench_stage() {
  local name=$1
  shift
  if [[ -x $build/bench/$name ]]; then
    stage "bench-$name" "$build/bench/$name" "$@"
  else
    not_run "bench-$name"
  fi
}
bench_stage load_render_bench --benchmark_min_time=0.3 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
QT_QPA_PLATFORM=offscreen bench_stage browser_bench
QT_QPA_PLATFORM=offscreen bench_stage load_bench
# On Xvfb, beside the plain Qt peer of bench/qt_peer.cpp, feh, nsxiv and qiv: start-up (glyphwell FILE
# beside feh --start-at FILE, on every processor and pinned to two and one) and memory, and a key to the
# next icon's pixels on the screen, from idle and back to back.
bench_stage startup_bench
bench_stage selection_bench
# Pictures to classic icons beside ImageMagick and a Pillow pool on all cores, peak memory on
# large pictures, and the icons' likeness to real pictures beside theirs.
bench_stage convert_bench
bench_stage convert_quality_bench
bench_stage library_listing_bench "$build/libraries"
bench_stage thumbnail_bench

summary
