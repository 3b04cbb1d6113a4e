/*
 * Builds the school's PDF archive from a results file. archivia_risultati loads the deliveries,
 * applies the assigned names and the key corrections, then looks for the questionnaire and accepts
 * it by its fingerprint rather than by its file name. The deliveries that belong to it are sorted,
 * and scrivi_archivio asks a callback for one copy at a time. The lists made along the way refer
 * to one another by index into `esiti`, so that list must keep its order from the moment it is
 * read. vuole_archivio is separate: it inspects the raw arguments, with no parser.
 */
#include "server/comandi/comando_archivio.h"

#include "core/impostazioni.h"
#include "server/archivio/cartella_archivio.h"
#include "server/archivio/copia_prova.h"
#include "server/comandi/comandi_classe.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/esiti/rettifiche.h"
#include "server/esiti/uscita_centrale.h"
#include "server/questionario/file_questionario.h"
#include "server/rapporti/verifiche.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMap>

#include <algorithm>

using namespace comando;

namespace {

// Each call writes the prefix and so begins a new message; the rest of the same message is chained
// onto the returned stream.
QTextStream& avviso()
{
    return err() << "quadrivo-server results: ";
}

// The questionnaire named, or the one the results were collected with, beside the results file
// or in the current folder; empty when none is there.
QString percorso_questionario(const QCommandLineParser& p, const OpzioniClasse& o,
                              const QList<EsitoRegistrato>& esiti, QStringList& cercati)
{
    // A file named with the option is the only candidate: when it is missing there is no fallback.
    // `cercati` also goes back to the caller, which lists it in its message.
    if (p.isSet(o.questionario)) {
        cercati = {p.value(o.questionario)};
    } else {
        // constLast() needs at least one result, so this may be called only when `esiti` is not
        // empty. Only the file name of the recorded path is kept: results in /dati/5A.sqlite
        // collected with /altro/storia.txt look for /dati/storia.txt, then for storia.txt in the
        // current folder.
        const QString nome = QFileInfo(esiti.constLast().questionario).fileName();
        cercati = {QFileInfo(p.value(opzione_esiti())).dir().filePath(nome), nome};
        cercati.removeDuplicates();
    }
    for (const QString& c : std::as_const(cercati))
        if (QFileInfo(c).isFile()) return c;
    return {};
}

// When the PC at `indirizzo` last received the test before `ricevuto`; invalid when unknown.
QDateTime ricevuta_la_prova(const QHash<QString, QList<QDateTime>>& scaricamenti,
                            const QString& indirizzo, const QDateTime& ricevuto)
{
    // An address with no recorded download gives an empty list, for which begin and end coincide
    // and the result is an invalid time.
    const QList<QDateTime> volte = scaricamenti.value(indirizzo);
    // The list must be in ascending order. upper_bound finds the first download later than the
    // delivery, and the one before it is the answer: with downloads at 9:00 and 9:20, a delivery
    // at 9:15 gives 9:00 and one at 8:50 gives none. A download at the very moment of the delivery
    // counts.
    const auto dopo = std::upper_bound(volte.cbegin(), volte.cend(), ricevuto);
    return dopo == volte.cbegin() ? QDateTime() : *(dopo - 1);
}

} // namespace

QCommandLineOption opzione_archivio()
{
    // vuole_archivio spells this name out by hand, so the two must change together.
    return {QStringLiteral("archive"),
            QStringLiteral("Scrive in CARTELLA la copia in PDF della prova di ogni studente, "
                           "classe.pdf con tutte e SHA256SUMS, per l'archivio della scuola."),
            QStringLiteral("CARTELLA")};
}

bool vuole_archivio(const QStringList& argomenti)
{
    // value(0) gives an empty string when there are no arguments, so an empty list simply answers
    // false.
    if (argomenti.value(0) != QLatin1String("results")) return false;
    for (const QString& a : argomenti.mid(1)) {
        // After a bare -- the parser takes everything as positional, so an --archive there is not
        // the option.
        if (a == QLatin1String("--")) break;
        // Both the separate value and the = form are matched; the = is part of the prefix, so a
        // longer option name that merely begins with "archive" does not match.
        if (a == QLatin1String("--archive") || a == QLatin1String("-archive") ||
            a.startsWith(QLatin1String("--archive=")) || a.startsWith(QLatin1String("-archive=")))
            return true;
    }
    return false;
}

