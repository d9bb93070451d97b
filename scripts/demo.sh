#!/usr/bin/env bash
# A first look at QuillFENCE without a mail account of your own: starts a throwaway Dovecot
# on 127.0.0.1 with a sample mailbox of mixed Russian mail (KOI8-R, KOI8-U and Windows-1251
# subjects, a black-listed and a white-listed sender, a few spam signs), writes a temporary
# program folder and settings for it, runs "quillfence --check" on it, prints the result and
# stops Dovecot. Nothing outside the temporary folder is touched.
#
#   bash scripts/demo.sh           the check's memo and summary lines
#   bash scripts/demo.sh --json    the same check as one JSON object
#   bash scripts/demo.sh --gui     open the program's windows on that folder instead
#   bash scripts/demo.sh --keep    keep the temporary folder to look at afterwards
#
# QF_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."

args=()
for a in "$@"; do
  case "$a" in
    --json|--gui|--keep) args+=("$a") ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

if ! command -v dovecot >/dev/null 2>&1 && [ ! -x /usr/sbin/dovecot ]; then
  echo "demo.sh: Dovecot is not installed; scripts/deps.sh installs it (dovecot-pop3d)." >&2
  exit 1
fi

build="${QF_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac   # absolute or relative to the repository
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  bash scripts/deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target quillfence qf_demo_server >/dev/null

if [[ " ${args[*]-} " == *" --gui "* ]] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: --gui needs a display; without one the check runs headless." >&2
  args=("${args[@]/--gui}")
fi

exec "$build/tests/qf_demo_server" --quillfence "$build/quillfence" ${args[@]+"${args[@]}"}
