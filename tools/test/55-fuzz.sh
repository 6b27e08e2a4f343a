#!/usr/bin/env bash
# Coverage-guided fuzzing (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer, clang 14) of
# every target of tests/fuzz for a bounded time: TAVELO_FUZZ_SECONDS (default 420) of wall time
# for all targets together, TAVELO_FUZZ_JOBS (default 3) at a time. Each input must finish within
# 10 s (a hang is a finding). Fails on any finding; the reproducing inputs are left in
# build/fuzz/findings/<target>/ (keep one in tests/fuzz/regressions/<target>/ with the mend).
set -uo pipefail
cd "$(dirname "$0")/../.."
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTAVELO_FUZZ=ON -DTAVELO_BUILD_HOST=OFF >/dev/null || exit 1
cmake --build "$build" --parallel "${TAVELO_JOBS:-4}" --target fuzz_targets || exit 1
bash tools/fuzz/make-seed-corpora.sh "$build/seeds" build/fixtures || exit 1

mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -name '*_fuzz' -type f -printf '%f\n' | sed 's/_fuzz$//' | sort)
jobs="${TAVELO_FUZZ_JOBS:-3}"
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
seconds=$((${TAVELO_FUZZ_SECONDS:-420} / rounds))
echo "[fuzz] ${#targets[@]} targets, $jobs at a time, ${seconds} s each"

run_target() {  # run_target NAME: libFuzzer's exit code; its log in $build/logs/NAME.log
  local name="$1"
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
  # The working corpus grows across runs of this build folder; the seeds are read, never written.
  UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name/" \
    "$build/corpus/$name" "$build/seeds/$name" >"$build/logs/$name.log" 2>&1
}

declare -A status=()
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
  declare -A pids=()
  for name in "${targets[@]:i:jobs}"; do
    run_target "$name" &
    pids[$name]=$!
  done
  for name in "${!pids[@]}"; do
    wait "${pids[$name]}"
    status[$name]=$?
  done
  unset pids
done

passed=0
failed=0
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  runs=$(awk '/stat::number_of_executed_units/{print $2}' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if ((status[$name] == 0)); then
    passed=$((passed + 1))
    printf '[fuzz] %-16s ok      %10s runs  cov %s\n' "$name" "${runs:-?}" "${cov:-?}"
  else
    failed=$((failed + 1))
    printf '[fuzz] %-16s FINDING (exit %s), input: %s\n' "$name" "${status[$name]}" \
      "$(ls -t "$build/findings/$name" | head -1)"
    grep -E 'ERROR: |runtime error|invariant broken|SUMMARY' "$log" | head -5
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
