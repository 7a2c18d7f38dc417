#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain
# RelWithDebInfo build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, and each fuzz target for a bounded time; and configures the build
# without Qt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${VARNEL_FUZZ_SECONDS:-60}

for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

# Without Qt (VARNEL_GUI=OFF) the build must still configure: the fuzz
# build relies on it, and a machine without Qt builds the server so.
echo "== configure without Qt"
cmake -S . -B build/nogui -G Ninja -DVARNEL_GUI=OFF >/dev/null

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets (${fuzz_seconds}s each)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  shopt -s nullglob
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    corpus="$work/corpus"
    mkdir -p "$corpus"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    echo "-- $name"
    (cd "$work" && "$root/$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" >"$work/log" 2>&1) || {
      tail -50 "$work/log"
      echo "fuzz target $name failed"
      exit 1
    }
    tail -1 "$work/log"
    rm -rf "$work"
  done
fi
echo "== all tests passed"
