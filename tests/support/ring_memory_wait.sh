#!/usr/bin/env bash
# Runs a test once the memory for the frame rings it claimed is free now. ctest hands the
# suite's "rings" resource out by a count sized from the memory free when the run began; other
# work on the machine may have taken that memory since, and a test that connects then would be
# killed for it. So each ring-holding test waits here, bounded, until its rings fit.
# Usage: ring_memory_wait.sh COMMAND [ARGS...]
# What the test claimed comes from ctest (CTEST_RESOURCE_GROUP_*); a test that claimed none, or
# runs without a resource file (plain ctest, gtest's test listing), starts at once.
#   LUNVEX_RING_GIB_TIMES_10  memory each ring needs with what a test holds beside it (22)
#   LUNVEX_RING_WAIT_SECONDS  longest wait before the test starts anyway (600)
set -euo pipefail

claimed_rings() {
  local count=${CTEST_RESOURCE_GROUP_COUNT:-0} i type slots total=0
  for ((i = 0; i < count; i++)); do
    type=CTEST_RESOURCE_GROUP_$i
    [ "${!type:-}" = rings ] || continue
    slots=CTEST_RESOURCE_GROUP_${i}_RINGS  # "id:0,slots:2"
    total=$((total + ${!slots##*slots:}))
  done
  echo "$total"
}

# KiB this process may still take: what the kernel counts as available, or less where its
# memory cgroup (v2 or v1) is nearer its limit, file pages the cgroup can drop counted as room.
cgroup_room_kib() {
  local folder max used drop
  folder=/sys/fs/cgroup$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)
  if [ -r "$folder/memory.max" ]; then
    max=$(cat "$folder/memory.max") used=$(cat "$folder/memory.current")
    drop=$(awk '$1 == "inactive_file" {print $2}' "$folder/memory.stat")
  else
    folder=/sys/fs/cgroup/memory$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
    [ -r "$folder/memory.limit_in_bytes" ] || return 0
    max=$(cat "$folder/memory.limit_in_bytes") used=$(cat "$folder/memory.usage_in_bytes")
    drop=$(awk '$1 == "total_inactive_file" {print $2}' "$folder/memory.stat")
  fi
  # "No limit" reads as "max" (v2) or as the largest page-aligned number (v1).
  [ "$max" != max ] && [ "${#max}" -lt 19 ] || return 0
  echo $(((max - used + ${drop:-0}) / 1024))
}

available_kib() {
  local kib room
  kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  room=$(cgroup_room_kib 2>/dev/null || true)
  [ -z "$room" ] || [ "$room" -ge "$kib" ] || kib=$room
  echo "$kib"
}

gib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1048576}'; }

rings=$(claimed_rings)
[ "$rings" -gt 0 ] || exec "$@"
need_kib=$((rings * ${LUNVEX_RING_GIB_TIMES_10:-22} * 1048576 / 10))
limit=${LUNVEX_RING_WAIT_SECONDS:-600}
start=$SECONDS
next_note=0
while :; do
  free_kib=$(available_kib)
  [ "$free_kib" -lt "$need_kib" ] || break
  waited=$((SECONDS - start))
  if [ "$waited" -ge "$limit" ]; then
    echo "ring_memory_wait: after ${waited} s still $(gib "$free_kib") GiB free of the" \
      "$(gib "$need_kib") GiB for $rings frame ring(s); starting the test anyway" >&2
    exec "$@"
  fi
  if [ "$waited" -ge "$next_note" ]; then
    echo "ring_memory_wait: waiting for $(gib "$need_kib") GiB free for $rings frame ring(s)," \
      "$(gib "$free_kib") GiB free now (other work holds the rest); ${waited} s of at most" \
      "${limit} s" >&2
    next_note=$((waited + 30))
  fi
  sleep 2
done
[ "$next_note" -eq 0 ] || echo "ring_memory_wait: memory free after $((SECONDS - start)) s" >&2
exec "$@"
