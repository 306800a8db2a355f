#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only. Safe to run again:
# it does nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libgtest-dev googletest libbenchmark-dev
    xvfb xauth fonts-dejavu-core libx11-dev libxtst-dev openbox x11-utils xdotool jalv jackd2
    clang clang-format libc++-14-dev libc++abi-14-dev
    python3 python3-mido
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
