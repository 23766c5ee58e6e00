#!/usr/bin/env bash
# Builds the tests under the sanitizers and runs them; exits non-zero on any
# report or failing test.
#
#   tools/sanitize.sh              both parts below
#   tools/sanitize.sh address      AddressSanitizer + UndefinedBehaviorSanitizer:
#                                  everything, the editor tests under Xvfb
#   tools/sanitize.sh thread       ThreadSanitizer: the threaded libraries
#                                  (oversampling, cabinet, tuner) and the
#                                  processor (the core tests)
#
# Each part has a build tree of its own (build-asan, build-tsan; line tables
# only, -g1, to keep them small). Reports go to files (one per process, child
# processes such as the renderer and the hosts' plug-ins included) and are
# printed at the end: a report fails the run even where the test that caused it
# passed. A launcher such as ccache is taken from CMAKE_CXX_COMPILER_LAUNCHER
# in the environment.
#
# Environment: JOBS (build jobs, default 4), TEST_JOBS (parallel tests, default
# the number of cores), ASAN_BUILD_DIR, TSAN_BUILD_DIR.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${JOBS:-4}"
test_jobs="${TEST_JOBS:-$(nproc)}"
asan_dir="${ASAN_BUILD_DIR:-build-asan}"
tsan_dir="${TSAN_BUILD_DIR:-build-tsan}"
part="${1:-all}"

case "$part" in
  all|address|thread) ;;
  -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
  *) echo "sanitize: unknown part '$part' (use address, thread or nothing)" >&2; exit 2 ;;
esac

step() { printf '\n== %s\n' "$*"; }
seconds() { echo $(( $(date +%s) - $1 )); }

# The reports of a part, printed; non-zero when there is any.
check_reports() {
  local folder="$1" name="$2"
  local reports
  reports=$(find "$folder" -type f -size +0 2>/dev/null | sort)
  if [ -n "$reports" ]; then
    echo "$name: $(echo "$reports" | wc -l) report file(s):"
    for r in $reports; do
      echo "---- $r"
      head -n 60 "$r"
    done
    return 1
  fi
  echo "$name: no reports"
}

configure() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g1 -DCMAKE_C_FLAGS=-g1 \
    -DTARNWICK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
}

with_display() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "$@"
  else
    "$@"
  fi
}

status=0

if [ "$part" = all ] || [ "$part" = address ]; then
  step "AddressSanitizer + UndefinedBehaviorSanitizer in $asan_dir"
  start=$(date +%s)
  configure "$asan_dir" -DTARNWICK_SANITIZE=ON
  cmake --build "$asan_dir" -j "$jobs"
  echo "build took $(seconds "$start") s"

  reports="$here/$asan_dir/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  start=$(date +%s)
  # Leaks are checked at exit of every test process; a report stops it.
  export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1"
  export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$here/tools/sanitize-suppressions.txt"
  # print_suppressions=0: the statistics of suppressed leaks are not reports.
  export LSAN_OPTIONS="suppressions=$here/tools/leak-suppressions.txt:print_suppressions=0"
  if ! with_display ctest --test-dir "$asan_dir" --output-on-failure -j "$test_jobs"; then
    status=1
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
  echo "tests took $(seconds "$start") s"
  check_reports "$reports" "AddressSanitizer/UndefinedBehaviorSanitizer" || status=1
fi

if [ "$part" = all ] || [ "$part" = thread ]; then
  step "ThreadSanitizer in $tsan_dir"
  start=$(date +%s)
  configure "$tsan_dir" -DTARNWICK_SANITIZE_THREAD=ON
  # The threaded libraries' tests and the processor's (core_*).
  targets=$(cmake --build "$tsan_dir" --target help | sed -n 's/^\.\.\. \(\(oversampling\|cabinet\|tuner\|core\)_[A-Za-z0-9]*Test\)$/\1/p')
  # shellcheck disable=SC2086
  cmake --build "$tsan_dir" -j "$jobs" --target $targets
  echo "build took $(seconds "$start") s"

  reports="$here/$tsan_dir/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  start=$(date +%s)
  export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1"
  failed=0
  for t in $targets; do echo "$tsan_dir/tests/$t"; done |
    xargs -P "$test_jobs" -I{} sh -c '"$1" --gtest_brief=1 >"$1.log" 2>&1 || { echo "FAILED: $1 (log: $1.log)"; exit 1; }' _ {} ||
    failed=1
  unset TSAN_OPTIONS
  [ "$failed" = 0 ] || status=1
  echo "tests took $(seconds "$start") s"
  check_reports "$reports" "ThreadSanitizer" || status=1
fi

exit "$status"
