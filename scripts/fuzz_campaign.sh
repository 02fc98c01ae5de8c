#!/usr/bin/env bash
# A standing fuzz campaign outside CI (CI keeps its short run, scripts/fuzz.sh): runs fuzz
# targets for a given time each (or until a given number of executions), grows a corpus of its
# own that outlives the build and minimises it after each run, keeps whatever a target found,
# and reports executions, exec/s, coverage and findings per target in a table.
#
# Usage: scripts/fuzz_campaign.sh [options] [TARGET[=SECONDS[:JOBS]]...]
#   TARGET            a name from fuzz/CMakeLists.txt's list (every fuzz_* executable there);
#                     none: all of them. TARGET=SECONDS gives that one its own time,
#                     TARGET=SECONDS:JOBS its own time and number of jobs.
#   --time S          seconds per target (default 3600)
#   --runs N          stop a target after N executions (all its jobs together), if that comes
#                     before its time
#   --jobs N          fuzzing processes per target (default 1), sharing its corpus: each takes
#                     up what the others found, so a target's processor time adds up across them
#   --parallel N      targets run at once (default 1; each with its jobs); pin the whole script
#                     with taskset
#   --corpus DIR      the campaign's corpora, one folder per target
#                     (default ${XDG_CACHE_HOME:-~/.cache}/lunvex/fuzz-corpus)
#   --merge-back KIB  afterwards, add to fuzz/corpus/TARGET the inputs of the campaign's corpus
#                     that reach coverage the committed seeds do not, as long as the target's
#                     committed corpus stays within KIB kibibytes; a target over it is left as
#                     it was, and said so
#   --build DIR       the clang build with LUNVEX_FUZZ=ON (default build-fuzz; configured and
#                     built here, with -j 2)
#   --results DIR     logs, findings and report.tsv (default BUILD/fuzz-campaign/UTC-time)
# Stopping a fuzzing process (kill -TERM PID) ends its job early, with its statistics; the
# target is then minimised and reported like one that ran its time.
# Exit status 0 when no target found anything, 1 otherwise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=3600
runs=0
parallel=1
jobs=1
corpus=${XDG_CACHE_HOME:-$HOME/.cache}/lunvex/fuzz-corpus
merge_kib=0
build=$top/build-fuzz
results=
wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    --time) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --merge-back) merge_kib=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz_campaign: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) wanted+=("$1"); shift ;;
  esac
done
for number in "$seconds" "$runs" "$parallel" "$jobs" "$merge_kib"; do
  [[ $number =~ ^[0-9]+$ ]] || { echo "fuzz_campaign: $number is not a whole number" >&2; exit 2; }
