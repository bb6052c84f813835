#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on), replays the kept crash inputs of each target,
# then fuzzes each target for the given number of seconds (default 60).
# Exits non-zero when a replay or a fuzzing run finds anything; the input that
# did it is left under build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [seconds] [target...]
source "$(dirname "$0")/common.sh"

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_result_parser fuzz_settings_file fuzz_text fuzz_reader_frames)

quarn_install clang libclang-rt-14-dev

build="$QUARN_ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$QUARN_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

# Findings must stop the target at once; leaks count too.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$QUARN_ROOT/scripts/lsan.supp:print_suppressions=0"

failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  findings="$build/findings/$target"
  corpus="$build/corpus/$target"
  mkdir -p "$findings" "$corpus"
  # City names are short, and every character costs the text target a
  # converter look-up per function, so it gets shorter inputs.
  max_len=4096
  [ "$target" = fuzz_text ] && max_len=512
  dict=()
  [ -f "$QUARN_ROOT/fuzz/$target.dict" ] && dict=(-dict="$QUARN_ROOT/fuzz/$target.dict")

  echo "== $target: replaying the kept inputs"
  kept=("$QUARN_ROOT/fuzz/regressions/$target"/* "$QUARN_ROOT/fuzz/corpus/$target"/*)
  existing=()
  for f in "${kept[@]}"; do [ -f "$f" ] && existing+=("$f"); done
  if [ ${#existing[@]} -gt 0 ] && ! "$binary" -artifact_prefix="$findings/" "${existing[@]}" >"$findings/replay.log" 2>&1; then
    tail -n 40 "$findings/replay.log"
    failed+=("$target (replay)")
    continue
  fi

  echo "== $target: fuzzing for ${seconds}s"
  # The working corpus lives in the build tree; the seeds in the repository
  # stay as they are.
  if ! "$binary" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$QUARN_ROOT/fuzz/corpus/$target" \
      >"$findings/fuzz.log" 2>&1; then
    tail -n 60 "$findings/fuzz.log"
    failed+=("$target")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$findings/fuzz.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]} (inputs under $build/findings/)" >&2
  exit 1
fi
echo "No findings."
