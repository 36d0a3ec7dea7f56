#!/usr/bin/env bash
# Fuzzes one target of tests/fuzz with libFuzzer under AddressSanitizer and UBSan (clang, from
# Debian's clang and libclang-rt-dev packages). Everything is built instrumented into build-fuzz/;
# the corpus grows in build-fuzz/corpus/TARGET, and the saved inputs of tests/fuzz/crashes/TARGET
# are read too. A crash found belongs in tests/fuzz/crashes/TARGET with a line in its README.
# usage: scripts/fuzz.sh TARGET [libFuzzer options, e.g. -max_total_time=60]
#        scripts/fuzz.sh --build-only   (builds every target and runs none: CI keeps them building)
# Targets: every tests/fuzz/TARGET_fuzz.cpp (import, pictures, tokenizer, minisign, release_archive,
# engine_answer, web_pages).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [libFuzzer options] | --build-only}
shift
command -v clang++ >/dev/null && dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed" ||
  bash scripts/install-deps.sh
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEBBLENOOK_LIBFUZZER=ON -DPEBBLENOOK_BUILD_UI=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
if [ "$target" = "--build-only" ]; then
  mapfile -t targets < <(find tests/fuzz -name '*_fuzz.cpp' -printf 'fuzz_%f\n' | sed 's/_fuzz\.cpp$//' | sort)
  exec cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"
fi
cmake --build build-fuzz --target "fuzz_$target"
mkdir -p "build-fuzz/corpus/$target"
program="build-fuzz/tests/fuzz_$target"
# The saved inputs first, each once: a finding fixed earlier that comes back stops here.
saved=()
if [ -d "tests/fuzz/crashes/$target" ]; then
  mapfile -t saved < <(find "tests/fuzz/crashes/$target" -type f | sort)
fi
if [ ${#saved[@]} -gt 0 ]; then
  "$program" -timeout=10 "${saved[@]}"
fi
exec "$program" -timeout=10 "build-fuzz/corpus/$target" "$@"
