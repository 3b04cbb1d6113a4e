#!/usr/bin/env bash
# test_pacchetti.sh BUILD_DIR SOURCE_DIR
# Builds quadrivo and quadrivo-server with CPack and checks what a school's IT would get:
#   1. metadata: names, maintainer, sections, Italian and English descriptions, dependencies
#      computed from each binary, maintainer scripts and conffiles;
#   2. contents: files in the right package, stripped binaries, copyright, desktop entry;
#   3. the classroom launcher, on a stand-in client;
#   4. as root, when neither package is installed: installs both with apt, checks the user, the
#      state folder and the unit (systemd-analyze verify, not enabled), runs the unit's command
#      line as the service user holding only CAP_NET_BIND_SERVICE on a free port below 1024,
#      downloads the questionnaire from it, checks the port message without the capability,
#      then removes and purges both and takes away what the test created.
set -euo pipefail
build=$(realpath "$1")
sorgenti=$(realpath "$2")
tmp=$(mktemp -d)
chmod 755 "$tmp" # the service user must reach the questionnaire and its state folder
pid_server=
installati=0
utente_nuovo=0
stato_nuovo=0
aula_nuova=0

pulisci() {
  set +e
  [ -n "$pid_server" ] && kill "$pid_server" 2>/dev/null && wait "$pid_server" 2>/dev/null
  if [ "$installati" = 1 ]; then
    dpkg --purge quadrivo quadrivo-server >/dev/null 2>&1
  fi
  [ "$aula_nuova" = 1 ] && rm -rf /var/lib/quadrivo/aula && rmdir /var/lib/quadrivo 2>/dev/null
  [ "$stato_nuovo" = 1 ] && rm -rf /var/lib/quadrivo-server
  if [ "$utente_nuovo" = 1 ]; then
    deluser --system --quiet quadrivo-server >/dev/null 2>&1
    delgroup --system --quiet --only-if-empty quadrivo-server >/dev/null 2>&1
  fi
  rm -rf "$tmp"
}
trap pulisci EXIT

errori=0
sbaglia() { echo "FAIL: $*" >&2; errori=$((errori + 1)); }
verifica() { # verifica DESCRIPTION COMMAND...
  local cosa=$1; shift
  if "$@"; then echo "ok: $cosa"; else sbaglia "$cosa"; fi
}
contiene() { grep -qE -- "$2" <<<"$1"; }
# Computed dependencies carry the minimum versions dpkg-shlibdeps reads from the symbols.
con_versione() { grep -qF -- ", $2 (>= " <<<", $1"; }
fine_se_errori() { [ "$errori" = 0 ] || { echo "test_pacchetti: $errori failures" >&2; exit 1; }; }

