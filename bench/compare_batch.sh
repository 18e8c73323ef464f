#!/usr/bin/env bash
# Runs, on the same generated workbook and in the same run, `vorka-batch --dedupe` and two things a user
# could write instead (bench/reference_pipeline.py: openpyxl + phonenumbers; bench/reference_pandas.py:
# pandas + phonenumbers), and prints the wall and processor time and the peak memory of each, the ratio
# of each to vorka-batch, and where vorka-batch spent its time. With
# no size given it compares at 200,000 rows (where the segment table's load weighs most) and at
# 1,000,000 rows, and ends with both ratios.
#
# vorka-batch runs three times, before, between and after the two references, and its median run counts:
# one run of a few seconds moves by a fifth with what else the machine does, and the references take
# minutes, over which the machine's speed drifts too.
#
#   bench/compare_batch.sh [ROWS...]     (default 200000 1000000; build first with scripts/setup)
#
# The workbooks and the segment list they draw their numbers from are kept in build/bench/data, so a
# second run compares at once.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(200000 1000000)
bin=build/bin
data=build/bench/data
store=$bin/Data/hddata.db
if [[ ! -x $bin/vorka-batch || ! -x $bin/segdb || ! -f $store ]]; then
  echo "compare_batch: build/bin lacks vorka-batch, segdb or Data/hddata.db; run scripts/setup" >&2
  exit 1
fi
mkdir -p "$data"
segments=$data/segments.txt
if [[ ! -s $segments || $store -nt $segments ]]; then
  "$bin/segdb" segments "$store" >"$segments.part"
  mv "$segments.part" "$segments"
fi
out=$(mktemp -d /tmp/vorka-compare.XXXXXX)
trap 'rm -rf "$out"' EXIT

# measure NAME COMMAND...: runs it under GNU time; its standard error goes to $out/NAME.err.
measure() {
  local name=$1
  shift
  if ! /usr/bin/time -v -o "$out/$name.time" "$@" >"$out/$name.out" 2>"$out/$name.err"; then
    echo "compare_batch: $name failed:" >&2
    cat "$out/$name.err" >&2
    exit 1
  fi
}
# median_run NAME RUN...: the run whose wall time is the median becomes NAME; all runs' walls are printed.
median_run() {
  local name=$1 run walls=()
  shift
  for run in "$@"; do
    walls+=("$(seconds "$(field "$run" 'Elapsed (wall clock)')") $run")
  done
  run=$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$(((${#walls[@]} + 1) / 2))p" | cut -d' ' -f2)
  printf 'compare_batch: %s wall seconds of its runs: %s (the median run counts)\n' "$name" \
    "$(printf '%s\n' "${walls[@]}" | cut -d' ' -f1 | paste -sd' ')"
  for ext in time out err; do cp "$out/$run.$ext" "$out/$name.$ext"; done
}
field() { grep -F "$2" "$out/$1.time" | awk -F': ' '{print $2}'; }
seconds() { # h:mm:ss or m:ss.ss
  awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }' <<<"$1"
}

# compare ROWS: one workbook, both programs, the table; the ratio line also goes to $out/ratios.
compare() {
  local rows=$1 workbook=$data/batch_$1.xlsx name wall label
  echo "compare_batch: making $workbook (kept for later runs)"
  /usr/bin/python3 bench/make_batch_workbook.py "$rows" "$workbook" --segments "$segments"
  echo "compare_batch: vorka-batch --dedupe, first run"
  measure vorka1 "$bin/vorka-batch" --dedupe --output "$out/vorka.xlsx" "$workbook"
  echo "compare_batch: reference pipeline (this takes a while)"
  measure reference /usr/bin/python3 bench/reference_pipeline.py "$workbook" "$out/reference.xlsx"
  echo "compare_batch: vorka-batch --dedupe, second run"
  measure vorka2 "$bin/vorka-batch" --dedupe --output "$out/vorka.xlsx" "$workbook"
  echo "compare_batch: pandas pipeline (this takes a while too)"
  measure pandas /usr/bin/python3 bench/reference_pandas.py "$workbook" "$out/pandas.xlsx"
  echo "compare_batch: vorka-batch --dedupe, third run"
  measure vorka3 "$bin/vorka-batch" --dedupe --output "$out/vorka.xlsx" "$workbook"
  median_run vorka vorka1 vorka2 vorka3

  printf '\nworkbook: %s, %s rows, %s bytes; %s processors, load average %s\n' "$workbook" "$rows" \
    "$(stat -c %s "$workbook")" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-24s %10s %10s %10s %12s\n' "" "wall s" "user s" "system s" "peak MB"
  for name in vorka reference pandas; do
    wall=$(seconds "$(field $name 'Elapsed (wall clock)')")
    case $name in
    vorka) label="vorka-batch --dedupe" ;;
    reference) label="reference_pipeline.py" ;;
    pandas) label="reference_pandas.py" ;;
    esac
    printf '%-24s %10.2f %10.2f %10.2f %12.0f\n' "$label" "$wall" "$(field $name 'User time')" \
      "$(field $name 'System time')" "$(($(field $name 'Maximum resident set size') / 1024))"
    declare "wall_$name=$wall"
    declare "cpu_$name=$(awk "BEGIN { print $(field $name 'User time') + $(field $name 'System time') }")"
  done
  awk -v rows="$rows" -v w1="$wall_vorka" -v w2="$wall_reference" -v c1="$cpu_vorka" -v c2="$cpu_reference" \
    -v w3="$wall_pandas" -v c3="$cpu_pandas" -v peak="$(($(field vorka 'Maximum resident set size') / 1024))" \
    'BEGIN { printf "%9d rows: openpyxl / vorka-batch %.1fx wall, %.1fx processor time; pandas / vorka-batch %.1fx wall, %.1fx processor time; vorka-batch peak %d MB\n",
                    rows, w2 / w1, c2 / c1, w3 / w1, c3 / c1, peak }' | tee -a "$out/ratios"
  echo
  echo "vorka-batch, step by step (wall seconds of each step; the segment table loads beside the reading):"
  grep -E 'done in|segment table' "$out/vorka.err" | sed 's/^/  /'
  sed 's/^/  /' "$out/vorka.out"
  echo
}

for rows in "${sizes[@]}"; do
  compare "$rows"
done
echo "compare_batch: ratios"
cat "$out/ratios"
