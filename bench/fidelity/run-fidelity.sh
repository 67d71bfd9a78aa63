#!/usr/bin/env bash
# Measures how many pictures of a corpus Lumigrid shows as a reference
# decoder shows them (see measurefidelity.cpp).
#
#   run-fidelity.sh [CORPUS] [-- measure-fidelity options]
#
# CORPUS (default /work/corpus) holds picture files in any folders below it.
# References are made once into CORPUS-ref/ (delete it to make them all
# again, or run make-references.py CORPUS CORPUS-ref --only LIST for some);
# the tool is built in $BUILD (default: build/ of this repository), and the
# side-by-side pictures of failing files land in CORPUS-ref/shots/.
# Needs imagemagick, python3-pil, python3-numpy and libgs-common.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
corpus=/work/corpus
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    corpus=$1
    shift
fi
[ "${1:-}" = "--" ] && shift
corpus=$(cd "$corpus" && pwd)
references=$corpus-ref
build=${BUILD:-$repo/build}

if [ ! -f "$references/manifest.tsv" ]; then
    /usr/bin/python3 "$here/make-references.py" "$corpus" "$references" "$(nproc)"
fi
[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target measure-fidelity
rm -rf "$references/shots"
QT_QPA_PLATFORM=offscreen "$build/bench/measure-fidelity" "$references/manifest.tsv" \
    --shots "$references/shots" "$@" 2>"$references/measure-fidelity.log"
