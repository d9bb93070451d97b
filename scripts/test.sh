#!/usr/bin/env bash
# Builds everything and runs the whole test suite (fuzz runs live in their own build; see README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
