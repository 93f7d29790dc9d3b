# Shared by the benchmark scripts: source it from bash.
#
#   bench_find_build [DIR]     the build folder to measure: DIR, or else the first
#                              of build-release, build-bench and build with a
#                              Release build (then one with RelWithDebInfo).
#                              Sets BENCH_BUILD (absolute), BENCH_BUILD_TYPE and
#                              BENCH_APP (the program), and prints which one.
#   bench_find_builds [DIR...]  several build folders measured side by side (each
#                              must be Release or RelWithDebInfo; none given:
#                              the one bench_find_build finds). Sets the array
#                              bench_builds (absolute), and per folder
#                              bench_labels[DIR] (A, B, ...), bench_types[DIR]
#                              and bench_apps[DIR] (the program)
#   bench_print_builds         one line per folder: its label, path and type
#   bench_find_music_client [DIR...]   exports VELTRA_TEST_SIGNAL_BIN: the test
#                              client of the first of DIR..., build-bench and
#                              build that can play moving levels (--music),
#                              unless it is set already
#   bench_build_type DIR       prints DIR's build type (Release or RelWithDebInfo);
#                              fails for any other (a Debug build says nothing
#                              about speed)
#   bench_wait_for_other_copy  waits while another copy of the program holds its
#                              single-instance lock where this one would look
#   bench_row MEASURE VALUE [OP GOAL]   one row of the results table (OP: <= or <)
#   bench_table TITLE          prints the rows so far as one table and forgets them
#
# The table has the columns measure, value, goal and met (yes, no or blank
# when there is no goal), one row per figure, so every benchmark prints its
# ratios the same way and a reader finds them at the end of its output.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_build_type()
{
    local dir=$1 type
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null)
    case "$type" in
        Release|RelWithDebInfo) echo "$type" ;;
        *) return 1 ;;
    esac
}

bench_find_build()
{
    local given=${1:-} dir type candidates=()

    if [ -n "$given" ]; then
        candidates=("$given")
    else
        candidates=("$bench_root/build-release" "$bench_root/build-bench" "$bench_root/build")
    fi

    BENCH_BUILD=""
    for want in Release RelWithDebInfo; do
        for dir in "${candidates[@]}"; do
            type=$(bench_build_type "$dir") || continue
            [ "$type" = "$want" ] || continue
            [ -x "$dir/VeltraRecorder_artefacts/$type/VeltraRecorder" ] || continue
            BENCH_BUILD=$(cd "$dir" && pwd)
            BENCH_BUILD_TYPE=$type
            break 2
        done
    done

    if [ -z "$BENCH_BUILD" ]; then
        echo "no Release or RelWithDebInfo build of the program in ${candidates[*]}" >&2
        echo "(scripts/configure.sh build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release)" >&2
        return 1
    fi

    BENCH_APP=$BENCH_BUILD/VeltraRecorder_artefacts/$BENCH_BUILD_TYPE/VeltraRecorder
    echo "build: $BENCH_BUILD ($BENCH_BUILD_TYPE)"
}

bench_app_of()
{
    local dir=$1 type
    type=$(bench_build_type "$dir") || return 1
    [ -x "$dir/VeltraRecorder_artefacts/$type/VeltraRecorder" ] || return 1
    echo "$dir/VeltraRecorder_artefacts/$type/VeltraRecorder"
}

declare -a bench_builds=()
declare -A bench_labels=() bench_types=() bench_apps=()

bench_find_builds()
{
    local dir labels=(A B C D E F G H) i=0
    bench_builds=()
    if [ $# -eq 0 ]; then
        bench_find_build >/dev/null || return 1
        set -- "$BENCH_BUILD"
    fi
    for dir in "$@"; do
        if ! bench_build_type "$dir" >/dev/null || ! bench_app_of "$dir" >/dev/null; then
            echo "$dir: not a Release or RelWithDebInfo build of the program" >&2
            return 1
        fi
        dir=$(cd "$dir" && pwd)
        bench_builds+=("$dir")
        bench_labels[$dir]=${labels[i++]}
        bench_types[$dir]=$(bench_build_type "$dir")
        bench_apps[$dir]=$(bench_app_of "$dir")
    done
    bench_print_builds
}

bench_print_builds()
{
    local dir
    for dir in "${bench_builds[@]}"; do
        echo "build ${bench_labels[$dir]}: $dir (${bench_types[$dir]})"
    done
}

bench_find_music_client()
{
    local dir bin
    [ -n "${VELTRA_TEST_SIGNAL_BIN:-}" ] && return 0
    for dir in "$@" "$bench_root/build-bench" "$bench_root/build"; do
        bin=$dir/tests/signal/veltra-test-signal
        if [ -x "$bin" ] && "$bin" --help 2>&1 | grep -q -- --music; then
            export VELTRA_TEST_SIGNAL_BIN=$bin
            return 0
        fi
    done
    echo "no veltra-test-signal that knows --music; build the target veltra-test-signal" >&2
    return 1
}

bench_wait_for_other_copy()
{
    local i
    for ((i = 0; i < 600; ++i)); do
        /usr/bin/python3 - <<'EOF' && return 0
import fcntl, os, sys
folder = "/var/tmp" if os.path.isdir("/var/tmp") else "/tmp"
path = os.path.join(folder, "juceAppLock_Veltra Recorder")
if not os.path.exists(path):
    sys.exit(0)
with open(path, "a") as f:
    try:
        fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit(1)
EOF
        [ "$i" -eq 0 ] && echo "waiting while another copy of the program runs here" >&2
        sleep 1
    done
    echo "another copy of the program has run here for 10 minutes" >&2
    return 1
}

bench_rows=()

bench_row()
{
    local IFS=$'\t'
    bench_rows+=("$*")
}

bench_table()
{
    local title=$1
    echo
    echo "$title"
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), CPUs allowed: $(nproc)"
    printf '%s\n' "${bench_rows[@]}" | awk -F'\t' '
        {
            m[NR] = $1; v[NR] = $2; goal[NR] = ""; met[NR] = ""
            if ($3 != "" && $4 != "") {
                goal[NR] = $3 " " $4
                if ($2 !~ /^-?[0-9.]+$/) met[NR] = "?"
                else if ($3 == "<=") met[NR] = ($2 + 0 <= $4 + 0) ? "yes" : "no"
                else if ($3 == "<") met[NR] = ($2 + 0 < $4 + 0) ? "yes" : "no"
            }
            w1 = length(m[NR]) > w1 ? length(m[NR]) : w1
            w2 = length(v[NR]) > w2 ? length(v[NR]) : w2
            w3 = length(goal[NR]) > w3 ? length(goal[NR]) : w3
        }
        END {
            if (w1 < 7) w1 = 7; if (w2 < 5) w2 = 5; if (w3 < 4) w3 = 4
            line = sprintf("| %-" w1 "s | %" w2 "s | %-" w3 "s | %-3s |", "measure", "value", "goal", "met")
            print line
            gsub(/[^|]/, "-", line)
            print line
            for (i = 1; i <= NR; ++i)
                printf "| %-" w1 "s | %" w2 "s | %-" w3 "s | %-3s |\n", m[i], v[i], goal[i], met[i]
        }'
    bench_rows=()
}
