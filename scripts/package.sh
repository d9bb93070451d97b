#!/usr/bin/env bash
# Builds the Debian package (quillfence_<version>_amd64.deb) with Debian's hardening flags in
# build-deb/ and prints its path as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# "None": only Debian's flags, as a Debian package build uses them.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=None -DQF_BUILD_TESTS=OFF \
        -DQF_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-deb -j"$(nproc)" >/dev/null
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls -t build-deb/quillfence_*_amd64.deb | head -n1)
echo "$(pwd)/$deb"