// Wrong class options return Uso and a questionnaire that is missing, unreadable or not the right
// one returns Problemi, all before anything is written to the archive folder. A results file with
// no deliveries skips the questionnaire and still reaches scrivi_archivio, with zero copies.
int archivia_risultati(const QCommandLineParser& p, const OpzioniClasse& o)
{
    const QString percorso_esiti = p.value(opzione_esiti());
    OpzioniViste viste;
    std::optional<ElencoClasse> elenco;
    QString errore;
    if (!o.leggi(p, viste, elenco, errore)) {
        avviso() << in_italiano(errore) << "\n";
        return Uso;
    }
    ArchivioEsiti archivio;
    QList<EsitoRegistrato> esiti;
    QList<Scaricamento> scaricamenti;
    QList<QPair<QString, QString>> nomi;
    QSet<QString> hanno_scaricato;
    QList<RettificaDomanda> storia;
    // The chain stops at the first call that fails, so `errore` is the message of that one. The
    // order matters: the store is opened first, and leggi_questionari_serviti works on the results
    // just read.
    if (!archivio.apri(percorso_esiti, Sincronia::Completa, true, errore) ||
        !archivio.leggi_esiti(esiti, errore) ||
        !archivio.leggi_questionari_serviti(esiti, errore) ||
        !archivio.leggi_scaricamenti(scaricamenti, errore) ||
        !archivio.leggi_nomi_assegnati(nomi, errore) ||
        !archivio.leggi_chi_ha_scaricato(hanno_scaricato, errore) ||
        !archivio.leggi_rettifiche(storia, errore))
        return fallisce(errore);
    applica_nomi_assegnati(esiti, nomi);
    // The copies show the answers as delivered and what counts once the keys were corrected.
    const QMap<int, RettificaDomanda> in_vigore = rettifiche_in_vigore(storia);
    applica_rettifiche(esiti, in_vigore);
    // One entry for each index of `esiti`, computed after names and corrections are in place.
    const QList<QStringList> motivi = da_verificare(esiti, hanno_scaricato);

    // The questionnaire gives the questions' texts; with no delivery there is nothing to check.
    ModelloCopie modello;
    QList<int> scelti; // the results archived, as indexes into `esiti`
    if (!esiti.isEmpty()) {
        QStringList cercati;
        const QString percorso = percorso_questionario(p, o, esiti, cercati);
        if (percorso.isEmpty()) {
            avviso() << (p.isSet(o.questionario)
                             ? QStringLiteral("il questionario %1 non esiste").arg(cercati.value(0))
                             : QStringLiteral("il questionario dei risultati non si trova (cercato "
                                              "in %1): indicalo con --questionnaire FILE")
                                   .arg(cercati.join(QStringLiteral(", "))))
                     << "\n";
            return Problemi;
        }
        const FileQuestionario f =
            leggi_verifica(p, percorso, QString(), Impostazioni{}.codice_client, false);
        // Only a file that could not be read, or that has no questions, stops here. Whether it is
        // the right one is decided by the fingerprint below.
        if (!f.letto || f.questionario.domande.isEmpty()) {
            avviso() << "non riesco a leggere il questionario " << percorso << "\n"
                     << descrivi_problemi(f);
            return Problemi;
        }
        modello = modello_copie(f.questionario);

        // Each result carries the fingerprint of the text it was served with; older stores
        // only the tests kept beside them.
        QMap<QString, int> registrate; // fingerprint -> results
        for (const EsitoRegistrato& e : std::as_const(esiti))
            if (!e.impronta_questionario.isEmpty()) ++registrate[e.impronta_questionario];
        // No result carries a fingerprint: those of the tests kept beside the results file stand
        // in, with a count of 0 because no result is tied to them. From here on the keys are what
        // matters.
        if (registrate.isEmpty()) {
            QList<IdentitaVerifica> verifiche;
            if (!leggi_verifiche(percorso_esiti, verifiche, errore)) return fallisce(errore);
            for (const IdentitaVerifica& v : std::as_const(verifiche))
                registrate.insert(v.impronta_questionario, 0);
        }
        if (!registrate.isEmpty() && !registrate.contains(modello.impronta)) {
            avviso() << QStringLiteral(
                            "il questionario %1 non è quello con cui sono stati raccolti i "
                            "risultati: la sua impronta SHA-256 è %2, serve ha registrato %3. "
                            "Indica con --questionnaire il file servito (se è una banca di "
                            "domande, con le stesse password date a serve): l'archivio non è "
                            "stato scritto\n")
                            .arg(QDir::toNativeSeparators(percorso), modello.impronta,
                                 QStringList(registrate.keys()).join(QStringLiteral(", ")));
            return Problemi;
        }
        // With no fingerprint from either source the comparison is impossible, so the archive goes
        // on with a warning instead of stopping.
        if (registrate.isEmpty())
            avviso() << "avviso: il file dei risultati non registra l'impronta del questionario "
                        "servito: non si può verificare che "
                     << QDir::toNativeSeparators(percorso) << " sia quello\n";
        int altri = 0;
        for (int i = 0; i < esiti.size(); ++i) {
            const QString& impronta = esiti[i].impronta_questionario;
            // A result without a fingerprint is taken as belonging to this questionnaire. With 20
            // results of this one, 2 without a fingerprint and 3 of another, 22 are archived and 3
            // are counted in the warning.
            if (impronta.isEmpty() || impronta == modello.impronta)
                scelti.append(i);
            else
                ++altri;
        }
        if (altri > 0)
            avviso() << QStringLiteral("avviso: %1 di un altro questionario non %2 nell'archivio "
                                       "(archiviale indicando il loro con --questionnaire)")
                            .arg(altri == 1 ? QStringLiteral("1 consegna")
                                            : QStringLiteral("%1 consegne").arg(altri),
                                 altri == 1 ? QStringLiteral("è") : QStringLiteral("sono"))
                     << "\n";
    }

    // In the order of the names, as a register lists them; one student's deliveries by time.
    QCollator ordine{QLocale(QLocale::Italian, QLocale::Italy)};
    ordine.setCaseSensitivity(Qt::CaseInsensitive);
    // Indexes are sorted, not the results, because `motivi` follows the order of `esiti`. Names
    // differing only in case compare equal and fall through to the time of delivery; equal times
    // keep the order of the store.
    std::stable_sort(scelti.begin(), scelti.end(), [&](int a, int b) {
        const int c = ordine.compare(nome_per_la_classe(esiti[a]), nome_per_la_classe(esiti[b]));
        return c != 0 ? c < 0 : esiti[a].ricevuto < esiti[b].ricevuto;
    });

    QHash<QString, QList<QDateTime>> ricevute;
    // Entries flagged `kill` do not count as receiving the test.
    for (const Scaricamento& s : std::as_const(scaricamenti))
        if (!s.kill) ricevute[s.indirizzo].append(s.momento);
    // ricevuta_la_prova searches these lists by bisection, so they must be sorted first.
    for (QList<QDateTime>& volte : ricevute)
        std::sort(volte.begin(), volte.end());

    // What is the same on each copy is set once here; the callback copies it and adds what belongs
    // to the single delivery.
    DatiCopia base;
    base.scala = viste.scala;
    base.rettifiche = rettifiche_per_copie(in_vigore);
    if (elenco) {
        base.scuola = elenco->scuola;
        base.classe = elenco->classe;
    }
    // The callback holds references to local variables, so it may run only while scrivi_archivio
    // is running.
    const RisultatoArchivio r =
        scrivi_archivio(p.value(opzione_archivio()), int(scelti.size()), [&](int k) {
            // `k` is the place in the sorted archive, `i` the place in `esiti`: with `scelti` {4,
            // 0, 2} the first copy is result 4, and its reasons are motivi[4].
            const int i = scelti[k];
            const EsitoRegistrato& e = esiti[i];
            DatiCopia d = base;
            // Downloads are matched by address and time, so two students using one PC in turn each
            // get their own: downloads at 9:00 and 10:00 with deliveries at 9:50 and 10:45 pair up
            // correctly.
            d.scaricato = ricevuta_la_prova(ricevute, e.ip_connessione, e.ricevuto);
            d.da_verificare = motivi.value(i);
            d.dopo_tempo = e.dopo_tempo;
            return copia_prova(modello, e, d);
        });
    if (!r.riuscito) {
        avviso() << in_italiano(r.messaggio) << "\n";
        return Problemi;
    }
    out() << r.messaggio << "\n";
    return Ok;
}
