#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless, in these stages:
#   nuova  the README's set-up (install script, configure, build) inside a minimal Debian 12
#          made with debootstrap and kept pristine (scripts/macchina-nuova.sh)
#   base   the normal build and the whole test suite
#   asan   the whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz   the libFuzzer targets: kept regressions replayed, then a bounded run each
#   windows  the client and the server cross-built for Windows, their tests under Wine (scripts/windows-test.sh)
# STADI="base asan" (say) runs only some of them; all five by default.
set -euo pipefail
cd "$(dirname "$0")/.."
stadi=" ${STADI:-nuova base asan fuzz windows} "
inizio=$SECONDS

stadio() {
  echo
  echo "======== $1 ($(((SECONDS - inizio) / 60)) min) ========"
}

if [[ "$stadi" == *" nuova "* ]]; then
  bash scripts/dipendenze.sh --nuova
else
  bash scripts/dipendenze.sh
fi

# The compiler cache is shared by every checkout on the machine: paths below this folder are
# hashed relative to it, so a fresh clone in another folder finds what an earlier build left.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

if [[ "$stadi" == *" nuova "* ]]; then
  stadio "nuova: the README's set-up on a minimal Debian 12, from nothing"
  bash scripts/macchina-nuova.sh
fi

if [[ "$stadi" == *" base "* ]]; then
  stadio "base: build and tests"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$(nproc)"
  QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$(nproc)"
fi

if [[ "$stadi" == *" asan "* ]]; then
  stadio "asan: build and tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  # Debug compiles fastest; the sanitizers find the same faults at any optimisation level.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUADRIVO_SANITIZE=ON -DQUADRIVO_BENCH=OFF
  cmake --build build-asan -j"$(nproc)"
  # Leaks of the project's code are reported; only library caches are suppressed (lsan.supp).
  ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
fi

if [[ "$stadi" == *" fuzz "* ]]; then
  stadio "fuzz: regressions and bounded runs"
  bash scripts/fuzz.sh
fi
if [[ "$stadi" == *" windows "* ]]; then
  stadio "windows: the client and the server for Windows, their tests under Wine"
  bash scripts/windows-test.sh
fi
echo "test.sh: stages${stadi% } done in $(((SECONDS - inizio) / 60)) min"
