#!/usr/bin/env bash
# Builds every tests/fuzz/*_fuzz.cpp with clang and libFuzzer and runs each for
# FUZZ_SECONDS (default 60) on a copy of its corpus in tests/fixtures/fuzz/<name>/.
# Exits non-zero when a target crashed; the crashing input is kept in
# build-fuzz/artifacts/. With --build-only it builds them and stops, which
# ./dev test uses to notice code that builds with GCC but not with clang.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
seconds=${FUZZ_SECONDS:-60}
build_only=false
[ "${1:-}" = --build-only ] && build_only=true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDAL_FUZZ=ON -DBRINDAL_UNIT_ONLY=ON >/dev/null
targets=()
for source in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
# Only the fuzz targets and what they link: the rest of the program is not needed.
cmake --build build-fuzz --target "${targets[@]}"
if $build_only; then exit 0; fi

mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus=$(mktemp -d)
  if [ -d "tests/fixtures/fuzz/$name" ]; then
    cp -R "tests/fixtures/fuzz/$name/." "$corpus/"
  fi
  echo "== $target for ${seconds}s"
  if ! "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$name-" "$corpus"; then
    echo "fuzz: $target failed; see build-fuzz/artifacts/" >&2
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
