#!/usr/bin/env bash
# Configures a build tree with Ninja: scripts/configure.sh DIR [cmake args...]
# A tree made earlier with another generator is made again from scratch (CMake
# cannot switch a tree's generator); ccache keeps that rebuild cheap.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: scripts/configure.sh DIR [cmake args...]}
shift
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
fi
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
