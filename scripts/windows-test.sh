#!/usr/bin/env bash
# The windows stage of scripts/test.sh: cross-builds the client, the server and their tests for
# Windows (scripts/windows.sh --test) and runs every test program under Wine, headless; then the
# client against the server across the two systems, both ways, the cases a Windows test process
# cannot drive under Wine from Linux against the Windows server, and the teacher's launcher. The
# server's tests about Linux (raw sockets, file modes, root, the page in Chromium) stay on Linux.
# A program passes with exit 0 and its "Totals:" line; every function it skips is listed as left
# out, with the reason it gave.
#   QUADRIVO_BENCH_WINE=1  also 500 clients against the Windows server under Wine (figures only)
#   WINE_CARTELLA  the Wine prefix, default ~/.cache/quadrivo/wine (made on first use)
# Wine gets Debian's Liberation fonts, which have the metrics of Arial, Times New Roman and
# Courier New, so text is measured as on a Windows PC.
# Two things of Wine's own: it does not pass variables named QT_* to the program (the platform is
# given with -platform), and a console program's output may not reach the terminal (Qt Test
# writes it to a file).
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$PWD

# Appending: a plain open of /dev/stderr would empty a log file that stderr goes to.
qt=$(bash scripts/windows.sh --test | tee -a /dev/stderr | sed -n 's/^qt=//p' | tail -n 1)
[ -d "$qt" ] || { echo "windows-test.sh: no Qt for Windows" >&2; exit 1; }

# Tests that cannot work under Wine, each with its reason; they run on Linux in the base stage.
declare -A esclusi=(
)
# Test functions left out for now, each program with its reason: it runs only the functions
# named after "|" (Qt Test's command line), none when nothing follows, and the script says so.
declare -A in_attesa=(
  [test_guasti_server]="mille_connessioni_aperte_e_lasciate: a thousand Windows Qt sockets in the test's own process under Wine do not all connect in time; run below from Linux against the Windows server (server_ostile_windows)|cliente_che_gocciola_un_byte_alla_volta cliente_che_se_ne_va_prima_della_conferma esiti_interrotti_a_meta"
  [test_server_rete]="un_megabyte_di_spazzatura: the test's own Windows Qt socket under Wine misses the reset while its megabyte is still going; run below from Linux against the Windows server (server_ostile_windows)|scaricamento esiti client_muto_chiuso_dopo_l_attesa questionario_grande_a_un_client_lento analisi_dei_messaggi ogni_parte_iniziale_di_un_messaggio_attende"
)

