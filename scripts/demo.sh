#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (the packages scripts/deps.sh installs),
# builds the library and the sample host program, and runs the sample against
# a simulated development device: it scans, opens the camera, takes a single
# frame and a few live frames and writes the single frame to a FITS file,
# which is then read back and checked pixel by pixel.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${1:-build}
cmake -S . -B "$build"
cmake --build "$build" -j"$(nproc)" --target zelvic_sample zelvic_fits_check
fits="$(cd "$build" && pwd)/zelvic_frame.fits"
"$build/examples/zelvic_sample" --simulate "$fits"
"$build/examples/zelvic_fits_check" "$fits" 8000 6000
echo "The frame is in $fits"
