/*
 * Prints the results received, taken either from the classroom's own store or from the central
 * database. Both sources fill the same DatiRaccolti, which stampa_risultati turns into text.
 * Options that act on the classroom's file are refused together with --central before anything is
 * opened. On the local side --assign runs first and lets the command go on, while --regrade and
 * --archive finish it in place of the listing.
 */
#include "server/comandi/comando_results.h"

#include "server/centrale/centrale.h"
#include "server/comandi/comandi_classe.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/comando_archivio.h"
#include "server/comandi/opzioni.h"
#include "server/docente/operazioni_esiti.h"
#include "server/comandi/rettifiche_results.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/rapporti/verifiche.h"

#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <optional>

using namespace comando;

namespace {

// What the local store still has to send to the central database, if the store is here.
QString coda_verso_centrale(const QString& percorso_locale)
{
    // Tested before opening anything: where there is no results file there is no queue to report,
    // and the empty text makes the caller print nothing.
    if (!QFileInfo(percorso_locale).isFile()) return {};
    ArchivioEsiti locale; // brings an older file up to date, so the outbox is there
    UscitaCentrale uscita(QStringLiteral("quadrivo-uscita-lettura"));
    qlonglong quanti = 0;
    QString e;
    // A failure becomes a line of text instead of an error, because the queue only accompanies the
    // central results and must not stop them from being listed. The store has to be opened before
    // the outbox.
    if (!locale.apri(percorso_locale, Sincronia::Completa, true, e) ||
        !uscita.apri(percorso_locale, e) || !uscita.conta_in_attesa(quanti, e))
        return QStringLiteral("quadrivo-server: coda verso il database centrale in %1 non "
                              "leggibile: %2\n")
            .arg(percorso_locale, e);
    return QStringLiteral("In coda in %1, non ancora nel database centrale: %2\n")
        .arg(percorso_locale)
        .arg(quanti);
}

// The central results (of one classroom when `aula` is given), with the addresses that
// downloaded there.
bool leggi_centrale(const QString& conninfo, const QString& aula, QList<EsitoRegistrato>& esiti,
                    QSet<QString>& hanno_scaricato, QList<RettificaDomanda>& rettifiche,
                    QString& errore)
{
    DatabaseCentrale centrale(QStringLiteral("quadrivo-centrale-lettura"));
    // The chain stops at the first step that fails and keeps its message. The lists may already be
    // partly filled by then, so they are meaningful only when this returns true.
    if (centrale.apri(conninfo, false, errore) && centrale.leggi_esiti(aula, esiti, errore) &&
        centrale.leggi_scaricati(aula, hanno_scaricato, errore) &&
        centrale.leggi_rettifiche(aula, rettifiche, errore))
        return true;
    errore = QStringLiteral("database centrale: %1").arg(errore);
    return false;
}

// The central corrections apply to the results of their classroom and questionnaire.
void applica_rettifiche_centrali(QList<EsitoRegistrato>& esiti,
                                 const QList<RettificaDomanda>& rettifiche)
{
    QHash<QString, QList<RettificaDomanda>> per_prova;
    // The separator keeps pairs apart that would read the same when joined: "lab1" with "23" and
    // "lab12" with "3" would otherwise share a key.
    const auto prova = [](const QString& aula, const QString& impronta) {
        return aula + QLatin1Char('\n') + impronta;
    };
    for (const RettificaDomanda& r : rettifiche)
        per_prova[prova(r.aula, r.impronta_questionario)].append(r);
    // The corrections in force are worked out once for each classroom and questionnaire, not again
    // for each result.
    QHash<QString, QMap<int, RettificaDomanda>> in_vigore;
    for (auto it = per_prova.cbegin(); it != per_prova.cend(); ++it)
        in_vigore.insert(it.key(), rettifiche_in_vigore(it.value()));
    // A result whose pair has no corrections gets an empty map from value().
    for (EsitoRegistrato& e : esiti)
        applica_rettifiche(e, in_vigore.value(prova(e.aula, e.impronta_questionario)));
}

// results --assign "Veri Luca=Verdi Luca": the deliveries typed "Veri Luca" count for the listed
// "Verdi Luca". Only a correction beside them is stored; "Veri Luca=" takes it back.
std::optional<int> assegna_nomi(const QCommandLineParser& p, const OpzioniClasse& o,
                                ArchivioEsiti& archivio)
{
    OpzioniViste viste;
    std::optional<ElencoClasse> elenco;
    QString errore;
    QList<EsitoRegistrato> esiti;
    if (!o.leggi(p, viste, elenco, errore)) {
        err() << "quadrivo-server results: " << in_italiano(errore) << "\n";
        return Uso;
    }
    if (!elenco) {
        err() << "quadrivo-server results: --assign vuole anche --class ELENCO, l'elenco in cui "
                 "cercare lo studente\n";
        return Uso;
    }
    // Read once, before the loop: the same list serves all the --assign values.
    if (!archivio.leggi_esiti(esiti, errore)) return fallisce(errore);
    for (const QString& valore : p.values(o.assegna)) {
        // Splits at the first equals sign and tidies the spaces: "Veri  Luca = Verdi Luca" gives
        // "Veri Luca" and "Verdi Luca", and "Veri Luca=" gives an empty second name. Without the
        // sign the index is -1 and both halves are the whole text, which the test below refuses.
        const qsizetype uguale = valore.indexOf(QLatin1Char('='));
        const QString digitato = valore.left(uguale).simplified();
        const QString voluto = valore.mid(uguale + 1).simplified();
        if (uguale < 0 || digitato.isEmpty()) {
            err() << "quadrivo-server results: --assign vuole \"nome digitato=nome dell'elenco\", "
                     "per esempio --assign \"Veri Luca=Verdi Luca\"\n";
            return Uso;
        }
        // Values are handled one at a time, so those before a refused one have already been
        // carried out when the command stops.
        const AssegnazioneNome a =
            assegna_nome_digitato(archivio, *elenco, p.value(o.classe), esiti, digitato, voluto);
        if (a.esito == AssegnazioneNome::Esito::Errore) return fallisce(a.messaggio);
        // Success is reported through err() too, which keeps these messages out of a listing
        // redirected to a file.
        err() << "quadrivo-server results: " << a.messaggio << "\n";
        if (a.esito == AssegnazioneNome::Esito::Rifiutato) return Problemi;
    }
    // No exit code means that the caller goes on with the rest of the command.
    return std::nullopt;
}

QCommandLineOption opzione_csv()
{
    return {QStringLiteral("csv"),
            QStringLiteral("Valori separati da virgole, per un foglio di calcolo.")};
}

int results(const QCommandLineParser& p)
{
    const QCommandLineOption csv = opzione_csv();
    const OpzioniClasse classe;
    const OpzioniRettifica rettifica;
    if (const auto fine = controlla_opzioni_centrale(p, QStringLiteral("results"), false))
        return *fine;
    // One of the three is enough to take the correction path, so --apply without --regrade also
    // reaches rettifica_results instead of being ignored.
    const bool rettifiche = p.isSet(rettifica.rettifica) || p.isSet(rettifica.motivo) ||
                            p.isSet(rettifica.applica);
    if (rettifiche && p.isSet(opzione_centrale())) {
        err() << "quadrivo-server results: --regrade vale per il file dei risultati dell'aula, "
                 "non con --central\n";
        return Uso;
    }
    if (p.isSet(classe.assegna) && p.isSet(opzione_centrale())) {
        err() << "quadrivo-server results: --assign vale per il file dei risultati dell'aula, non "
                 "con --central\n";
        return Uso;
    }
    if (p.isSet(opzione_archivio()) && p.isSet(opzione_centrale())) {
        err() << "quadrivo-server results: --archive vale per il file dei risultati dell'aula, "
                 "non con --central\n";
        return Uso;
    }
    ArchivioEsiti archivio;
    QString errore;
    DatiRaccolti dati;
    QString coda_centrale;
    if (p.isSet(opzione_centrale())) {
        // The local queue is worth seeing above all when the central database cannot be read.
        coda_centrale = coda_verso_centrale(p.value(opzione_esiti()));
        QSet<QString> hanno_scaricato;
        QList<RettificaDomanda> rettifiche_centrali;
        if (!leggi_centrale(p.value(opzione_centrale()), p.value(opzione_aula()).trimmed(),
                            dati.esiti, hanno_scaricato, rettifiche_centrali, errore)) {
            // The queue follows the error, so the user learns what is still waiting on this
            // machine even without the central results.
            err() << "quadrivo-server: " << in_italiano(errore) << "\n" << coda_centrale;
            return Problemi;
        }
        // The central results are corrected here, before they are checked and printed.
        applica_rettifiche_centrali(dati.esiti, rettifiche_centrali);
        // Other classrooms' results: this machine's addresses tell nothing about their PCs.
        dati.avvisi = da_verificare(dati.esiti, hanno_scaricato, {});
    } else {
        if (!archivio.apri(p.value(opzione_esiti()), Sincronia::Completa, true, errore))
            return fallisce(errore);
        // Comes before the other local actions, so that a correction, an archive or a listing
        // asked for in the same command starts from a store with the names already assigned.
        if (p.isSet(classe.assegna))
            if (const auto fine = assegna_nomi(p, classe, archivio)) return *fine;
        // Tested before --archive: when both are given, only the correction is carried out.
        if (rettifiche) return rettifica_results(p, rettifica, classe, archivio);
        if (p.isSet(opzione_archivio())) return archivia_risultati(p, classe);
        if (!leggi_dati_esiti(archivio, dati, errore)) return fallisce(errore);
    }
    QString uscita;
    const int codice = stampa_risultati(p, classe, dati, uscita, errore);
    // errore can hold several lines and is printed whatever the exit code, so remarks on a
    // successful listing are shown as well. An empty text prints nothing.
    for (const QString& riga : errore.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        err() << "quadrivo-server results: " << in_italiano(riga) << "\n";
    out() << uscita;
    // With --csv or --excel the output is meant for a spreadsheet, so the queue line goes to err()
    // and does not end up as an extra row.
    if (!coda_centrale.isEmpty())
        (p.isSet(csv) || p.isSet(QStringLiteral("excel")) ? err() : out()) << coda_centrale;
    return codice;
}

} // namespace

Comando comando_results()
{
    // A second set of the option objects used in results: the parser matches them by name, so both
    // functions must take them from the same classes.
    const OpzioniClasse classe;
    Comando c;
    c.nome = QStringLiteral("results");
    c.descrizione = QStringLiteral("elenca i risultati ricevuti (--csv: per un foglio di calcolo)");
    c.spiegazione = QStringLiteral(
        "--class: lo stato di ogni studente dell'elenco; --questions: rapporto per domanda; "
        "--excel: CSV per un foglio di calcolo italiano.\n"
        "--assign \"Veri Luca=Verdi Luca\" (con --class): le consegne di un nome digitato male "
        "valgono per quello studente dell'elenco; il nome digitato resta.\n"
        "--regrade 7=B (anche più volte): corregge la chiave di una domanda dopo la prova e "
        "mostra quali risultati cambierebbero; --apply registra la correzione accanto alle "
        "consegne, che restano come sono arrivate. 7=B,C: tutte e due giuste; 7=tutti: punto a "
        "tutti; 7=annullata: la domanda non conta più; 7=: toglie la correzione.\n"
        "--archive CARTELLA: la copia in PDF della prova di ogni studente (con --class, la "
        "scuola e la classe dalle righe \"scuola=\" e \"classe=\" in testa all'elenco); il "
        "questionario accanto ai risultati, o quello di --questionnaire, deve essere quello "
        "servito.\n");
    // The bank's options too: --questionnaire is read as serve reads it.
    c.opzioni = QList<QCommandLineOption>{opzione_esiti(), opzione_csv()} + classe.per_results() +
                QList<QCommandLineOption>{opzione_centrale(), opzione_aula(), opzione_archivio()} +
                opzioni_banca_da_leggere() + OpzioniRettifica().tutte();
    // No positional arguments: the results file is chosen with an option, and results never looks
    // at the positional list.
    c.posizionali = 0;
    c.esegui = results;
    return c;
}
