#!/usr/bin/env bash
# Builds every libFuzzer target with clang (ASan + UBSan) and runs each for a bounded time.
#
# For each target listed in fuzz/CMakeLists.txt:
#   1. fuzz/regressions/<target>/ (inputs that once crashed it) is replayed; each must run clean;
#   2. the target runs FUZZ_SECONDS seconds (default 20) on a copy of fuzz/corpus/<target>/, so the
#      committed corpus stays as it is.
# FUZZ_JOBS targets run at a time (default: the number of processors); each report is printed whole.
# A crash fails the script; the input is kept in build-fuzz/artifacts/. Once the fault is fixed,
# copy that input into fuzz/regressions/<target>/ and commit it: it is replayed on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
# FUZZ_BUILD_DIR: the build folder (default build-fuzz).
build="${FUZZ_BUILD_DIR:-build-fuzz}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths relative to the checkout, so that clones in other folders share the cache.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A clang folder configured with the fuzz targets already (the sanitizer build scripts/test.sh makes
# under CI) is used as it is; any other is configured for fuzzing alone.
if ! grep -qx 'DDC_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDDC_FUZZ=ON -DDDC_TESTS=OFF "${launcher[@]}" >/dev/null
fi
mapfile -t targets < <(sed -n 's/^ddc_fuzz_target(\([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
((${#targets[@]})) || { echo "fuzz.sh: no fuzz targets found in fuzz/CMakeLists.txt" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]}"

artifacts="$build/artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One target: its regressions replayed, then fuzzed. What it has to say goes to $work/<target>.report;
# a failure leaves $work/<target>.failed naming it.
fuzz_one() {
  local t=$1
  local exe="$build/fuzz/$t" regressions="fuzz/regressions/$t" corpus="$work/corpus-$t"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $t: replaying $regressions"
    if ! "$exe" -runs=0 "$regressions"/* >"$work/$t.replay.log" 2>&1; then
      tail -n 40 "$work/$t.replay.log"
      echo "$t (regression)" >"$work/$t.failed"
      return 0
    fi
  fi
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$t" ] && cp -R "fuzz/corpus/$t/." "$corpus/"
  echo "== $t: ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -artifact_prefix="$artifacts/$t-" -print_final_stats=1 \
       "$corpus" >"$work/$t.log" 2>&1; then
    tail -n 60 "$work/$t.log"
    echo "fuzz.sh: $t crashed; the input is in $artifacts/ (commit it to $regressions/ with the fix)"
    echo "$t" >"$work/$t.failed"
    return 0
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$work/$t.log" | tail -n 2 || true
}

# FUZZ_JOBS targets at a time (default: one per processor), each for its full FUZZ_SECONDS; the
# reports are printed in the targets' order once all have run.
parallel="${FUZZ_JOBS:-$(nproc)}"
running=0
for t in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$t" >"$work/$t.report" 2>&1 &
  running=$((running + 1))
done
wait
failed=()
for t in "${targets[@]}"; do
  cat "$work/$t.report"
  [ -f "$work/$t.failed" ] && failed+=("$(cat "$work/$t.failed")")
done
if ((${#failed[@]})); then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds}s each, $parallel at a time, without a finding"
