#!/usr/bin/env bash
# Start-up and memory of build/brindal-desktop beside MiniBrowser: ./dev bench startup [options]
# (options: bench/startup.py --help; --program-side minibrowser tries it with MiniBrowser on both sides).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
# Other users of the machine may sweep /tmp of harness folders.
mkdir -p build/tmp
export TMPDIR=$PWD/build/tmp
exec /usr/bin/python3 bench/startup.py "$@"