cache=${QUADRIVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quadrivo}
export WINEPREFIX=${WINE_CARTELLA:-$cache/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  timeout 300 wine wineboot -i >/dev/null 2>&1
fi
# Liberation for the windows plugin (the prefix's fonts) and for the offscreen one, which
# reads the fonts in Qt's lib/fonts on Windows.
for fonts in "$WINEPREFIX/drive_c/windows/Fonts" "$qt/lib/fonts"; do
  mkdir -p "$fonts"
  cp -u /usr/share/fonts/truetype/liberation2/*.ttf "$fonts/"
done
# Qt's Italian texts where the test programs' Qt looks for them (the folder for schools has its
# own copy beside quadrivo.exe).
mkdir -p "$qt/translations"
cp -u /usr/share/qt6/translations/qt_it.qm /usr/share/qt6/translations/qtbase_it.qm "$qt/translations/"
# One Wine server for the whole stage rather than one per program.
wineserver -p 60 2>/dev/null || true

finestre() { sed 's|/|\\|g; s|^|Z:|' <<<"$1"; }
export WINEPATH="$(finestre "$qt/bin");$(finestre /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(finestre /usr/x86_64-w64-mingw32/lib)"
plugin=$(finestre "$qt/plugins/platforms")

esiti=build-windows/esiti
rm -rf "$esiti"
mkdir -p "$esiti"
passati=() falliti=() saltati=()
# resoconto NAME OUTPUT EXIT START: a Qt Test program's outcome. A pass needs exit 0 and the
# totals line, which a program that died on the way never wrote; each function it skipped is
# left out, with its reason.
resoconto() {
  local t=$1 uscita=$2 esito=$3 inizio=$4 riassunto riga
  riassunto=$(grep -E '^Totals:' "$uscita" 2>/dev/null || true)
  while IFS= read -r riga; do
    saltati+=("$t: $riga")
  done < <(grep -E '^SKIP   :' "$uscita" 2>/dev/null |
    sed -E 's/^SKIP   : [A-Za-z_0-9]+::([A-Za-z_0-9]+)(\([^)]*\))? /\1: /' | sort -u)
  if [ "$esito" -eq 0 ] && [ -n "$riassunto" ]; then
    passati+=("$t")
    echo "windows: PASS $t ($((SECONDS - inizio)) s) $riassunto"
  else
    falliti+=("$t")
    echo "windows: FAIL $t (exit $esito, $((SECONDS - inizio)) s) ${riassunto:-no totals line}"
    grep -E '^(FAIL!|   Loc:|QFATAL|QWARN)' -A0 "$uscita" 2>/dev/null | head -n 20 || true
  fi
}
# completo OUTPUT: a Qt Test output whose every function ran and passed.
completo() {
  grep -qE '^Totals: [0-9]+ passed, 0 failed, 0 skipped' "$1" 2>/dev/null
}
mapfile -t programmi < <(find build-windows -maxdepth 1 -name 'test_*.exe' | sort)
[ ${#programmi[@]} -gt 0 ] || { echo "windows-test.sh: no test programs" >&2; exit 1; }
for exe in "${programmi[@]}"; do
  t=$(basename "$exe" .exe)
  if [ -n "${esclusi[$t]:-}" ]; then
    saltati+=("$t: ${esclusi[$t]}")
    continue
  fi
  [ "$t" = test_link_server_linux ] && continue # below, with the server
  [ "$t" = test_link_uscite_windows ] && continue # below, with a display
  uscita=$radice/$esiti/$t.txt
  inizio=$SECONDS
  esito=0
  # Programs that make a QGuiApplication (or a QApplication) take the platform; the pure ones
  # do not know the option, even when a library they link uses Qt Gui (the archive's PDF).
  piattaforma=()
  importati=$(x86_64-w64-mingw32-objdump -p "$exe")
  if [[ "$importati" =~ GuiApplicationC[12]|12QApplicationC[12] ]]; then
    piattaforma=(-platform offscreen -platformpluginpath "$plugin")
  fi
  funzioni=()
  if [ -n "${in_attesa[$t]:-}" ]; then
    read -r -a funzioni <<<"${in_attesa[$t]#*|}"
    if [ ${#funzioni[@]} -eq 0 ]; then
      saltati+=("$t: ${in_attesa[$t]%%|*}")
      continue
    fi
    saltati+=("$t: only ${funzioni[*]}: ${in_attesa[$t]%%|*}")
  fi
  # Bounded like CTest's 300 s.
  (cd build-windows && timeout -k 10 300 wine "./$t.exe" "${piattaforma[@]}" \
    -o "$(finestre "$uscita"),txt" ${funzioni[@]+"${funzioni[@]}"} >/dev/null 2>&1) || esito=$?
  resoconto "$t" "$uscita" "$esito" "$inizio"
done
# End to end over loopback, on a free port picked by the kernel: the Windows client against the
# Linux server and against the Windows one, the Linux client against the Windows one. The Linux
# side is the base build's.
server_windows=$radice/build-windows/quadrivo-server-windows/quadrivo-server.exe
porta_libera() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
attendi_porta() {
  for _ in $(seq 150); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
costruisci_linux() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target quadrivo-server test_link_server_linux \
    test_server_ostile "$@" >/dev/null
}
# risultati_giusti CSV: the one result of the run, VERDI ANNA with 2 right of 3, and no other.
risultati_giusti() {
  python3 - "$1" <<'FINE'
import csv, io, sys
testo = open(sys.argv[1], encoding="utf-8-sig").read().replace("\r", "")
righe = list(csv.DictReader(io.StringIO(testo)))
giusto = [(r.get("nome"), r.get("esatte"), r.get("totale")) for r in righe] == [("VERDI ANNA", "2", "3")]
if not giusto:
    print("windows: %s: expected one result, VERDI ANNA 2 of 3: %s" % (sys.argv[1], righe), file=sys.stderr)
sys.exit(0 if giusto else 1)
FINE
}
# e2e NAME SERVER CLIENT: SERVER linux|windows, CLIENT linux|windows.
e2e() {
  local nome=$1 lato_server=$2 lato_client=$3
  local lavoro=$radice/$esiti/$nome uscita=$radice/$esiti/$nome.txt
  rm -rf "$lavoro"
  mkdir -p "$lavoro"
  local opzioni=(-platform offscreen -platformpluginpath "$plugin")
  (cd build-windows && QUADRIVO_E2E_CARTELLA=$(finestre "$lavoro") timeout 120 wine \
    ./test_link_server_linux.exe "${opzioni[@]}" -o "$(finestre "$lavoro/scrivi.txt"),txt" \
    questionario >/dev/null 2>&1) || return 1
  completo "$lavoro/scrivi.txt" || return 1
  local porta
  porta=$(porta_libera)
  if [ "$lato_server" = linux ]; then
    (cd "$lavoro" && exec "$radice/build/quadrivo-server" serve prova.txt --port "$porta" \
      --bind 127.0.0.1 --results esiti.sqlite >server.log 2>&1) &
  else
    (cd "$lavoro" && exec wine "$server_windows" serve prova.txt --port "$porta" \
      --bind 127.0.0.1 --results esiti.sqlite >server.log 2>&1) &
  fi
  local server=$!
  local esito=0
  attendi_porta "$porta" || esito=1
  if [ "$lato_client" = windows ]; then
    (cd build-windows && QUADRIVO_E2E_SERVER="127.0.0.1[$porta]" timeout -k 10 300 wine \
      ./test_link_server_linux.exe "${opzioni[@]}" -o "$(finestre "$uscita"),txt" \
      prova_completa >/dev/null 2>&1) || esito=1
  else
    QT_QPA_PLATFORM=offscreen QUADRIVO_E2E_SERVER="127.0.0.1[$porta]" timeout -k 10 300 \
      "$test_linux" -o "$uscita,txt" prova_completa >/dev/null 2>&1 || esito=1
  fi
  # The client's run went through, not skipped for want of its server.
  completo "$uscita" || esito=1
  # Ctrl+C (Wine turns the signal into the console's event): the server stops on its own.
  kill -INT "$server" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$server" 2>/dev/null; then
    echo "windows: $nome: the server did not stop at Ctrl+C" >&2
    kill "$server" 2>/dev/null || true
    esito=1
  fi
  wait "$server" 2>/dev/null || true
  grep -q 'fermato' "$lavoro/server.log" || esito=1
  # The server stored it: one result, 2 right of 3, read by the Linux server (the same file on
  # both systems) and, for the Windows server's file, by the Windows one too.
  (cd "$lavoro" && "$radice/build/quadrivo-server" results --results esiti.sqlite --csv) \
    >"$lavoro/risultati.csv" || esito=1
  risultati_giusti "$lavoro/risultati.csv" || esito=1
  if [ "$lato_server" = windows ]; then
    (cd "$lavoro" && wine "$server_windows" results --results esiti.sqlite --csv) \
      >"$lavoro/risultati-windows.csv" 2>/dev/null || esito=1
    risultati_giusti "$lavoro/risultati-windows.csv" || esito=1
  fi
  return $esito
}
if [ -f build-windows/test_link_server_linux.exe ]; then
  costruisci_linux
  test_linux=$(find "$radice/build" -name test_link_server_linux -type f -perm -u+x | head -n 1)
  for caso in "test_link_server_linux linux windows:the Windows client against the Linux server" \
    "e2e_server_windows windows windows:the Windows client against the Windows server" \
    "e2e_client_linux windows linux:the Linux client against the Windows server"; do
    read -r nome lato_server lato_client <<<"${caso%%:*}"
    inizio=$SECONDS
    if [ "$lato_server" = windows ] && [ ! -f "$server_windows" ]; then continue; fi
    if e2e "$nome" "$lato_server" "$lato_client"; then
      passati+=("$nome")
      echo "windows: PASS $nome, ${caso#*:} ($((SECONDS - inizio)) s)"
    else
      falliti+=("$nome")
      echo "windows: FAIL $nome, ${caso#*:}; see $esiti/$nome/"
    fi
  done
  # What a Windows test process cannot drive under Wine, from Linux against the Windows server
  # under Wine: a thousand connections opened at once and dropped, a megabyte of junk. The
  # Linux test starts the server through a script of one line.
  if [ -f "$server_windows" ]; then
    inizio=$SECONDS
    printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$server_windows" >"$esiti/server-wine.sh"
    chmod +x "$esiti/server-wine.sh"
    uscita=$radice/$esiti/server_ostile_windows.txt
    esito=0
    QUADRIVO_SERVER_DA_PROVARE=$radice/$esiti/server-wine.sh timeout -k 10 600 \
      "$(find "$radice/build" -name test_server_ostile -type f -perm -u+x | head -n 1)" \
      -o "$uscita,txt" mille_connessioni_a_un_server_vero \
      un_megabyte_di_spazzatura_a_un_server_vero >/dev/null 2>&1 || esito=$?
    completo "$uscita" || [ "$esito" -ne 0 ] || esito=1
    resoconto server_ostile_windows "$uscita" "$esito" "$inizio"
  fi
fi
# The teacher's launcher, given a bank: it asks the three passwords (here on standard input),
# keeps the results beside the bank and serves the page. Stopped from outside once it serves.
verifica() {
  local lavoro=$radice/$esiti/avvia-verifica
  rm -rf "$lavoro"
  mkdir -p "$lavoro/classe"
  cp -r build-windows/quadrivo-server-windows "$lavoro/cartella"
  cp server/demo/verifica-demo.gift "$lavoro/classe/verifica.gift"
  cp -r server/demo/media-originali "$lavoro/classe/"
  local porta pagina esito=0
  porta=$(porta_libera)
  pagina=$(porta_libera)
  printf 'parti\r\nconsegna\r\ncorreggi\r\n' >"$lavoro/password.txt"
  (cd "$lavoro" && QUADRIVO_SENZA_PAUSA=1 QUADRIVO_SENZA_BROWSER=1 \
    QUADRIVO_PAGINA="127.0.0.1:$pagina" QUADRIVO_OPZIONI="--port $porta --bind 127.0.0.1" \
    exec timeout -k 5 120 wine cmd /c "$(finestre "$lavoro/cartella/avvia-verifica.bat")" \
    "$(finestre "$lavoro/classe/verifica.gift")" <password.txt >console.txt 2>&1) &
  local lanciatore=$!
  attendi_porta "$porta" || esito=1
  attendi_porta "$pagina" || esito=1
  # The page, and its data naming the test being served.
  local indirizzo
  indirizzo=$(curl -fsSL -o "$lavoro/pagina.html" -w '%{url_effective}' \
    "http://127.0.0.1:$pagina/" 2>/dev/null) || esito=1
  grep -q '<title>Quadrivo – la classe</title>' "$lavoro/pagina.html" || esito=1
  curl -fsS "${indirizzo%/}/dati" >"$lavoro/dati.json" 2>/dev/null || esito=1
  grep -qE '"questionario": *"verifica.gift"' "$lavoro/dati.json" || esito=1
  [ -f "$lavoro/classe/verifica-risultati.sqlite" ] || esito=1
  wineserver -k 2>/dev/null || true
  wait "$lanciatore" 2>/dev/null || true
  return $esito
}
if [ -f build-windows/quadrivo-server-windows/avvia-verifica.bat ]; then
  if verifica; then
    passati+=(avvia-verifica.bat)
    echo "windows: PASS avvia-verifica.bat, the teacher's launcher"
  else
    falliti+=(avvia-verifica.bat)
    echo "windows: FAIL avvia-verifica.bat, the teacher's launcher; see $esiti/avvia-verifica/"
  fi
fi
# A class at once against the Windows server under Wine: figures, not a test.
if [ "${QUADRIVO_BENCH_WINE:-0}" = 1 ] && [ -f "$server_windows" ]; then
  costruisci_linux bench_server_load
  printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$server_windows" >"$esiti/server-wine.sh"
  chmod +x "$esiti/server-wine.sh"
  (cd "$esiti" && "$(find "$radice/build" -name bench_server_load -type f | head -n 1)" \
    --clienti 500 --sync full --server "$radice/$esiti/server-wine.sh") | sed 's/^/windows: bench /' || true
fi
# The lab's launcher, in a copy of the folder for the lab PCs whose client only writes down its
# arguments: IT's settings and the teacher's media reach the classroom folder, and the client
# starts there.
lanciatore() {
  local lavoro=$radice/$esiti/lanciatore
  local comuni=$WINEPREFIX/drive_c/ProgramData/Quadrivo
  rm -rf "$lavoro" "$comuni"
  mkdir -p "$lavoro/aula" "$comuni/aula/media"
  cp -r build-windows/quadrivo-windows "$lavoro/cartella"
  cp build-windows/scrivi_argomenti.exe "$lavoro/cartella/quadrivo.exe"
  printf 'codice_client=abcdefghij\r\n' >"$comuni/quadrivo.ini"
  echo immagine >"$comuni/aula/media/_1.jpg"
  local esito=0
  QUADRIVO_AULA=$(finestre "$lavoro/aula") timeout 60 wine cmd /c \
    "$(finestre "$lavoro/cartella/avvia-quadrivo.bat")" argomenti.txt uno >/dev/null 2>&1 || esito=1
  for _ in $(seq 50); do
    [ -s "$lavoro/aula/argomenti.txt" ] && break
    sleep 0.2
  done
  grep -qx uno "$lavoro/aula/argomenti.txt" 2>/dev/null || esito=1
  grep -q abcdefghij "$lavoro/aula/quadrivo.ini" 2>/dev/null || esito=1
  [ -f "$lavoro/aula/media/_1.jpg" ] || esito=1
  rm -rf "$comuni"
  return $esito
}
if [ -f build-windows/quadrivo-windows/avvia-quadrivo.bat ]; then
  if lanciatore; then
    passati+=(avvia-quadrivo.bat)
    echo "windows: PASS avvia-quadrivo.bat, the lab's launcher"
  else
    falliti+=(avvia-quadrivo.bat)
    echo "windows: FAIL avvia-quadrivo.bat, the lab's launcher; see $esiti/lanciatore/"
  fi
fi
# Leaving the window needs Windows' own window system: Wine draws it on an X display of its own,
# where the other program's window takes the activation and gives it back when it closes.
if [ -f build-windows/test_link_uscite_windows.exe ]; then
  inizio=$SECONDS
  uscita=$radice/$esiti/test_link_uscite_windows.txt
  wineserver -k 2>/dev/null || true
  esito=0
  (cd build-windows && timeout -k 10 300 xvfb-run -a -s "-screen 0 1280x1024x24" wine \
    ./test_link_uscite_windows.exe -platform windows -platformpluginpath "$plugin" \
    -o "$(finestre "$uscita"),txt" >/dev/null 2>&1) || esito=$?
  resoconto test_link_uscite_windows "$uscita" "$esito" "$inizio"
fi
wineserver -k 2>/dev/null || true

for s in ${saltati[@]+"${saltati[@]}"}; do echo "windows: left out: $s"; done
echo "windows: ${#passati[@]} passed, ${#falliti[@]} failed, ${#saltati[@]} with functions left out; outputs in $esiti/"
[ ${#falliti[@]} -eq 0 ]
