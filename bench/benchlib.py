"""bench/lib.sh for the benchmarks written in Python:

    import benchlib
    build, build_type, app = benchlib.find_build(sys.argv[1] if len(sys.argv) > 1 else "")
    table = benchlib.Table()
    table.row("a board idle in the group, % of a core", "0.35", "<=", 0.4)
    table.show("Title")

find_build asks lib.sh's bench_find_build (a Release or RelWithDebInfo
build: the folder given, else the first of build-release, build-bench and
build) and exits with status 2 when there is none; Table prints its rows
through lib.sh's bench_table, so that every benchmark's table looks alike.
"""
import os
import subprocess
import sys

LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib.sh")


def find_build(given=""):
    script = 'source "$1" && bench_find_build "$2" >&2 && printf "%s\\n%s\\n%s\\n" "$BENCH_BUILD" "$BENCH_BUILD_TYPE" "$BENCH_APP"'
    done = subprocess.run(["bash", "-c", script, "_", LIB, given], stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(2)
    build, build_type, app = done.stdout.splitlines()[:3]
    return build, build_type, app


class Table:
    def __init__(self):
        self.rows = []

    def row(self, measure, value, op="", goal=""):
        self.rows.append("\t".join(str(x) for x in (measure, value, op, goal)))

    def show(self, title):
        script = 'source "$1"; shift; title=$1; shift; bench_rows=("$@"); bench_table "$title"'
        sys.stdout.flush()
        subprocess.run(["bash", "-c", script, "_", LIB, title] + self.rows)
        self.rows = []
