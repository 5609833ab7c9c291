#!/bin/sh
# The sample's command line: --help and usage errors write no file; a camera
# that may not be opened is reported with the advice, and no frame is taken.
#   examples/check_sample_cli.sh <zelvic_sample> <deny_open library>
set -u
sample=$1
deny=$2
# A cross build runs the sample through its emulator, which hands the preload on.
emu=${ZELVIC_TEST_EMULATOR:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

# Does file $1 hold pattern $2 ('-': is the file empty)?
holds() { if [ "$2" = - ]; then [ ! -s "$1" ]; else grep -q -- "$2" "$1"; fi; }

# status | stdout must hold | stderr must hold | arguments
while IFS='|' read -r want out err args; do
  [ -z "$want" ] && continue
  mkdir run && cd run || exit 1
  # shellcheck disable=SC2086
  $emu "$sample" $args >../out 2>../err
  got=$?
  [ "$got" = "$want" ] || fail "'$args' exits $got, not $want"
  holds ../out "$out" || fail "'$args': standard output is not '$out': $(cat ../out)"
  holds ../err "$err" || fail "'$args': standard error is not '$err': $(cat ../err)"
  [ -z "$(ls -A)" ] || fail "'$args' wrote $(ls -A)"
  cd .. && rm -rf run
done <<'CASES'
0|Usage: |-|--help
0|--exposure SEC|-|-h frame.fits
2|-|unknown option --bogus|--bogus
2|-|option -e needs a value|-e
2|-|invalid value for the exposure: 'nan'|--exposure=nan frame.fits
2|-|invalid value for the exposure: '-1'|-e -1 frame.fits
2|-|invalid value for the gain: 'x'|-g x frame.fits
2|-|more than one output file: b.fits|a.fits b.fits
2|-|Try '.*zelvic_sample --help'|-o
CASES

# A camera on the bus that this user may not open.
mkdir run && cd run || exit 1
if [ -n "$emu" ]; then
  # The emulated program gets the bench's preload (in QEMU_SET_ENV) and the stand-in after it.
  QEMU_SET_ENV="${QEMU_SET_ENV:-LD_PRELOAD=}${QEMU_SET_ENV:+:}$deny" $emu "$sample" --simulate -o frame.fits >../out 2>../err
else
  LD_PRELOAD=$deny ASAN_OPTIONS=verify_asan_link_order=0 "$sample" --simulate -o frame.fits >../out 2>../err
fi
got=$?
[ "$got" = 1 ] || fail "a camera without access: exits $got, not 1"
grep -q "^A camera (1618:5301) is on bus 001, address 002, but this user may not open it.$" ../out ||
  fail "a camera without access is not reported: $(cat ../out)"
grep -q "Install the library's udev rules (60-zelvic.rules" ../out || fail "no advice to install the udev rules"
grep -q "No camera attached" ../out && fail "a camera without access is reported as no camera"
[ -z "$(ls -A)" ] || fail "a camera without access: wrote $(ls -A)"
exit $failed
