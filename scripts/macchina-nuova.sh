#!/usr/bin/env bash
# Proves the README's set-up on a minimal Debian 12 that nobody has touched: a bookworm "minbase"
# root made with debootstrap, kept pristine under an overlay, gets a clone of this checkout and runs
# the install script, the configure step and the build of the client and the server, as root.
# The pristine root and the downloaded packages are kept in $QUADRIVO_CACHE_NUOVA
# (default /var/cache/quadrivo/macchina-nuova), so only the first run waits for debootstrap.
# Whatever happens, the mounts are undone and the processes left inside are ended.
set -euo pipefail

radice="$(cd "$(dirname "$0")/.." && pwd)"
cache="${QUADRIVO_CACHE_NUOVA:-/var/cache/quadrivo/macchina-nuova}"
inizio=$SECONDS

errore() {
  echo "macchina-nuova: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || errore "serve root (debootstrap, mount e chroot): avvialo come root"
command -v debootstrap > /dev/null ||
  errore "manca debootstrap: installalo con 'bash scripts/dipendenze.sh --nuova'"
command -v git > /dev/null || errore "manca git, che porta questa copia nella macchina nuova"
git -C "$radice" rev-parse --verify -q HEAD > /dev/null || errore "$radice non è un clone git"

# Debian 12's repositories as this machine's apt already knows them; no host name is written here.
mapfile -t archivi < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Identifier: Packages' 2> /dev/null | awk '$2 ~ /^bookworm(-[a-z]+)?$/ && $3 == "main" { print $1, $2 }' |
  sort -u)
specchio=""
for a in ${archivi[@]+"${archivi[@]}"}; do
  read -r uri rilascio <<< "$a"
  [ "$rilascio" = bookworm ] && specchio="$uri"
done
[ -n "$specchio" ] ||
  errore "nessun archivio Debian 12 (bookworm, main) fra le sorgenti di apt: controlla /etc/apt/sources.list*"

# The pristine root: made once, in a scratch folder that is renamed only when debootstrap finished.
base="$cache/base"
if [ ! -f "$base/.completa" ] || [ "$(cat "$base/.completa")" != "$specchio" ]; then
  echo "macchina-nuova: debootstrap --variant=minbase bookworm da $specchio (solo la prima volta)"
  mkdir -p "$cache"
  rm -rf -- "$cache/base.nuova"
  debootstrap --variant=minbase bookworm "$cache/base.nuova" "$specchio" > "$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log" >&2; errore "debootstrap non è riuscito (registro: $cache/debootstrap.log)"; }
  {
    for a in "${archivi[@]}"; do
      read -r uri rilascio <<< "$a"
      echo "deb $uri $rilascio main"
    done
  } > "$cache/base.nuova/etc/apt/sources.list"
  echo "$specchio" > "$cache/base.nuova/.completa"
  rm -rf -- "$base"
  mv -- "$cache/base.nuova" "$base"
fi
mkdir -p "$cache/archivi-apt/partial"

lavoro="$(mktemp -d /var/tmp/quadrivo-nuova.XXXXXX)"
radice_nuova="$lavoro/radice"

pulisci() {
  local stato=$?
  trap - EXIT INT TERM
  # Every process whose root is inside the new machine (a service that an install started).
  local p
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/root" 2> /dev/null)" = "$radice_nuova" ]; then
      kill -9 "${p#/proc/}" 2> /dev/null || true
    fi
  done
  if mountpoint -q "$radice_nuova"; then
    umount -R "$radice_nuova" 2> /dev/null || umount -R -l "$radice_nuova" || true
  fi
  rm -rf -- "$lavoro"
  exit "$stato"
}
trap pulisci EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$lavoro/sopra" "$lavoro/appoggio" "$radice_nuova"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$lavoro/sopra,workdir=$lavoro/appoggio" "$radice_nuova"
mount -t proc proc "$radice_nuova/proc"
mount -t sysfs sysfs "$radice_nuova/sys"
mount --bind /dev "$radice_nuova/dev"
mount --bind /dev/pts "$radice_nuova/dev/pts"
mkdir -p "$radice_nuova/dev/shm"
mount -t tmpfs tmpfs "$radice_nuova/dev/shm"
# Downloaded packages and the compiler cache outlive the run: they are caches, not state.
mount --bind "$cache/archivi-apt" "$radice_nuova/var/cache/apt/archives"
mkdir -p /root/.cache/ccache "$radice_nuova/root/.cache/ccache"
mount --bind /root/.cache/ccache "$radice_nuova/root/.cache/ccache"
cp -L /etc/resolv.conf "$radice_nuova/etc/resolv.conf"
# A chroot starts no services (the PostgreSQL package would start its own cluster), and its
# throwaway disk needs no fsync from dpkg.
printf '#!/bin/sh\nexit 101\n' > "$radice_nuova/usr/sbin/policy-rc.d"
chmod 755 "$radice_nuova/usr/sbin/policy-rc.d"
echo force-unsafe-io > "$radice_nuova/etc/dpkg/dpkg.cfg.d/quadrivo-usa-e-getta"

git clone -q --no-local "$radice" "$radice_nuova/root/quadrivo"
echo "macchina-nuova: clonato $(git -C "$radice" rev-parse --short HEAD) in una Debian 12 minbase"

# In the background and waited for, so that a signal reaches the trap at once, not after the build.
chroot "$radice_nuova" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  CCACHE_BASEDIR=/root/quadrivo CCACHE_NOHASHDIR=true \
  /bin/bash -euo pipefail -c '
    cd /root/quadrivo
    echo "macchina-nuova: prima: $(dpkg-query -W -f=. | wc -c) pacchetti; cmake: $(command -v cmake || echo assente); Qt 6: $(ls /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 2> /dev/null || echo assente)"
    # What apt and dpkg print is kept aside; on a failure its end is shown.
    bash scripts/dipendenze.sh > /root/installazione.log 2>&1 ||
      { tail -40 /root/installazione.log; echo "macchina-nuova: scripts/dipendenze.sh non è riuscito"; exit 1; }
    echo "macchina-nuova: dopo l installazione: $(dpkg-query -W -f=. | wc -c) pacchetti"
    cmake -S . -B build
    cmake --build build -j"$(nproc)" --target quadrivo quadrivo-server
    ls -l build/quadrivo build/quadrivo-server
  ' &
wait $!
echo "macchina-nuova: installazione, configurazione e compilazione riuscite in $((SECONDS - inizio)) s"
