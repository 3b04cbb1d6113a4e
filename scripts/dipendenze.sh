#!/usr/bin/env bash
# Installs what building and testing Quadrivo needs (Debian 12, as root). Skips apt when all is there.
set -euo pipefail
pacchetti=(cmake make g++ ccache qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
           fonts-liberation xvfb xauth xdg-utils qt6-httpserver-dev qt6-websockets-dev chromium
           dbus-daemon at-spi2-core  # a screen reader's bus, for the spoken alerts' test
           postgresql libqt6sql6-psql
           qt6-translations-l10n  # Qt's own Italian texts for standard buttons
           dpkg-dev systemd adduser  # the packages: dpkg-shlibdeps, systemd-analyze, the service user
           libcap2-bin  # setcap/getcap: the server package gives its binary the port capability
           poppler-utils  # pdftotext, pdfinfo, pdftohtml, pdftoppm: the archive copies read back
           libxcb-damage0-dev)  # bench/avvio: when the window is first painted whole
# The fuzz stage (scripts/fuzz.sh) alone needs clang and its libFuzzer runtime: asked with --fuzz.
pacchetti_fuzz=(clang-14 libclang-rt-14-dev)
# The fresh-machine stage (scripts/macchina-nuova.sh) makes a Debian 12 root: asked with --nuova.
pacchetti_nuova=(debootstrap git)
# The Windows build (scripts/windows.sh) and its tests under Wine: asked with --windows.
pacchetti_windows=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix ninja-build xz-utils zip
                   wine wine64 fonts-liberation2 qt6-translations-l10n python3)
extra=()
for a in "$@"; do
  case "$a" in
    --fuzz) extra+=("${pacchetti_fuzz[@]}") ;;
    --windows) extra+=("${pacchetti_windows[@]}") ;;
    --nuova) extra+=("${pacchetti_nuova[@]}") ;;
    *) extra+=("$a") ;;
  esac
done
mancanti=()
for p in "${pacchetti[@]}" ${extra[@]+"${extra[@]}"}; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done
if [ ${#mancanti[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${mancanti[@]}"
fi
