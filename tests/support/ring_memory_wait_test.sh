#!/usr/bin/env bash
# ring_memory_wait.sh against ctest's resource variables: which tests wait, for how much (the
# rings of every "rings" group summed, other groups not), and that the test then runs as it
# would have, its exit status passed on.
set -euo pipefail
wait_script=$(dirname "$0")/ring_memory_wait.sh
failures=0

# case: name | environment | the command's status | a line the wrapper must print ("" = none)
cases=(
  "no claim|CTEST_RESOURCE_GROUP_COUNT=0|0|"
  "no resource file|LUNVEX_RING_GIB_TIMES_10=100000|3|"
  "rings that fit|CTEST_RESOURCE_GROUP_COUNT=1 CTEST_RESOURCE_GROUP_0=rings CTEST_RESOURCE_GROUP_0_RINGS=id:0,slots:2 LUNVEX_RING_GIB_TIMES_10=1|0|"
  "rings that never fit|CTEST_RESOURCE_GROUP_COUNT=2 CTEST_RESOURCE_GROUP_0=lock CTEST_RESOURCE_GROUP_0_LOCK=id:0,slots:5 CTEST_RESOURCE_GROUP_1=rings CTEST_RESOURCE_GROUP_1_RINGS=id:0,slots:3 LUNVEX_RING_GIB_TIMES_10=100000 LUNVEX_RING_WAIT_SECONDS=0|4|still .* GiB free of the 30000.0 GiB for 3 frame ring\(s\); starting the test anyway"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name environment status note <<<"$entry"
  set +e
  # shellcheck disable=SC2086  # the environment is a list of assignments
  output=$(env -u CTEST_RESOURCE_GROUP_COUNT $environment "$wait_script" \
    sh -c "echo the test ran; exit $status" 2>&1)
  got=$?
  set -e
  problem=""
  [ "$got" -eq "$status" ] || problem="exit status $got, not $status"
  grep -qx "the test ran" <<<"$output" || problem="the test did not run"
  if [ -n "$note" ]; then
    grep -Eq "$note" <<<"$output" || problem="no line matching: $note"
  elif grep -q ring_memory_wait <<<"$output"; then
    problem="it waited"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem; output:"$'\n'"$output"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "ring_memory_wait: all cases as expected"
exit "$failures"
