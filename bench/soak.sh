#!/usr/bin/env bash
# A long day of use against the stand-in; memory, descriptors and threads
# after a warm-up and at the end: ./dev bench soak [--scale F]
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
# Other users of the machine may sweep /tmp of harness folders.
mkdir -p build/tmp
export TMPDIR=$PWD/build/tmp
exec /usr/bin/python3 bench/soak.py "$@"
