#!/usr/bin/env bash
# Installs the Debian 12 packages the library, its tests, benchmarks and sample need.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
      umockdev libumockdev-dev libcfitsio-dev clang libclang-rt-14-dev default-jdk-headless)
# OpenCV only serves as the demosaic baseline of the benchmarks.
[ "${1:-}" = bench ] && pkgs+=(libopencv-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
