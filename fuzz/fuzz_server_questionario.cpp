// The server's questionnaire check on any file a teacher could hand it: never a crash, and a
// questionnaire it accepts is one the client reads exactly as the server counted it.
#include "core/lettore.h"
#include "core/numeri.h"
#include "core/protocollo.h"
#include "server/questionario/questionario.h"
#include "verifica.h"

#include <QList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    const QByteArray contenuto(reinterpret_cast<const char*>(dati), qsizetype(n));
    const Questionario q = prepara_questionario(contenuto, "qv7k2m9x4p");
    if (q.ha_errori()) {
        VERIFICA(q.testo.isEmpty());
        return 0;
    }
    VERIFICA(!q.testo.isEmpty() && q.testo.endsWith('\n'));
    VERIFICA(q.domande.size() >= 1 && q.domande.size() <= massimo_domande);
    VERIFICA(q.pwd_consegna.size() == larghezza_password);
    for (const DatiDomanda& d : q.domande)
        VERIFICA(d.risposte >= 1 && d.risposte <= 5 && d.corretta >= 1 && d.corretta <= d.risposte);

    // Read as the client reads it: six header fields, then 13 per question, nothing left over.
    qint32 i = 1;
    qint32 posizione = 1;
    QList<Testo> campi;
    for (;;) {
        const Testo campo = spezza_str(q.testo, i, posizione);
        if (posizione == -1) break;
        campi.append(campo);
    }
    VERIFICA(campi.size() == righe_testata + righe_domanda * q.domande.size());
    VERIFICA(!campi[0].startsWith(prefisso_kill));
    // The client accepts the text once more bytes than declared have come: all of them.
    const double dichiarata = valore_numerico(campi[5]);
    VERIFICA(campi[5].size() <= 7);
    VERIFICA(dichiarata == double(q.testo.size() - 1));
    return 0;
}
