#!/usr/bin/env bash
# Installs the build, run and test packages on Debian 12, quietly and only what is missing.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6network6 qt6-networkauth-dev libsqlite3-dev libssl-dev openssl
      libcanberra-dev libgtest-dev libgmock-dev libbenchmark-dev
      dovecot-core dovecot-imapd dovecot-pop3d dnsmasq-base xvfb xauth fonts-dejavu-core
      qt6-translations-l10n xdg-utils desktop-file-utils appstream
      dpkg-dev lintian man-db)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The packaged Dovecot service is not wanted: tests start their own servers.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now dovecot >/dev/null 2>&1 || true; fi
$SUDO service dovecot stop >/dev/null 2>&1 || true
