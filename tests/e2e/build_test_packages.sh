#!/bin/sh
# Packages the test-key program twice, as 0.3.0 into BUILD/e2e-packages/new
# and as its own version into BUILD/e2e-packages/old, reusing the build in
# BUILD/e2e-test-key (a version change recompiles a handful of files).
# Usage: build_test_packages.sh SOURCE BUILD
set -eu
source_dir=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
program_dir=$build/e2e-test-key
out=$build/e2e-packages
rm -rf "$out"
/bin/sh "$here/build_test_key_program.sh" "$source_dir" "$build"
# Whatever happens, the test-key build goes back to the project's version.
trap 'cmake -S "$source_dir" -B "$program_dir" -UBRINDAL_VERSION >/dev/null' EXIT
cmake -S "$source_dir" -B "$program_dir" -DBRINDAL_VERSION=0.3.0 >/dev/null
cmake --build "$program_dir" --target brindal-desktop brindal-package-info
"$source_dir/desktop/packaging/build_packages.sh" "$program_dir" "$out/new"
/bin/sh "$here/build_test_key_program.sh" "$source_dir" "$build"
"$source_dir/desktop/packaging/build_packages.sh" "$program_dir" "$out/old"
