/*
 * Corrects answer keys after a test, working on the stored results. rettifica_results checks the
 * options, reads the results, has domande_dei_risultati find the questions and their fingerprint,
 * then passes the corrections to rettifiche_su_archivio. That one compares the results under the
 * corrections in force before and after, and writes to the store only when asked. The fingerprint
 * ties everything together: corrections refer to question numbers, which mean something for one
 * questionnaire only.
 */
#include "server/comandi/rettifiche_results.h"

#include "core/impostazioni.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"
#include "server/esiti/identita_verifica.h"
#include "server/esiti/uscita_centrale.h"
#include "server/rapporti/anteprima_rettifiche.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

using namespace comando;

// Tries the sources in order and stops at the first that fits. `domande` and `impronta` are
// written only on success, so a rejected candidate leaves them as they were.
bool domande_dei_risultati(const QCommandLineParser& p, const OpzioniClasse& classe,
                           ArchivioEsiti& archivio, const QList<EsitoRegistrato>& esiti,
                           QList<DatiDomanda>& domande, QString& impronta, QString& errore)
{
    const QString risultati = p.value(opzione_esiti());
    QStringList impronte;
    if (!archivio.leggi_impronte_questionari(impronte, errore)) return false;
    // Question 7 of one questionnaire is not question 7 of another, so a store with mixed results
    // cannot be corrected as a whole. Past this point there is one fingerprint or none.
    if (impronte.size() > 1) {
        errore = QStringLiteral("%1 contiene risultati di %2 questionari diversi: le correzioni "
                                "delle chiavi valgono per un questionario solo")
                     .arg(risultati)
                     .arg(impronte.size());
        return false;
    }
    // Reads one candidate and accepts it only if its fingerprint matches. `nominato` tells whether
    // the teacher named the file: then a refusal is explained in `errore`, while a file merely
    // guessed is passed over silently.
    const auto leggi = [&](const QString& percorso, bool nominato) {
        const Testo codice = Impostazioni{}.codice_client;
        FileQuestionario f = leggi_verifica(p, percorso, QString(), codice, false);
        // A missing picture does not matter here: only the text served and its keys do.
        QByteArray contenuto;
        QString e;
        // The file was read but gave no served text: it is prepared again straight from its bytes,
        // and that version is taken only when it has no errors of its own.
        if (f.letto && f.questionario.testo.isEmpty() && leggi_file(percorso, contenuto, e)) {
            const Questionario q = prepara_questionario(contenuto, codice);
            if (!q.ha_errori()) f.questionario = q;
        }
        if (!f.letto || f.questionario.domande.isEmpty() || f.questionario.testo.isEmpty()) {
            QString perche;
            for (const Problema& problema : std::as_const(f.questionario.problemi))
                if (problema.gravita == Problema::Gravita::Errore && perche.isEmpty())
                    perche = problema.riga > 0 ? QStringLiteral(" (riga %1: %2)")
                                                     .arg(problema.riga)
                                                     .arg(problema.messaggio)
                                               : QStringLiteral(" (%1)").arg(problema.messaggio);
            if (nominato)
                errore = QStringLiteral("non riesco a leggere il questionario %1%2")
                             .arg(percorso, perche);
            return false;
        }
        const QString sua = descrivi_questionario(f.questionario).impronta;
        // With no fingerprint in the store there is nothing to compare with, and the questionnaire
        // is accepted as it is.
        if (!impronte.isEmpty() && impronte.constFirst() != sua) {
            if (nominato)
                errore = QStringLiteral("%1 è un file dei risultati di un altro questionario: %2 "
                                        "non è il questionario con cui sono stati raccolti")
                             .arg(risultati, percorso);
            return false;
        }
        domande = f.questionario.domande;
        impronta = sua;
        return true;
    };
    // A questionnaire given by name is final: if it is refused, the search does not go on to the
    // other sources, which could hide the teacher's mistake.
    if (p.isSet(classe.questionario)) return leggi(p.value(classe.questionario), true);
    // What serve recorded beside the results: the keys without the questionnaire at hand.
    QList<IdentitaVerifica> verifiche;
    QString e;
    // Without a fingerprint from the results no recorded test can be picked out, so this source is
    // skipped. A failed reading is not reported either: the next source is tried.
    if (!impronte.isEmpty() && leggi_verifiche(risultati, verifiche, e))
        for (const IdentitaVerifica& v : std::as_const(verifiche))
            if (v.impronta_questionario == impronte.constFirst()) {
                domande = v.domande;
                impronta = v.impronta_questionario;
                return true;
            }
    if (!esiti.isEmpty()) {
        // Only the file name is kept, because the recorded path may belong to another folder. For
        // results in "classe/" and a test recorded as "prove/storia.txt", "classe/storia.txt" is
        // tried first, then "storia.txt" in the current folder.
        const QString nome = QFileInfo(esiti.constLast().questionario).fileName();
        for (const QString& c : {QFileInfo(risultati).dir().filePath(nome), nome})
            if (QFileInfo(c).isFile() && leggi(c, false)) return true;
    }
    errore = QStringLiteral("non trovo il questionario con cui sono stati raccolti i risultati di "
                            "%1: indicalo con --questionnaire")
                 .arg(risultati);
    return false;
}

