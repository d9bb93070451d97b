#!/usr/bin/env bash
# Builds (installing what is missing) and starts QuillFENCE. Without a display it starts the
# program under xvfb-run and says so. Arguments go to the program (e.g. --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display found: starting QuillFENCE under xvfb-run (a virtual screen)." >&2
  exec xvfb-run -a ./build/quillfence "$@"
fi
exec ./build/quillfence "$@"
