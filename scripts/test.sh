#!/usr/bin/env bash
# Builds everything and runs the whole test suite (fuzz runs live in their own build; see README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# CI also builds the Debian package and checks it (lintian, its files, install and removal).
if [ "${CI:-}" = "true" ] || [ "${QF_PACKAGE:-}" = "1" ]; then
  bash scripts/check_package.sh "$(bash scripts/package.sh | tail -n1)"
fi
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
