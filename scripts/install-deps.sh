#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and `make run` need.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libturbojpeg0-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libsqlite3-dev libssl-dev libgsm1-dev libasound2-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  xorriso genisoimage p7zip-full patchelf imagemagick libjpeg-turbo-progs ffmpeg poppler-utils
  fonts-dejavu-core fonts-nanum fonts-liberation xvfb xauth util-linux procps iproute2 socat
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
