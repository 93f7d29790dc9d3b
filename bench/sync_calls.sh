#!/usr/bin/env bash
# The syncs of a take: strace -c -f of a take of FILES files (default 64) for
# SECONDS (default 60) from the engine alone, fed in real time
# (veltra_sync_bench), and the sync calls a second and the time spent in
# them. Given a second build folder (an older version of the program, built
# with the same bench), runs both side by side on the same folder.
#
#   cmake --build build --target veltra_sync_bench
#   bench/sync_calls.sh BUILD_DIR [BEFORE_BUILD_DIR] [FOLDER]
#
# FOLDER (default: a new folder under /var/tmp) is where the take is written:
# put it on the disk to measure.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
after=${1:?usage: sync_calls.sh BUILD_DIR [BEFORE_BUILD_DIR] [FOLDER]}
before=${2:-}
folder=${3:-$(mktemp -d /var/tmp/veltra-sync.XXXXXX)}
files=${FILES:-64}
seconds=${SECONDS_OF_TAKE:-60}
syncs=fsync,fdatasync,syncfs,sync_file_range,sync
if [ -n "$before" ]; then bench_find_builds "$before" "$after" || exit 2; else bench_find_builds "$after" || exit 2; fi

# run NAME BUILD: the take under strace -c, the engine's process through
# bench/measured.py (its write_bytes)
run() {
  local name=$1 build=$2 out cost line
  out=$(mktemp); cost=$(mktemp)
  line=$(strace -c -f -e trace=$syncs -o "$out" /usr/bin/python3 "$here/measured.py" "$cost" --          "$build/bench/veltra_sync_bench" "$folder/take" --files "$files" --seconds "$seconds" | grep '^RESULT')
  # strace -c: "% time  seconds  usecs/call  calls  errors syscall"
  awk -v name="$name" -v secs="$seconds" '
    $NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|sync)$/ && $1 ~ /^[0-9.]+$/ {
      calls += $4; time += $2; detail = detail sprintf(" %s=%d", $NF, $4)
    }
    END { printf "%-7s sync calls: %6d (%.1f a second)  time in them: %.3f s (%.1f ms a second) [%s ]\n",
                 name, calls, calls / secs, time, time * 1000 / secs, detail }' "$out"
  local calls bytes written
  calls=$(awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|sync)$/ && $1 ~ /^[0-9.]+$/ { c += $4 } END { print c + 0 }' "$out")
  bytes=$(sed -n 's/.* bytes=\([0-9]*\).*/\1/p' <<<"$line")
  written=$(awk '$1 == "write_bytes" { print $2 }' "$cost")
  bench_row "$name: sync calls a second" "$(awk -v c="$calls" -v s="$seconds" 'BEGIN { printf "%.1f", c / s }')"
  bench_row "$name: CPU s of the take's process" "$(awk '$1 == "cpu_s" { print $2 }' "$cost")"
  bench_row "$name: written to the disk / audio bytes" "$(awk -v w="$written" -v b="$bytes" 'BEGIN { printf "%.3f", (b > 0 ? w / b : 0) }')" "<=" 1.05
  rm -f "$out" "$cost"
}

echo "A take of $files files, ${seconds} s, 24 bit at 48 kHz, in $folder"
[ -n "$before" ] && run "before (${bench_labels[$(cd "$before" && pwd)]})" "$before"
run "after (${bench_labels[$(cd "$after" && pwd)]})" "$after"
bench_table "The engine alone, $files files for $seconds s in $folder: its syncs and what reached the disk (write_bytes of /proc/PID/io over the audio's bytes)"
