#!/bin/sh
# Runs the whole test suite several times in a row on two processor cores that a CPU
# burner of this script's own keeps busy, and lists every test that failed at least once.
#
#   tests/stress.sh [BUILD_DIR [CTEST_ARGUMENTS...]]   (default: build/ beside this folder;
#                   further arguments go to ctest, for example -R to run only some tests)
#
# Environment: STRESS_ROUNDS (default 3), STRESS_CPUS (a comma-separated list of core
# numbers, default 0,1), STRESS_JOBS (parallel tests, default: the number of those cores).
# Exit status 0 when every test passed every round, 1 when any failed, 2 on bad usage.
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" 2>/dev/null && pwd) || { echo "stress: no build directory: ${1:-$here/build}" >&2; exit 2; }
[ $# -gt 0 ] && shift
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress: $build holds no tests (configure and build it first)" >&2; exit 2; }
rounds=${STRESS_ROUNDS:-3}
cpus=${STRESS_CPUS:-0,1}
jobs=${STRESS_JOBS:-$(taskset -c "$cpus" nproc)} || { echo "stress: cannot pin to cores $cpus" >&2; exit 2; }

# Each round's ctest output is kept here.
work=$build/Testing/stress
rm -rf "$work" && mkdir -p "$work" || exit 2
burners=""
stop_burners() {
    for pid in $burners; do
        kill "$pid" 2>/dev/null
    done
    burners=""
}
trap stop_burners EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# One burner per core. Each also ends by itself once this script is gone, even if the
# script is killed without a chance to run its trap.
parent=$$
for cpu in $(echo "$cpus" | tr ',' ' '); do
    taskset -c "$cpu" sh -c "while kill -0 $parent 2>/dev/null; do :; done" &
    burners="$burners $!"
done

echo "stress: $rounds rounds of ctest -j $jobs in $build, pinned to cores $cpus, each kept busy"
round=1
while [ "$round" -le "$rounds" ]; do
    started=$(date +%s)
    taskset -c "$cpus" ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" >"$work/round$round.log" 2>&1
    status=$?
    summary=$(grep -E '^[0-9]+% tests passed' "$work/round$round.log" | tail -n 1)
    echo "round $round: ${summary:-no summary (ctest exit status $status)} in $(($(date +%s) - started)) s"
    failed_list="$build/Testing/Temporary/LastTestsFailed.log"
    if [ "$status" -ne 0 ] && [ -f "$failed_list" ]; then
        sed 's/^[0-9]*://' "$failed_list" >>"$work/failed"
        sed 's/^[0-9]*:/  failed: /' "$failed_list"
    elif [ "$status" -ne 0 ]; then
        echo "round $round: ctest failed without a list of failed tests" | tee -a "$work/failed"
        tail -n 20 "$work/round$round.log"
    fi
    round=$((round + 1))
done

if [ -s "$work/failed" ]; then
    echo "stress: tests that failed at least once (rounds failed of $rounds; output in $work):"
    sort "$work/failed" | uniq -c | sort -rn | sed 's/^ *\([0-9]*\) \(.*\)/  \2 (\1)/'
    exit 1
fi
echo "stress: every test passed in all $rounds rounds"
exit 0
