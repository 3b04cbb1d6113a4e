/*
 * Reads a questionnaire or a bank exactly as far as needed to judge it, prints the problems on the
 * error stream and a one-line summary on the output. Nothing is served, and the exit code tells a
 * script whether the file can be used.
 */
#include "server/comandi/comando_check.h"

#include "core/impostazioni.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"

#include <QTextStream>

using namespace comando;

namespace {

int check(const QCommandLineParser& p)
{
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    // A bank is checked with placeholders for the passwords it was not given.
    RapportoConversione rapporto;
    // at(0) relies on `posizionali` being 1 in the entry below, which has the count checked before
    // this runs.
    const FileQuestionario f =
        leggi_verifica(p, p.positionalArguments().at(0), p.value(opzione_media()),
                       imp.codice_client, false, &rapporto);
    err() << descrivi_problemi(f) << riga_rapporto(f.percorso, rapporto);
    // Flushed so that the problems appear before the summary when both streams go to the same
    // terminal.
    err().flush();
    const Questionario& q = f.questionario;
    // Only errors change the exit code; with warnings alone the summary is still printed and the
    // result is Ok.
    if (q.ha_errori()) {
        err() << "quadrivo-server: il questionario ha errori\n";
        return Problemi;
    }
    // A time of zero means that the questionnaire sets none, so the client's default is named
    // instead.
    out() << f.percorso << ": " << quante_domande(q.domande.size()) << ", "
          << (q.minuti > 0 ? QStringLiteral("tempo %1").arg(quanti(q.minuti, "minuto", "minuti"))
                           : QStringLiteral("tempo predefinito del client (60 minuti)"))
          << ", " << q.media.size() << " media, codifica "
          << (q.codifica == Codifica::Utf8 ? "UTF-8" : "Windows-1252") << ", ";
    // A bank's passwords are lines of the text sent: without them the size is only a guess.
    if (banca_senza_password(p, f.percorso))
        out() << "circa " << q.testo.size()
              << " byte da inviare (la misura esatta dipende dalle password: dalle con "
                 "--start-password, --delivery-password e --correction-password): pronto\n";
    else
        out() << q.testo.size() << " byte da inviare: pronto\n";
    return Ok;
}

} // namespace

Comando comando_check()
{
    Comando c;
    c.nome = QStringLiteral("check");
    c.argomenti = QStringLiteral("QUESTIONARIO");
    c.descrizione =
        QStringLiteral("controlla il questionario e segnala i problemi con il numero di riga");
    c.spiegazione = QStringLiteral("QUESTIONARIO può essere anche un file %1, letto come fa "
                                   "convert.\n")
                        .arg(formati_per_esteso());
    c.opzioni =
        QList<QCommandLineOption>{opzione_impostazioni(), opzione_media()} + opzioni_banca();
    c.posizionali = 1;
    c.password_dall_ambiente = true;
    c.esegui = check;
    return c;
}
