#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Idempotent and
# quiet when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libutf8proc-dev
  libsndfile1-dev sox
  dpf-source
  libagg-dev libpng-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  fonts-dejavu-core fonts-wqy-microhei
  libx11-dev libxext-dev libxcursor-dev libxtst-dev libxdamage-dev libxfixes-dev libxcomposite-dev
  xvfb xauth openbox
  gdb
  zenity
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
