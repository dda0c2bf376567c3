#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  clang libclang-rt-14-dev \
  libssl-dev libgcrypt20-dev googletest libgtest-dev libgmock-dev libbenchmark-dev \
  python3 python3-cryptography-vectors \
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix libgcrypt-mingw-w64-dev \
  wine wine32:i386 xvfb xauth xdotool imagemagick fonts-wqy-microhei \
  qt6-base-dev libxcb1-dev
echo "setup: done"
