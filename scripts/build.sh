#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [normal|asan|fuzz]   (default normal)
# normal -> build/, asan -> build-asan/ (AddressSanitizer + UBSan), fuzz -> build-fuzz/ (clang, libFuzzer)
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache hits across checkouts of the tree in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
flavour=${1:-normal}
# Every flavour keeps line tables only: reports, backtraces and the debugger still name
# file and line, and a file compiles about a quarter faster than with full debug
# information, which counts on a small machine.
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The fuzz flavour builds its targets and what they link, nothing else.
targets=()
case "$flavour" in
  normal) dir=build;      args=("${lines_only[@]}") ;;
  asan)   dir=build-asan; args=(-DBRISVALE_SANITIZE=ON -DBRISVALE_BENCH=OFF "${lines_only[@]}") ;;
  fuzz)   dir=build-fuzz; args=(-DBRISVALE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${lines_only[@]}")
          targets=(--target fuzzers) ;;
  *) echo "build.sh: unknown flavour '$flavour' (normal, asan, fuzz)" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
