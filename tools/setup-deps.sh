#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run Pixmend (idempotent).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs
    qt6-base-dev libexif-dev libswscale-dev libavutil-dev
    clang-14 libclang-rt-14-dev clang-format-14
    xvfb xauth fonts-dejavu-core time
    libavformat-dev libavcodec-dev
    zlib1g-dev
    dosfstools mtools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
        install -y -qq --no-install-recommends "${missing[@]}"
fi
