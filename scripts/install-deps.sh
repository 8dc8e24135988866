#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when one is missing.
# Quiet and quick when everything is already present. Run as root (or through sudo). Package
# names given as arguments are installed as well (a tool one script alone needs).
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libsqlite3-dev sqlite3 libmbedtls-dev libexpat1-dev libjansson-dev
  ca-certificates
  clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n xvfb xauth libxcb1-dev fonts-liberation
  poppler-utils systemd
  libcurl4-openssl-dev python3-pyftpdlib
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
