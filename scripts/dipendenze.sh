#!/usr/bin/env bash
# Installs what building and testing Quadrivo needs (Debian 12, as root). Skips apt when all is there.
set -euo pipefail
pacchetti=(cmake make g++ ccache qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
           fonts-liberation xvfb xauth)
mancanti=()
for p in "${pacchetti[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done
if [ ${#mancanti[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${mancanti[@]}"
fi
