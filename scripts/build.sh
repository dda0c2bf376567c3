#!/usr/bin/env bash
# Builds the native (Linux x86-64) and the Windows 32-bit trees and stages each:
#   build/native/stage/  TovikAPI.so  TovikZel_Drv_API.so  TovikCFG.bin  obr  TovikUIHelper (Qt 6)
#   build/win32/stage/   TovikAPI.dll TovikZel_Drv_API.dll TovikCFG.bin  obr.exe
# Usage: scripts/build.sh [native|win32|asan|tsan|bench|fuzz|all]   (default: native and win32)
# An installation from a build: cmake --install build/native --prefix DIR (docs/install.md).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
what=${1:-default}

configure_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

build_one() {
  case "$1" in
    native) configure_build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    win32)  configure_build build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake ;;
    asan)   configure_build build/asan -DCMAKE_BUILD_TYPE=Debug -DOBR_SANITIZE=address ;;
    tsan)   configure_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBR_SANITIZE=thread ;;
    bench)  configure_build build/bench -DCMAKE_BUILD_TYPE=Release -DOBR_BUILD_BENCH=ON -DOBR_BUILD_TESTS=OFF ;;
    fuzz)   configure_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBR_BUILD_FUZZ=ON \
              -DOBR_BUILD_TESTS=OFF -DOBR_SANITIZE=address -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ;;
    *) echo "unknown build: $1" >&2; exit 2 ;;
  esac
}

case "$what" in
  default) build_one native; build_one win32 ;;
  all) for b in native win32 asan tsan fuzz; do build_one $b; done ;;
  *) build_one "$what" ;;
esac
