#!/usr/bin/env bash
# Checks a built package: lintian finds no error, it holds the files a user needs, the manual
# pages render without warnings and the program in it starts. On CI (as root) it is also
# installed with apt, run from the system and removed, leaving the user's data.
set -euo pipefail
deb=${1:?usage: check_package.sh PATH.deb}
cd "$(dirname "$0")/.."

fail() { echo "package check: $*" >&2; exit 1; }

# Kept warnings (see README, "Debian package"): none today; errors always fail.
lintian --fail-on error --tag-display-limit 0 "$deb" >&2

root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/quillfence \
         usr/share/man/man1/quillfence.1.gz usr/share/man/ru/man1/quillfence.1.gz \
         usr/share/applications/org.quillfence.QuillFence.desktop \
         usr/share/metainfo/org.quillfence.QuillFence.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/quillfence.svg \
         usr/share/quillfence/sounds/Chimes.wav usr/share/quillfence/sounds/Notify.wav \
         usr/share/quillfence/Skins/Dark.qss \
         usr/share/doc/quillfence/copyright usr/share/doc/quillfence/changelog.gz; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libsqlite3-0 libssl3 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -f "$deb" Recommends | grep -q xdg-utils || fail "xdg-utils is not recommended"

for page in "$root/usr/share/man/man1/quillfence.1.gz" "$root/usr/share/man/ru/man1/quillfence.1.gz"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# --help and the manual pages name the same options.
help_opts=$("$root/usr/bin/quillfence" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
for page in doc/man/quillfence.1 doc/man/ru/quillfence.1; do
  man_opts=$(sed -e '/^\.SH \(EXAMPLES\|ПРИМЕРЫ\)/,$d' -e 's/\\-/-/g' "$page" | grep -oE -- '--[a-z][a-z-]+' | sort -u)
  [ "$help_opts" = "$man_opts" ] || fail "$page and --help differ: $(diff <(echo "$help_opts") <(echo "$man_opts") | grep '^[<>]' | tr '\n' ' ')"
done

version=$(dpkg-deb -f "$deb" Version)
"$root/usr/bin/quillfence" --version | grep -qF "$version" || fail "--version does not print $version"

if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "$(realpath "$deb")" >/dev/null
  home=$(mktemp -d)
  quillfence --version | grep -qF "$version" || fail "installed --version"
  man -w quillfence >/dev/null || fail "man quillfence finds no page"
  quillfence --home "$home/qf" --settings "$home/qf.ini" --check >/dev/null \
    || fail "installed --check failed"
  [ -d "$home/qf/DATA" ] || fail "--check made no program folder"
  dpkg -r quillfence >/dev/null
  [ ! -e /usr/bin/quillfence ] || fail "dpkg -r left /usr/bin/quillfence"
  [ -d "$home/qf/DATA" ] || fail "dpkg -r touched the user's data"
  rm -rf "$home"
fi
echo "package check: $deb passed"
