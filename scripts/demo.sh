#!/usr/bin/env bash
# A test in class, on one machine: prepares demo/ with the sample questionnaire, its media and
# quadrivo.ini, starts the teacher's page on demo/ with the test served on 127.0.0.1, and opens
# the page and the client there: both sides of a test at once.
#   QUADRIVO_BUILD   build folder (default: build)
#   QUADRIVO_PORTA   server port (default: 10100)
#   QUADRIVO_PAGINA  the teacher's page's port (default: 10180)
set -euo pipefail

radice="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUADRIVO_BUILD:-$radice/build}"
build="$(cd "$build" 2> /dev/null && pwd || echo "$build")"
porta="${QUADRIVO_PORTA:-10100}"
porta_pagina="${QUADRIVO_PAGINA:-10180}"
server="$build/quadrivo-server"
client="$build/quadrivo"
demo="$radice/demo"

for programma in "$server" "$client"; do
    if [ ! -x "$programma" ]; then
        echo "Manca $programma: compila prima con" >&2
        echo "  cmake -S . -B build && cmake --build build -j\"\$(nproc)\"" >&2
        exit 1
    fi
done

# A fresh folder every time: the client deletes the media at the end of each test.
rm -rf -- "$demo"
mkdir -p -- "$demo"
cp -- "$radice/server/demo/questionario-demo.txt" "$demo/"
cp -R -- "$radice/server/demo/media-originali" "$demo/"
cat > "$demo/quadrivo.ini" <<'FINE'
codice_client=qv7k2m9x4p
chiave_iniziale_testo=173
chiave_iniziale_file=91
FINE

"$server" check "$demo/questionario-demo.txt" --settings "$demo/quadrivo.ini"
"$server" pack-media "$demo/media-originali" "$demo/media" --settings "$demo/quadrivo.ini"

"$server" docente "$demo" --bind 127.0.0.1 --port "$porta" --panel "127.0.0.1:$porta_pagina" \
    --settings "$demo/quadrivo.ini" 2> "$demo/server.log" &
pid_server=$!
ferma_server() {
    if kill -0 "$pid_server" 2> /dev/null; then
        kill "$pid_server" 2> /dev/null || true
        wait "$pid_server" 2> /dev/null || true
    fi
}
trap ferma_server EXIT

# Wait (at most 10 s) for the page to listen.
for _ in $(seq 1 50); do
    grep -q "pagina del docente" "$demo/server.log" 2> /dev/null && break
    if ! kill -0 "$pid_server" 2> /dev/null; then
        echo "Il server non è partito:" >&2
        cat "$demo/server.log" >&2
        exit 1
    fi
    sleep 0.2
done

# "Avvia", as the page sends it (the sample questionnaire holds its own passwords).
corpo='{"banca":"questionario-demo.txt","password":["","",""],"conferme":["","",""],'
corpo+='"minuti":"","elenco":"","massimo":"10","minimo":"0","passo":"0,01"}'
exec 3<> "/dev/tcp/127.0.0.1/$porta_pagina"
printf 'POST /avvia HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Quadrivo-Azione: avvia\r\nContent-Type: application/json\r\nContent-Length: %s\r\nConnection: close\r\n\r\n%s' \
    "$porta_pagina" "${#corpo}" "$corpo" >&3
# The answer ends with its JSON's closing brace; the page keeps the connection open after it.
risposta=""
IFS= read -r -t 20 -d '}' risposta <&3 || true
exec 3<&-
if ! grep -q "Verifica avviata" <<< "$risposta"; then
    echo "La verifica non è partita:" >&2
    sed -n '$p' <<< "$risposta" >&2
    cat "$demo/server.log" >&2
    exit 1
fi
pagina="http://127.0.0.1:$porta_pagina/verifica/questionario-demo-risultati.sqlite/"

cat <<TESTO

Il server di prova ascolta su 127.0.0.1, porta $porta (registro: demo/server.log).
La pagina del docente: http://127.0.0.1:$porta_pagina/ (la classe dal vivo: $pagina)
Nella finestra del client:
  1. clicca sul campo "Cognome e Nome" e scrivi il tuo al posto di quello che c'è;
  2. clicca sul campo del server e scrivi, al posto di localhost:   127.0.0.1[$porta]
  3. premi "Carico questionario dal SERVER" e attendi 7 secondi;
  4. password per iniziare il test:  inizia
  5. rispondi alle 10 domande (15 minuti; la domanda 2 mostra un'immagine,
     la 3 apre un documento, la 4 un link);
  6. password per la correzione:     correggi
  7. premi "INVIO AL SERVER risultati"; alla fine della revisione scrivi di nuovo: correggi

TESTO

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Nessuno schermo grafico disponibile: avvia il client da un desktop, nella cartella demo:"
    echo "  cd \"$demo\" && \"$client\""
    if [ -t 0 ]; then
        echo "Il server resta acceso finché non premi Invio."
        read -r _
    fi
else
    # The teacher's side in the browser, beside the student's.
    if command -v xdg-open > /dev/null; then xdg-open "$pagina" > /dev/null 2>&1 || true; fi
    # The client looks for quadrivo.ini, media/ and delmedia.sh in its working directory.
    (cd "$demo" && "$client") || true
fi

ferma_server
trap - EXIT
echo
"$server" results --results "$demo/questionario-demo-risultati.sqlite"
