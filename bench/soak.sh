#!/usr/bin/env bash
# A long day of use against the stand-in; memory, descriptors and threads
# after a warm-up and at the end: ./dev bench soak [--scale F]
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
exec /usr/bin/python3 bench/soak.py "$@"
