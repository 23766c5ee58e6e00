#!/bin/sh
# Rewrites the golden renders (tests/golden/*.f32) from the current build, for
# a change that alters the sound on purpose; commit them with it and say why.
#   tools/update-goldens.sh [build directory]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" -j4 --target core_GoldenRenderTest
TARNWICK_GOLDEN=1 "$build/tests/core_GoldenRenderTest"
# What changed, file by file.
git -C "$root" status --short -- tests/golden
