/*
 * Prepares the clients' media folder from a folder of originals, using the initial file key from
 * the settings. When a questionnaire is named, it is read first and the names of its media become
 * a filter; otherwise the whole folder is passed on without one. impacchetta_media does the
 * packing and reports the files, the warnings and where the scripts went.
 */
#include "server/comandi/comando_pack_media.h"

#include "core/impostazioni.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"
#include "server/questionario/pacchetto_media.h"

#include <QTextStream>

#include <optional>

using namespace comando;

namespace {

QCommandLineOption opzione_questionario()
{
    return {QStringLiteral("questionnaire"),
            QStringLiteral("Copia solo i media che il questionario usa."),
            QStringLiteral("QUESTIONARIO")};
}

int pack_media(const QCommandLineParser& p)
{
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    // Empty means no filter. An engaged but empty list is different: the questionnaire uses no
    // media files.
    std::optional<QStringList> usati;
    if (p.isSet(opzione_questionario())) {
        // The folder of originals serves as the media folder here, so the questionnaire is checked
        // against the files about to be packed.
        const FileQuestionario f =
            leggi_verifica(p, p.value(opzione_questionario()), p.positionalArguments().at(0),
                           imp.codice_client, false);
        if (f.questionario.ha_errori()) {
            err() << descrivi_problemi(f) << "quadrivo-server: il questionario ha errori\n";
            return Problemi;
        }
        // Needed even when nothing is appended, otherwise a questionnaire without media would look
        // like no questionnaire. Links are left out below because they have no file to copy.
        usati.emplace();
        for (const RiferimentoMedia& m : f.questionario.media)
            if (m.tipo != TipoMedia::Link) usati->append(m.nome);
    }
    EsitoPacchetto esito;
    QString errore;
    const bool ok =
        impacchetta_media(p.positionalArguments().at(0), p.positionalArguments().at(1),
                          imp.chiave_iniziale_file, esito, errore, usati ? &*usati : nullptr);
    // Warnings come before the test of ok, so they are seen even when packing fails.
    for (const QString& a : std::as_const(esito.avvisi))
        err() << "quadrivo-server: avviso: " << in_italiano(a) << "\n";
    if (!ok) return fallisce(errore);
    out() << esito.impacchettati.size() << " file in " << p.positionalArguments().at(1)
          << "; delmedia.sh e delmedia.bat in " << esito.cartella_script << "\n";
    return Ok;
}

} // namespace

Comando comando_pack_media()
{
    Comando c;
    c.nome = QStringLiteral("pack-media");
    c.argomenti = QStringLiteral("CARTELLA_ORIGINALI CARTELLA_MEDIA");
    c.descrizione = QStringLiteral("prepara la cartella media dei client e gli script "
                                   "delmedia.sh/.bat");
    c.opzioni = QList<QCommandLineOption>{opzione_impostazioni(), opzione_questionario()} +
                opzioni_banca_da_leggere();
    // pack_media reads arguments 0 and 1 without testing how many there are, and relies on this
    // number.
    c.posizionali = 2;
    c.esegui = pack_media;
    return c;
}