// Builds the corrections in memory first, so one bad value among `valori` stops the run before the
// store is read or written. `domande` and `impronta` must belong to the same questionnaire.
bool rettifiche_su_archivio(ArchivioEsiti& archivio, const QList<DatiDomanda>& domande,
                            const QString& impronta, const QStringList& valori,
                            const QString& motivo, const QString& chi, const QString& da_dove,
                            bool applica, AnteprimaRettifiche& anteprima, QString& errore)
{
    QList<RettificaDomanda> nuove;
    QSet<int> viste_domande;
    // One instant for the whole run, so corrections given together carry the same time.
    const QDateTime adesso = QDateTime::currentDateTimeUtc();
    for (const QString& valore : valori) {
        RettificaDomanda n;
        if (!leggi_rettifica(valore, domande, n, errore)) return false;
        // "7=B" and "7=C" in one command contradict each other and there is no rule to choose by,
        // so the second one stops everything.
        if (viste_domande.contains(n.domanda)) {
            errore = QStringLiteral("la domanda %1 compare due volte: indicane una correzione "
                                    "sola")
                         .arg(n.domanda);
            return false;
        }
        viste_domande.insert(n.domanda);
        n.impronta_questionario = impronta;
        n.chi = chi;
        n.da_dove = da_dove;
        n.quando = adesso;
        n.motivo = motivo;
        nuove.append(n);
    }
    // Two queries in all, whatever the number of results (a result's wrong answers come with
    // one query for the whole file).
    ArchivioEsiti::Segno segno;
    QList<Scartato> scartati;
    QList<Scaricamento> scaricamenti;
    QList<QPair<QString, QString>> nomi;
    QList<RettificaDomanda> storia;
    // The caller's object may hold an earlier preview, which must not mix with this one.
    anteprima = {};
    if (!archivio.leggi_aggiunte(segno, anteprima.esiti, scartati, scaricamenti, errore) ||
        !archivio.leggi_nomi_assegnati(nomi, errore) || !archivio.leggi_rettifiche(storia, errore))
        return false;
    // Done before the comparison, so that the preview is worked out on results that already carry
    // the assigned names.
    applica_nomi_assegnati(anteprima.esiti, nomi);
    // The same results are judged twice: under the recorded history alone, and under the history
    // with the new corrections appended after it. The difference is what this run would change.
    anteprima.cambi = anteprima_rettifiche(anteprima.esiti, rettifiche_in_vigore(storia),
                                           rettifiche_in_vigore(storia + nuove));
    // A preview ends here with success and an untouched store; otherwise the outcome is that of
    // the recording.
    return !applica || archivio.registra_rettifiche(nuove, errore);
}

bool stesso_questionario(ArchivioEsiti& archivio, const QString& impronta,
                         const QString& percorso_esiti, QString& errore)
{
    QStringList impronte;
    if (!archivio.leggi_impronte_questionari(impronte, errore)) return false;
    // A store without fingerprints fits any questionnaire. One holding two different fingerprints
    // is refused even if `impronta` is among them, because the whole list must equal that single
    // value.
    if (impronte.isEmpty() || impronte == QStringList{impronta}) return true;
    errore = QStringLiteral("%1 è un file dei risultati di un altro questionario: le correzioni "
                            "delle chiavi valgono per il questionario con cui sono stati raccolti")
                 .arg(percorso_esiti);
    return false;
}

// Wrong options end with Uso, a failed first reading goes through fallisce, and a missing
// questionnaire or a refused correction gives Problemi.
int rettifica_results(const QCommandLineParser& p, const OpzioniRettifica& r,
                      const OpzioniClasse& classe, ArchivioEsiti& archivio)
{
    const auto uso = [](const QString& messaggio) {
        err() << "quadrivo-server results: " << messaggio << "\n";
        return Uso;
    };
    // A reason or a request to record means nothing without a correction to attach it to, so it is
    // refused instead of being ignored.
    if ((p.isSet(r.motivo) || p.isSet(r.applica)) && !p.isSet(r.rettifica))
        return uso(QStringLiteral("--reason e --apply valgono con --regrade"));
    OpzioniViste viste;
    std::optional<ElencoClasse> elenco;
    QString errore;
    if (!classe.leggi(p, viste, elenco, errore)) return uso(in_italiano(errore));

    // The last result names the questionnaire to look for beside the results.
    QList<EsitoRegistrato> esiti;
    {
        ArchivioEsiti::Segno segno;
        QList<Scartato> scartati;
        QList<Scaricamento> scaricamenti;
        segno.esiti = 0;
        if (!archivio.leggi_aggiunte(segno, esiti, scartati, scaricamenti, errore))
            return fallisce(errore);
    }
    QList<DatiDomanda> domande;
    QString impronta;
    if (!domande_dei_risultati(p, classe, archivio, esiti, domande, impronta, errore)) {
        err() << "quadrivo-server results: " << errore << "\n";
        return Problemi;
    }
    // Unix systems set USER, Windows sets USERNAME; with neither, the author of the correction
    // stays empty.
    QString chi = qEnvironmentVariable("USER");
    if (chi.isEmpty()) chi = qEnvironmentVariable("USERNAME");
    AnteprimaRettifiche a;
    if (!rettifiche_su_archivio(
            archivio, domande, impronta, p.values(r.rettifica), p.value(r.motivo).trimmed(), chi,
            QStringLiteral("riga di comando su %1").arg(QSysInfo::machineHostName()),
            p.isSet(r.applica), a, errore)) {
        err() << "quadrivo-server results: " << in_italiano(errore) << "\n";
        return Problemi;
    }
    // The preview goes to standard output and the notice below to standard error, so a redirected
    // preview holds only the report.
    out() << testo_anteprima(a.esiti, a.cambi, viste.scala, p.isSet(r.applica));
    if (!p.isSet(r.applica))
        err() << "quadrivo-server results: anteprima, nulla è stato registrato (--apply per "
                 "registrare le correzioni)\n";
    return Ok;
}
