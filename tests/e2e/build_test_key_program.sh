#!/bin/sh
# Builds the program once more, into BUILD/e2e-test-key, with the updater
# trusting the test key of tests/fixtures, so that end-to-end tests can
# publish updates it accepts; it carries the project's own version. Usage:
# build_test_key_program.sh SOURCE BUILD
set -eu
source_dir=$1
build_dir=$2/e2e-test-key
pubkey=$(base64 -w0 "$source_dir/tests/fixtures/minisign-test.pub")
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDAL_UNIT_ONLY=ON "-DBRINDAL_UPDATER_PUBKEY=$pubkey" -UBRINDAL_VERSION >/dev/null
cmake --build "$build_dir" --target brindal-desktop brindal-package-info
