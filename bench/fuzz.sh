#!/usr/bin/env bash
# Runs the three fuzz targets (card images, bank-0 programs, saved states)
# at once for a given time and prints, per target,
# executions, executions per second, coverage (libFuzzer's cov and ft) and
# the crashes, timeouts and leaks it kept.
#
#   bench/fuzz.sh SECONDS [FORKS]
#
# FORKS (default 4) worker processes per target; 0 runs each target as one
# plain process that stops at its first finding (the smoke run of
# scripts/test-fuzz). Exits 1 when an input broke something. Builds the clang fuzzing
# build in build-fuzz beside the sources. The corpora and the findings stay
# outside the repository, in $MAROVANE_FUZZ_DIR (default
# ${TMPDIR:-/tmp}/marovane-fuzz): <target>/ the corpus, <target>-seed/ the
# seeds made from our cards, <target>-findings/ the inputs that broke
# something, <target>.log libFuzzer's output.
set -euo pipefail
seconds=${1:?usage: bench/fuzz.sh SECONDS [FORKS]}
forks=${2:-4}
here=$(cd "$(dirname "$0")/.." && pwd)
src=${MAROVANE_FUZZ_SRC:-$here}
build=$src/build-fuzz
work=${MAROVANE_FUZZ_DIR:-${TMPDIR:-/tmp}/marovane-fuzz}
shared=${MAROVANE_SHARED:-$src/../shared}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMAROVANE_FUZZ=ON -DMAROVANE_SANITIZE=ON -DMAROVANE_DESKTOP=OFF >/dev/null
fi
cmake --build "$build" --target card_fuzzer program_fuzzer state_fuzzer marovane cards >/dev/null

# Seeds: our cards whole, and their bank 0 (from 0xE000 up to the handler
# the program target puts at 0xFFE0) for the program target; the shared
# HuCard programs too when they are there.
targets=(card program state)
for target in "${targets[@]}"; do mkdir -p "$work"/{$target,$target-seed,$target-findings}; done
for card in "$build"/cards/*.pce "$shared"/roms/*.pce; do
  [ -f "$card" ] || continue
  name=$(basename "$card" .pce)
  cp -f "$card" "$work/card-seed/$name.pce"
  chmod u+w "$work/card-seed/$name.pce"
  size=$(stat -c %s "$card")
  if [ "$size" -ge 8192 ]; then
    dd if="$card" of="$work/program-seed/$name.bin" bs=1 skip=$((size % 8192)) count=8160 status=none
  fi
done

# States of our cards (the only ones the state target runs) early, midway
# and late in a run with the pad pressed, made by the headless runner.
for card in "$build"/cards/*.pce; do
  name=$(basename "$card" .pce)
  [ -f "$work/state-seed/$name.240.state" ] && continue
  saves=()
  for frame in 5 60 240; do saves+=(--save-state "$frame:$work/state-seed/$name.$frame.state"); done
  "$build/marovane" --headless "$card" --frames 240 --press 20:right --press 60:i+down --press 120:run \
    --press 150:none "${saves[@]}" >/dev/null
done

# A 120 s limit. The slowest inputs we know are programs doing 64 KB block
# transfers back to back across the I/O page: a processor in debt still
# runs one instruction a line, so every line moves 64 KB, and 20 frames
# take 8 s optimised and up to 50 s under the sanitizers on a busy
# machine. A run that truly never ends still gets caught.
run_target() {
  local target=$1 max_len=$2 mode=()
  if [ "$forks" -gt 0 ]; then
    mode=(-fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  (cd "$work/$target-findings" &&
    "$build/tests/fuzz/${target}_fuzzer" "${mode[@]}" -timeout=120 -rss_limit_mb=2048 \
      -max_len="$max_len" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 \
      "$work/$target" "$work/$target-seed" >"$work/$target.log" 2>&1) || true
}

# The targets' scratch card and backup files, in memory when we can.
scratch_base=/tmp
[ -w /dev/shm ] && scratch_base=/dev/shm
export MAROVANE_FUZZ_SCRATCH=$(mktemp -d "$scratch_base/marovane-fuzz-XXXXXX")
trap 'rm -rf "$MAROVANE_FUZZ_SCRATCH"' EXIT

echo "Fuzzing for $seconds s, $forks processes per target; corpora in $work"
run_target card 33280 &
run_target program 8160 &
# Room for a state (1.1 MB) and some bytes more than one.
run_target state 1400000 &
wait

found=0
for target in "${targets[@]}"; do
  log=$work/$target.log
  # Status lines: "#N: cov: C ft: F corp: K exec/s E oom/timeout/crash: a/b/c time: T"
  # with -fork, "#N<tab>NEW cov: C ft: F corp: K/S lim: L exec/s: E rss: R" without.
  last=$(grep -E '^#[0-9]+:?[[:space:]].*cov:' "$log" | tail -1 || true)
  execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  rate=$(sed -nE 's/.*exec\/s:? ([0-9]+).*/\1/p' <<<"$last")
  faults=$(sed -nE 's/.*oom\/timeout\/crash: ([0-9\/]+).*/\1/p' <<<"$last")
  kept=$(find "$work/$target-findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  corpus=$(find "$work/$target" -type f | wc -l)
  if [ "$kept" -gt 0 ]; then
    found=1
    find "$work/$target-findings" -maxdepth 1 -type f -printf "  %p\n"
  fi
  printf '%-8s executions %s  exec/s %s  cov %s  ft %s  corpus %s  oom/timeout/crash %s  inputs kept %s\n' \
    "$target" "${execs:-0}" "${rate:-0}" "${cov:-0}" "${ft:-0}" "$corpus" "${faults:-0/0/0}" "$kept"
done
exit $found
