#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every kept regression input, then fuzzes each
# target for a bounded time from its seed corpus. New inputs go to a scratch folder, never into
# the repository; a crash leaves its input in build-fuzz/crash/ and fails the run.
#   FUZZ_SECONDI=25  seconds per target      FUZZ_CARTELLA=build-fuzz  build folder
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dipendenze.sh --fuzz

secondi="${FUZZ_SECONDI:-25}"
cartella="${FUZZ_CARTELLA:-build-fuzz}"
cmake -S . -B "$cartella" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUADRIVO_FUZZ=ON -DQUADRIVO_BENCH=OFF >/dev/null
cmake --build "$cartella" -j"$(nproc)" --target fuzz_tutti

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Absolute paths: the client target works in a scratch directory of its own.
radice="$PWD"
crash="$radice/$cartella/crash"
mkdir -p "$crash"
passati=0
falliti=0
for sorgente in fuzz/fuzz_*.cpp; do
  t="$(basename "$sorgente" .cpp)"
  eseguibile="$radice/$cartella/fuzz/$t"
  esito=0
  # Regressions first: each kept input runs once.
  mapfile -t casi < <(find "$radice/fuzz/regressions/$t" -type f 2>/dev/null | sort)
  if [ ${#casi[@]} -gt 0 ]; then
    "$eseguibile" "${casi[@]}" >"$crash/$t-regressioni.log" 2>&1 || {
      esito=1
      tail -n 40 "$crash/$t-regressioni.log"
    }
  fi
  lavoro="$(mktemp -d)"
  if ! "$eseguibile" -max_total_time="$secondi" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crash/$t-" "$lavoro" "$radice/fuzz/corpus/$t" \
      >"$crash/$t.log" 2>&1; then
    esito=1
    tail -n 60 "$crash/$t.log"
  fi
  rm -rf "$lavoro"
  esecuzioni="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$crash/$t.log" | grep -o '[0-9]*$' || true)"
  if [ "$esito" = 0 ]; then
    passati=$((passati + 1))
    echo "fuzz $t: ok, ${#casi[@]} regressioni, ${esecuzioni:-?} esecuzioni in ${secondi}s"
  else
    falliti=$((falliti + 1))
    echo "fuzz $t: FALLITO (input in $crash/)"
  fi
done
echo "fuzz: $passati passed, $falliti failed"
[ "$falliti" = 0 ]