# ---- 1. build the packages
inizio=$SECONDS
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
echo "cpack: $((SECONDS - inizio)) s"
shopt -s nullglob
client=("$tmp"/deb/quadrivo_*.deb)
server=("$tmp"/deb/quadrivo-server_*.deb)
tutti=("$tmp"/deb/*.deb)
shopt -u nullglob
[ ${#client[@]} = 1 ] && [ ${#server[@]} = 1 ] && [ ${#tutti[@]} = 2 ] ||
  { echo "FAIL: expected quadrivo_*.deb and quadrivo-server_*.deb, got: ${tutti[*]-none}" >&2; exit 1; }
client=${client[0]}
server=${server[0]}

# ---- 2. metadata
campo() { dpkg-deb -f "$1" "$2"; }
for deb in "$client" "$server"; do
  nome=$(campo "$deb" Package)
  manutentore=$(campo "$deb" Maintainer)
  verifica "$nome: maintainer is 'Name <email>', not a local address" \
    contiene "$manutentore" '^[^<>]+ <[^@<>]+@[^@<>]+\.[a-z]+>$'
  verifica "$nome: not the old @localhost maintainer" bash -c "! grep -q '@localhost' <<<'$manutentore'"
  verifica "$nome: architecture of this machine" \
    test "$(campo "$deb" Architecture)" = "$(dpkg --print-architecture)"
  descrizione=$(campo "$deb" Description)
  verifica "$nome: description in Italian" contiene "$descrizione" 'classe'
  verifica "$nome: description in English" contiene "$descrizione" 'classroom'
  verifica "$nome: long description present" test "$(wc -l <<<"$descrizione")" -ge 5
done
verifica "client package name" test "$(campo "$client" Package)" = quadrivo
verifica "server package name" test "$(campo "$server" Package)" = quadrivo-server
verifica "client section education" test "$(campo "$client" Section)" = education
verifica "server section net" test "$(campo "$server" Section)" = net

dip_client=$(campo "$client" Depends)
dip_server=$(campo "$server" Depends)
echo "quadrivo Depends: $dip_client"
echo "quadrivo-server Depends: $dip_server"
for d in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
  verifica "client depends on $d with a version (computed)" con_versione "$dip_client" "$d"
done
verifica "client depends on the platform plugins" contiene "$dip_client" '(^|, )qt6-qpa-plugins(,|$)'
for d in libc6 libstdc++6 libqt6core6 libqt6network6 libqt6sql6; do
  verifica "server depends on $d with a version (computed)" con_versione "$dip_server" "$d"
done
verifica "server depends on the SQLite driver" contiene "$dip_server" '(^|, )libqt6sql6-sqlite(,|$)'
verifica "server depends on adduser" contiene "$dip_server" '(^|, )adduser(,|$)'
verifica "server does not pull the widgets (computed from its own binary)" \
  bash -c "! grep -qE 'libqt6widgets6' <<<'$dip_server'"
# The archive's PDF copies draw with Liberation Sans, loaded from its file.
verifica "server depends on the font of the archive" contiene "$dip_server" \
  '(^|, )fonts-liberation2 \| fonts-liberation(,|$)'
verifica "server depends on Qt's GUI (PDF, computed)" con_versione "$dip_server" libqt6gui6
verifica "client does not pull the SQL module" bash -c "! grep -q 'libqt6sql6' <<<'$dip_client'"

# ---- 3. contents
dpkg-deb -c "$client" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/client.lista"
dpkg-deb -c "$server" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/server.lista"
ha() { grep -qxF -- "$2" "$tmp/$1.lista"; }
for f in /usr/bin/quadrivo /usr/bin/quadrivo-aula /usr/share/applications/quadrivo.desktop \
         /usr/share/icons/hicolor/scalable/apps/quadrivo.svg /usr/share/doc/quadrivo/copyright; do
  verifica "client ships $f" ha client "$f"
done
for f in /usr/bin/quadrivo-server /lib/systemd/system/quadrivo-server.service \
         /etc/default/quadrivo-server /etc/quadrivo/quadrivo.ini \
         /usr/share/doc/quadrivo-server/copyright /usr/share/doc/quadrivo-server/guida-docente.md \
         /usr/share/doc/quadrivo-server/installazione.md \
         /usr/share/quadrivo/esempio/questionario-demo.txt; do
  verifica "server ships $f" ha server "$f"
done
verifica "client does not ship the server" bash -c "! grep -q quadrivo-server '$tmp/client.lista'"
verifica "no file in both packages" test -z "$(comm -12 <(grep -v '/$' "$tmp/client.lista" | sort) \
                                                   <(grep -v '/$' "$tmp/server.lista" | sort))"

dpkg-deb -R "$client" "$tmp/c"
dpkg-deb -R "$server" "$tmp/s"
for b in "$tmp/c/usr/bin/quadrivo" "$tmp/s/usr/bin/quadrivo-server"; do
  sezioni=$(readelf -SW "$b")
  verifica "$(basename "$b") is stripped (no symbol table, no debug info)" \
    bash -c "! grep -qE '\.symtab|\.debug_' <<<'$sezioni'"
  verifica "$(basename "$b") is executable" test -x "$b"
done
verifica "copyright is machine-readable" grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$tmp/c/usr/share/doc/quadrivo/copyright"
verifica "desktop entry starts the classroom launcher" grep -qx 'Exec=quadrivo-aula' \
  "$tmp/c/usr/share/applications/quadrivo.desktop"
verifica "conffiles lists the two settings files" \
  test "$(sort "$tmp/s/DEBIAN/conffiles" | tr '\n' ' ')" = "/etc/default/quadrivo-server /etc/quadrivo/quadrivo.ini "
for s in postinst prerm postrm; do
  verifica "server $s is an executable shell script" test -x "$tmp/s/DEBIAN/$s"
  verifica "server $s parses" sh -n "$tmp/s/DEBIAN/$s"
done
verifica "the shipped quadrivo.ini is accepted and keeps the defaults" \
  "$tmp/s/usr/bin/quadrivo-server" check "$sorgenti/server/demo/questionario-demo.txt" \
  --settings "$tmp/s/etc/quadrivo/quadrivo.ini"
unita=$tmp/s/lib/systemd/system/quadrivo-server.service
for riga in 'User=quadrivo-server' 'AmbientCapabilities=CAP_NET_BIND_SERVICE' \
            'CapabilityBoundingSet=CAP_NET_BIND_SERVICE' 'NoNewPrivileges=yes' \
            'ProtectSystem=strict' 'ProtectHome=yes' 'PrivateTmp=yes' \
            'EnvironmentFile=/etc/default/quadrivo-server' 'StateDirectory=quadrivo-server'; do
  verifica "unit has $riga" grep -qx -- "$riga" "$unita"
done
fine_se_errori

# ---- 4. the classroom launcher, with a stand-in client that records where it started
mkdir -p "$tmp/lanciatore" "$tmp/casa"
cp "$tmp/c/usr/bin/quadrivo-aula" "$tmp/lanciatore/"
printf '#!/bin/sh\npwd > "$HOME/partito-in"\necho "$@" > "$HOME/argomenti"\n' >"$tmp/lanciatore/quadrivo"
chmod +x "$tmp/lanciatore/quadrivo"
prova_lanciatore() {
  (cd / && HOME="$tmp/casa" "$tmp/lanciatore/quadrivo-aula" uno due)
  verifica "launcher started the client in ~/quadrivo" test "$(cat "$tmp/casa/partito-in")" = "$tmp/casa/quadrivo"
  verifica "launcher passed the arguments on" test "$(cat "$tmp/casa/argomenti")" = "uno due"
  verifica "classroom folder is private to the student" test "$(stat -c %a "$tmp/casa/quadrivo")" = 700
  if [ -f /etc/quadrivo/quadrivo.ini ]; then
    verifica "launcher copied /etc/quadrivo/quadrivo.ini" cmp -s /etc/quadrivo/quadrivo.ini "$tmp/casa/quadrivo/quadrivo.ini"
  fi
}
prova_lanciatore

# ---- 5. install, run as the service would, remove (root only, on a machine without them)
# Exit 77 is CTest's skip (SKIP_RETURN_CODE), reached only when every check above passed.
if [ "$(id -u)" != 0 ]; then
  fine_se_errori; echo "SKIP: installing needs root"; exit 77
fi
if dpkg-query -W -f='${Status}' quadrivo quadrivo-server 2>/dev/null | grep -q 'install ok installed'; then
  fine_se_errori
  echo "SKIP: quadrivo or quadrivo-server already installed on this machine: left untouched"
  exit 77
fi
getent passwd quadrivo-server >/dev/null || utente_nuovo=1
[ -e /var/lib/quadrivo-server ] || stato_nuovo=1
installati=1
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
       -o DPkg::Lock::Timeout=120 "$client" "$server" >"$tmp/apt.log" 2>&1; then
  cat "$tmp/apt.log" >&2
  echo "FAIL: apt-get install of both packages" >&2
  exit 1
fi
verifica "both packages installed" test "$(dpkg-query -W -f='${Status}\n' quadrivo quadrivo-server | sort -u)" = "install ok installed"
verifica "service user is a system user without a login shell" \
  bash -c '[ "$(getent passwd quadrivo-server | cut -d: -f3)" -lt 1000 ] && getent passwd quadrivo-server | grep -q ":/usr/sbin/nologin$"'
verifica "state folder belongs to the service user, mode 750" \
  test "$(stat -c '%U:%G %a' /var/lib/quadrivo-server)" = "quadrivo-server:quadrivo-server 750"
verifica "systemd-analyze verify accepts the unit" \
  systemd-analyze verify /lib/systemd/system/quadrivo-server.service
systemd-analyze security --offline=yes /lib/systemd/system/quadrivo-server.service 2>&1 | tail -1 || true
verifica "the service is not enabled" \
  test "$(systemctl is-enabled quadrivo-server.service 2>/dev/null || true)" = disabled
prova_lanciatore
if [ ! -e /var/lib/quadrivo/aula ]; then
  aula_nuova=1
  mkdir -p /var/lib/quadrivo/aula/media
  echo x >/var/lib/quadrivo/aula/media/_versi.txt
  printf '#!/bin/sh\nrm -f media/_*\n' >/var/lib/quadrivo/aula/delmedia.sh
  chmod 755 /var/lib/quadrivo/aula/delmedia.sh
  prova_lanciatore
  verifica "launcher copied the classroom media" test -f "$tmp/casa/quadrivo/media/_versi.txt"
  verifica "launcher copied an executable delmedia.sh" test -x "$tmp/casa/quadrivo/delmedia.sh"
fi

# The unit's own command line, with the questionnaire, state folder and port of this test.
porta=
for p in $(seq 100 1023); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then porta=$p; break; fi
done
[ -n "$porta" ] || { echo "FAIL: no free port below 1024" >&2; exit 1; }
mkdir -p "$tmp/stato"
chown quadrivo-server:quadrivo-server "$tmp/stato"
chmod 750 "$tmp/stato"
cp -r "$sorgenti/server/demo" "$tmp/q"
chmod -R a+rX "$tmp/q"
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/quadrivo-server.service)
utente=$(sed -n 's/^User=//p' /lib/systemd/system/quadrivo-server.service)
gruppo=$(sed -n 's/^Group=//p' /lib/systemd/system/quadrivo-server.service)
cartella=$(sed -n 's/^WorkingDirectory=//p' /lib/systemd/system/quadrivo-server.service)
# systemd's expansion: ${VAR} is one word, $VAR splits on blanks.
QUESTIONARIO=$tmp/q/questionario-demo.txt
OPZIONI="--port $porta --bind 127.0.0.1"
riga=${exec_start//\$\{QUESTIONARIO\}/$QUESTIONARIO}
riga=${riga//\$OPZIONI/$OPZIONI}
riga=${riga//$cartella/$tmp/stato}
read -ra comando <<<"$riga"
echo "service command: ${comando[*]}"
avvia() { # avvia EXTRA_SETPRIV_ARGS...: the command as the service user
  (cd "$tmp/stato" && exec setpriv --reuid="$utente" --regid="$gruppo" --clear-groups \
     --no-new-privs "$@" -- "${comando[@]}") >"$tmp/server.log" 2>&1 &
  pid_server=$!
}
attendi_ascolto() { # attendi_ascolto LOG PID: until the server listens or ends (10 s at most)
  for _ in $(seq 100); do
    grep -q 'in ascolto' "$1" && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
}
avvia --inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service \
      --bounding-set=-all,+net_bind_service
attendi_ascolto "$tmp/server.log" "$pid_server"
verifica "server listens on port $porta as $utente with the capability" grep -q 'in ascolto' "$tmp/server.log"
# A server that ended after starting is a failure, not a reason to leave out what follows.
verifica "server still running once it listens" kill -0 "$pid_server"
if kill -0 "$pid_server" 2>/dev/null; then
  # The process holds exactly one capability, CAP_NET_BIND_SERVICE (bit 10), and is not root.
  verifica "server process runs as $utente" \
    test "$(awk '/^Uid:/{print $2}' "/proc/$pid_server/status")" = "$(id -u "$utente")"
  # The capability opened the port; once bound, the server holds none at all.
  verifica "server gave up every capability after binding" \
    test "$(awk '/^CapEff:/{e=$2} /^CapPrm:/{p=$2} END{print e p}' "/proc/$pid_server/status")" = 00000000000000000000000000000000
  # A download: the access code scrambled with the default text key (173 counting down).
  codice=qv7k2m9x4p
  byte=""
  for ((i = 0; i < 10; i++)); do
    c=$(printf '%d' "'${codice:i:1}")
    byte+=$(printf '\\x%02x' $((c ^ (173 - i))))
  done
  exec 3<>"/dev/tcp/127.0.0.1/$porta"
  printf "$byte" >&3
  timeout 10 cat <&3 >"$tmp/risposta" || true
  exec 3<&-
  chiaro=""
  i=0
  for b in $(od -An -v -tu1 "$tmp/risposta"); do
    printf -v esa %02x $((b ^ (173 - i % 173)))
    printf -v carattere "\\x$esa"
    chiaro+=$carattere
    i=$((i + 1))
  done
  titolo=$(sed -n 5p "$QUESTIONARIO" | tr -d '\r')
  verifica "service served the questionnaire ($(stat -c %s "$tmp/risposta") bytes)" \
    env LC_ALL=C grep -qxF -- "$titolo" <<<"$chiaro"
  kill -TERM "$pid_server"
  wait "$pid_server" && codice_uscita=0 || codice_uscita=$?
  pid_server=
  verifica "server stopped cleanly on TERM" test "$codice_uscita" = 0
  verifica "results kept in the state folder, owned by the service user" \
    test "$(stat -c %U "$tmp/stato/results.sqlite")" = "$utente"
  scaricati=$(setpriv --reuid="$utente" --regid="$gruppo" --clear-groups \
                /usr/bin/quadrivo-server results --results "$tmp/stato/results.sqlite" 2>&1)
  verifica "the download is recorded" contiene "$scaricati" '127\.0\.0\.1'
fi
if [ -n "$pid_server" ]; then kill "$pid_server" 2>/dev/null; wait "$pid_server" 2>/dev/null || true; pid_server=; fi

# A teacher without root: any user starts serve on a port below 1024 thanks to the package.
verifica "the installed binary may bind low ports" contiene "$(getcap /usr/bin/quadrivo-server)" 'cap_net_bind_service=p'
verifica "the service settings are for root and the service only" \
  test "$(stat -c '%U:%G %a' /etc/default/quadrivo-server)" = "root:quadrivo-server 640"
mkdir -p "$tmp/docente"
chown nobody "$tmp/docente"
(cd "$tmp/docente" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
   /usr/bin/quadrivo-server serve "$QUESTIONARIO" --port "$porta" --bind 127.0.0.1 \
   --results "$tmp/docente/results.sqlite") >"$tmp/docente.log" 2>&1 &
pid_docente=$!
attendi_ascolto "$tmp/docente.log" "$pid_docente"
verifica "a user without root serves on port $porta" grep -q 'in ascolto' "$tmp/docente.log"
verifica "the test is kept beside the results for import, for its owner only" \
  test "$(stat -c '%U %a' "$tmp/docente/results.sqlite.verifiche")" = "nobody 600"
verifica "the teacher's server still running once it listens" kill -0 "$pid_docente"
kill -TERM "$pid_docente" 2>/dev/null
wait "$pid_docente" && codice_uscita=0 || codice_uscita=$?
verifica "the teacher's server stopped cleanly on TERM" test "$codice_uscita" = 0
cat "$tmp/docente.log"

# Without the capability the same command refuses the port and points to the service.
avvia --inh-caps=-all --bounding-set=-all
wait "$pid_server" && codice_uscita=0 || codice_uscita=$?
pid_server=
verifica "without the capability the port is refused (exit 1)" test "$codice_uscita" = 1
verifica "the port message points to the service and the capability" \
  grep -q 'CAP_NET_BIND_SERVICE.*systemctl start quadrivo-server' "$tmp/server.log"
cat "$tmp/server.log"

# Removal: programs go, settings stay until purge, results stay even then.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=120 quadrivo quadrivo-server >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; sbaglia "apt-get remove"; }
verifica "programs removed" bash -c '! test -e /usr/bin/quadrivo && ! test -e /usr/bin/quadrivo-server && ! test -e /lib/systemd/system/quadrivo-server.service'
verifica "settings kept after remove" test -f /etc/default/quadrivo-server
dpkg --purge quadrivo quadrivo-server >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; sbaglia "dpkg --purge"; }
installati=0
verifica "settings gone after purge" bash -c '! test -e /etc/default/quadrivo-server && ! test -e /etc/quadrivo/quadrivo.ini'
verifica "results folder kept after purge" test -d /var/lib/quadrivo-server
fine_se_errori
echo "test_pacchetti: all checks passed in $((SECONDS - inizio)) s"
