#!/usr/bin/env bash
# A fuzzing campaign over every reader of outside bytes: each target of fuzz/ runs for a given time
# from its seeds in fuzz/corpus and the corpus grown by earlier runs (kept in build-fuzz/corpus),
# and a summary gives each one's executions, coverage and findings. Any finding fails the run;
# its input is kept in build-fuzz/findings/TARGET for fuzz/crashers.
#
#   scripts/fuzz.sh [--minutes M | --seconds S] [--jobs J] [--together] [--corpus DIR] [TARGET...]
#   scripts/fuzz.sh --replay [TARGET...]
#
# --minutes/--seconds: time a target (10 minutes); --jobs: libFuzzer processes a target (1);
# --together: all targets at once rather than one after another; --corpus: where the grown corpus
# lives (a throwaway folder for a bounded run that keeps nothing). The fuzzer starts from the
# seeds, the inputs that once failed (fuzz/crashers) and, for the icon readers, every icon and
# cursor file found on this machine. --replay: runs each seed and crasher once under ASan and
# UBSan, and fails on any finding.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds=600 jobs=1 together=0 replay=0 corpus_root= targets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) seconds=$(($2 * 60)); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --together) together=1; shift ;;
    --corpus) corpus_root=$2; shift 2 ;;
    --replay) replay=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
# By default every target, as fuzz/fuzz_targets.cmake lists them for the build.
[[ ${#targets[@]} -eq 0 ]] &&
  read -ra targets < <(sed -n 's/^set(GLYPHWELL_FUZZ_TARGETS \(.*\))$/\1/p' "$GLYPHWELL_ROOT/fuzz/fuzz_targets.cmake")

fuzz="$GLYPHWELL_ROOT/build-fuzz"
CC=clang CXX=clang++ glyphwell_build "$fuzz" -DGLYPHWELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

# --replay: every checked-in input once, as files (libFuzzer then runs each and fuzzes nothing).
if [[ $replay -eq 1 ]]; then
  failed=0
  for t in "${targets[@]}"; do
    mapfile -d '' inputs < <(find "$GLYPHWELL_ROOT/fuzz/corpus/$t" "$GLYPHWELL_ROOT/fuzz/crashers/$t" -type f ! -name README -print0)
    if ! out=$("$fuzz/fuzz/${t}_fuzzer" "${inputs[@]}" 2>&1); then
      failed=1
      echo "fuzz replay: $t failed:" >&2
      grep -E -A12 '==ERROR|runtime error|deadly signal' <<<"$out" | head -40 >&2
    else
      echo "fuzz replay: $t, ${#inputs[@]} inputs, clean under ASan and UBSan"
    fi
  done
  exit $failed
fi

# Real icons and cursors of this machine (icon themes, programs' own) seed the icon readers; they
# are read where they are, never copied into the project.
system_seeds="$fuzz/system-seeds"
rm -rf "$system_seeds"
mkdir -p "$system_seeds"
timeout 60 find / -xdev \( -path /proc -o -path /sys -o -path "$GLYPHWELL_ROOT" \) -prune -o \
  -type f \( -iname '*.ico' -o -iname '*.cur' \) -size -64k -print0 2>/dev/null |
  head -z -n 2000 | xargs -0 -r cp -t "$system_seeds" --backup=numbered 2>/dev/null || true
corpus_root=${corpus_root:-$fuzz/corpus}
logs="$fuzz/logs"
mkdir -p "$logs"
started="$logs/.started"
touch "$started"

# run_target NAME: one target's campaign; its log in build-fuzz/logs/NAME.log.
run_target() {
  local name=$1 corpus="$corpus_root/$1" findings="$fuzz/findings/$1"
  mkdir -p "$corpus" "$findings"
  local mode=()
  [[ $jobs -gt 1 ]] && mode=(-fork="$jobs" -ignore_crashes=1)
  local seeds=("$GLYPHWELL_ROOT/fuzz/corpus/$name" "$GLYPHWELL_ROOT/fuzz/crashers/$name")
  [[ $name == load_icon* ]] && seeds+=("$system_seeds")
  (cd "$findings" && "$fuzz/fuzz/${name}_fuzzer" "${mode[@]}" -max_total_time="$seconds" -max_len=4096 \
     -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}") \
     >"$logs/$name.log" 2>&1 || true
}

if [[ $together -eq 1 ]]; then
  for t in "${targets[@]}"; do run_target "$t" & done
  wait
else
  for t in "${targets[@]}"; do run_target "$t"; done
fi

# The summary: executions and coverage (edges, features) from libFuzzer's last status line.
failed=0
printf '%-16s %14s %8s %8s %8s  %s\n' target executions exec/s edges features findings
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  # In fork mode the last line's count is of the current job; the jobs' total is in the DONE line.
  [[ $jobs -gt 1 ]] && execs=$(grep -E '^#[0-9]+: ' "$log" | tail -1 | sed -nE 's/^#([0-9]+):.*/\1/p')
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | tail -1 | cut -d' ' -f2)
  rate=$(grep -oE 'exec/s:? [0-9]+' <<<"$last" | tail -1 | grep -oE '[0-9]+$')
  found=$(find "$fuzz/findings/$t" -type f -newer "$started" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  grep -qE '==ERROR|deadly signal|SUMMARY: ' "$log" && [[ $found -eq 0 ]] && found=1
  printf '%-16s %14s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [[ $found -gt 0 || -z $execs ]]; then
    failed=1
    grep -E -B2 -A12 '==ERROR|deadly signal' "$log" | head -40 >&2 || tail -20 "$log" >&2
  fi
done
exit $failed