done
[ "$parallel" -ge 1 ] || { echo "fuzz_campaign: --parallel must be at least 1" >&2; exit 2; }
[ "$jobs" -ge 1 ] || { echo "fuzz_campaign: --jobs must be at least 1" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUNVEX_WERROR=ON -DLUNVEX_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j 2 >/dev/null
mapfile -t known <"$build/fuzz/targets.txt"
[ ${#wanted[@]} -gt 0 ] || wanted=("${known[@]}")
for request in "${wanted[@]}"; do
  name=${request%%=*}
  printf '%s\n' "${known[@]}" | grep -qx -- "$name" ||
    { echo "fuzz_campaign: no fuzz target $name; there are: ${known[*]}" >&2; exit 2; }
  if [[ $request == *=* && ! ${request#*=} =~ ^[0-9]+(:[1-9][0-9]*)?$ ]]; then
    echo "fuzz_campaign: $request: after = comes a whole number of seconds, then" \
      "optionally : and a number of jobs" >&2
    exit 2
  fi
done
results=${results:-$build/fuzz-campaign/$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$results/findings" "$corpus"
results=$(cd "$results" && pwd)

# One fuzzing process of a target: its log, and the processor seconds it took (user and
# system) in LOG.cpu. Its exit status is the fuzzer's.
campaign_job() {
  local log=$1 code=0
  shift
  local TIMEFORMAT='%U %S'
  { time "$@" >"$log" 2>&1 || code=$?; } 2>"$log.cpu"
  return "$code"
}

# One target's run (its jobs on one corpus), its minimisation and its row of the report (written
# to a file of its own, as several run at once).
campaign_target() {
  local name=$1 time=$2 jobs=$3 seeds=$top/fuzz/corpus/$1 work=$corpus/$1
  local log=$results/$name.log
  local options=(-max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$results/findings/$name-")
  # The executions asked for are shared out among the jobs.
  [ "$runs" -gt 0 ] && options+=(-runs="$(((runs + jobs - 1) / jobs))")
  [ -f "$top/fuzz/$name.dict" ] && options+=(-dict="$top/fuzz/$name.dict")
  local dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  mkdir -p "$work"
  local began=$SECONDS code=0 job pids=()
  for ((job = 1; job <= jobs; job++)); do
    campaign_job "$results/$name.job$job.log" "$build/fuzz/fuzz_$name" "${options[@]}" \
      "${dirs[@]}" &
    pids+=($!)
  done
  local status
  for job in "${pids[@]}"; do
    status=0
    wait "$job" || status=$?
    # libFuzzer ends with 72 when it is stopped (SIGINT or SIGTERM), after its statistics: a
    # campaign stopped early, not a finding.
    if [ "$status" -eq 72 ]; then
      echo "fuzz_campaign: a job of $name was stopped before its time" >&2
    elif [ "$status" -ne 0 ]; then
      code=$status
    fi
  done
  local spent=$((SECONDS - began))
  # Minimised: the fewest inputs (the smallest first) that reach all the coverage of the
  # campaign's corpus and the committed seeds together.
  local fresh=$corpus/.$name.min
  rm -rf "$fresh" && mkdir -p "$fresh"
  if "$build/fuzz/fuzz_$name" -merge=1 -rss_limit_mb=2048 "$fresh" "${dirs[@]}" \
    >"$log.merge" 2>&1; then
    rm -rf "$work" && mv "$fresh" "$work"
  else
    echo "fuzz_campaign: minimising $name failed; its corpus is kept as it was" >>"$log"
    rm -rf "$fresh"
  fi
  # Executions, rates, processor time and findings add up over the jobs; coverage and features
  # are the most any job counted (they all grew one corpus).
  local jobs_logs=("$results/$name".job*.log)
  local executions rate cpu coverage features findings files kib
  executions=$(awk '/stat::number_of_executed_units/ {n += $2} END {print n}' "${jobs_logs[@]}")
  rate=$(awk '/stat::average_exec_per_sec/ {n += $2} END {print n}' "${jobs_logs[@]}")
  cpu=$(cat "$results/$name".job*.log.cpu | awk '{n += $1 + $2} END {printf "%d", n}')
  coverage=$(grep -ohE 'cov: [0-9]+' "${jobs_logs[@]}" | cut -d' ' -f2 | sort -n | tail -1 || true)
  features=$(grep -ohE 'ft: [0-9]+' "${jobs_logs[@]}" | cut -d' ' -f2 | sort -n | tail -1 || true)
  findings=$(cat "${jobs_logs[@]}" | grep -c 'Test unit written to' || true)
  [ "$code" -ne 0 ] && [ "$findings" -eq 0 ] && findings="exit $code"
  files=$(find "$work" -type f | wc -l)
  kib=$(du -sk --apparent-size "$work" | cut -f1)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$jobs" "$spent" "$cpu" \
    "${executions:-?}" "${rate:-?}" "${coverage:-?}" "${features:-?}" "$files" "$kib" \
    "$findings" >"$results/$name.row"
}

running=0
for request in "${wanted[@]}"; do
  name=${request%%=*}
  time=$seconds
  [[ $request == *=* ]] && time=${request#*=}
  target_jobs=$jobs
  [[ $time == *:* ]] && target_jobs=${time#*:} && time=${time%%:*}
  limit=
  [ "$runs" -gt 0 ] && limit=" or $runs executions"
  echo "fuzz_campaign: $name for $time s$limit, $target_jobs job(s)" >&2
  campaign_target "$name" "$time" "$target_jobs" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

report=$results/report.tsv
printf '%s\t' target jobs seconds 'CPU s' executions exec/s coverage features 'corpus files' \
  'corpus KiB' >"$report"
printf 'findings\n' >>"$report"
for request in "${wanted[@]}"; do
  row=$results/${request%%=*}.row
  if [ -f "$row" ]; then
    cat "$row"
  else
    printf '%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\tdid not run\n' "${request%%=*}"
  fi
done >>"$report"
column -t -s $'\t' "$report"
found=$(awk -F'\t' 'NR > 1 && $11 != "0" {n++} END {print n + 0}' "$report")
echo "fuzz_campaign: corpora in $corpus; logs, findings and report.tsv in $results"
[ "$found" -eq 0 ] ||
  echo "fuzz_campaign: findings on $found target(s); inputs in $results/findings"

if [ "$merge_kib" -gt 0 ]; then
  for request in "${wanted[@]}"; do
    name=${request%%=*}
    seeds=$top/fuzz/corpus/$name
    [ -d "$corpus/$name" ] || continue
    trial=$corpus/.$name.merge
    rm -rf "$trial" && mkdir -p "$trial"
    [ -d "$seeds" ] && cp -rp "$seeds"/. "$trial"/
    "$build/fuzz/fuzz_$name" -merge=1 -rss_limit_mb=2048 "$trial" "$corpus/$name" \
      >"$results/$name.merge-back.log" 2>&1
    kib=$(du -sk --apparent-size "$trial" | cut -f1)
    if [ "$kib" -gt "$merge_kib" ]; then
      echo "fuzz_campaign: $name: the merged corpus would take $kib KiB (more than" \
        "$merge_kib); fuzz/corpus/$name left as it was"
    else
      added=$(($(find "$trial" -type f | wc -l) - $(find "$seeds" -type f 2>/dev/null | wc -l)))
      mkdir -p "$seeds" && cp -p "$trial"/* "$seeds"/
      echo "fuzz_campaign: $name: $added inputs added to fuzz/corpus/$name ($kib KiB)"
    fi
    rm -rf "$trial"
  done
fi
[ "$found" -eq 0 ]
