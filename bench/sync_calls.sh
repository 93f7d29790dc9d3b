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
after=${1:?usage: sync_calls.sh BUILD_DIR [BEFORE_BUILD_DIR] [FOLDER]}
before=${2:-}
folder=${3:-$(mktemp -d /var/tmp/veltra-sync.XXXXXX)}
files=${FILES:-64}
seconds=${SECONDS_OF_TAKE:-60}
syncs=fsync,fdatasync,syncfs,sync_file_range,sync

run() {
  local name=$1 build=$2 out
  out=$(mktemp)
  strace -c -f -e trace=$syncs -o "$out" "$build/bench/veltra_sync_bench" "$folder/take" --files "$files" --seconds "$seconds" >/dev/null
  # strace -c: "% time  seconds  usecs/call  calls  errors syscall"
  awk -v name="$name" -v secs="$seconds" '
    $NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|sync)$/ && $1 ~ /^[0-9.]+$/ {
      calls += $4; time += $2; detail = detail sprintf(" %s=%d", $NF, $4)
    }
    END { printf "%-7s sync calls: %6d (%.1f a second)  time in them: %.3f s (%.1f ms a second) [%s ]\n",
                 name, calls, calls / secs, time, time * 1000 / secs, detail }' "$out"
  rm -f "$out"
}

echo "A take of $files files, ${seconds} s, 24 bit at 48 kHz, in $folder"
[ -n "$before" ] && run before "$before"
run after "$after"
