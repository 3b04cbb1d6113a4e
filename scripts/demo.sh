#!/usr/bin/env bash
# A test in class, on one machine: prepares demo/ with the sample questionnaire, its media and
# quadrivo.ini, starts the server on 127.0.0.1 and opens the client there.
#   QUADRIVO_BUILD  build folder (default: build)
#   QUADRIVO_PORTA  server port (default: 10100)
set -euo pipefail

radice="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUADRIVO_BUILD:-$radice/build}"
build="$(cd "$build" 2> /dev/null && pwd || echo "$build")"
porta="${QUADRIVO_PORTA:-10100}"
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

"$server" serve "$demo/questionario-demo.txt" --bind 127.0.0.1 --port "$porta" \
    --results "$demo/risultati.sqlite" --settings "$demo/quadrivo.ini" 2> "$demo/server.log" &
pid_server=$!
ferma_server() {
    if kill -0 "$pid_server" 2> /dev/null; then
        kill "$pid_server" 2> /dev/null || true
        wait "$pid_server" 2> /dev/null || true
    fi
}
trap ferma_server EXIT

# Wait (at most 10 s) for the server to listen.
for _ in $(seq 1 50); do
    grep -q "in ascolto" "$demo/server.log" 2> /dev/null && break
    if ! kill -0 "$pid_server" 2> /dev/null; then
        echo "Il server non è partito:" >&2
        cat "$demo/server.log" >&2
        exit 1
    fi
    sleep 0.2
done

cat <<TESTO

Il server di prova ascolta su 127.0.0.1, porta $porta (registro: demo/server.log).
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
    # The client looks for quadrivo.ini, media/ and delmedia.sh in its working directory.
    (cd "$demo" && "$client") || true
fi

ferma_server
trap - EXIT
echo
"$server" results --results "$demo/risultati.sqlite"
