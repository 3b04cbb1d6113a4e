// Prints how long the preview of a correction of the keys takes over 5,000 delivered results of
// a 30-question test: recomputed in memory, read from the results file and recomputed, and the
// whole `results --regrade` command as the teacher runs it. The goal is under 200 ms.
#include "core/impostazioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/rapporti/anteprima_rettifiche.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int domande = 30;
constexpr int risultati = 5000;
// Odd, so that the median is a value really measured.
constexpr int giri = 9;

// Question d has 1 + d % 4 as its right answer, so questions 3 and 7, the ones corrected below,
// both have 4. riempi() uses the same formula to choose wrong answers.
QByteArray questionario()
{
    QByteArray q = "inizio\nconsegna\ncorreggi\n100\nVerifica di scuola\n0\n";
    for (int d = 1; d <= domande; ++d) {
        q += "Domanda " + QByteArray::number(d) + "\n";
        q += "Testo della domanda numero " + QByteArray::number(d) + "\n\n\n\n\n\n";
        q += "prima\nseconda\nterza\nquarta\n\n" + QByteArray::number(1 + d % 4) + "\n";
    }
    return q;
}

// Stores the results in a new archive, each carrying the fingerprint passed in, which main()
// computes from the very questionnaire it has written beside the file.
bool riempi(const QString& percorso, const QString& impronta)
{
    QRandomGenerator caso(2026);
    QList<EsitoRegistrato> esiti;
    const QDateTime inizio = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int s = 0; s < risultati; ++s) {
        EsitoRegistrato e;
        // A result every 100 ms from an hour ago: the last, 4999, falls just under 500 seconds
        // after the first, so none is dated in the future.
        e.ricevuto = inizio.addMSecs(s * 100);
        e.questionario = QStringLiteral("verifica.txt");
        e.nome = QStringLiteral("Studente %1 Cognome%2").arg(s).arg(s * 7);
        e.ip_messaggio = e.ip_connessione =
            QStringLiteral("10.%1.%2.%3").arg(s / 60000).arg(s / 250 % 240).arg(s % 250 + 1);
        e.totale = domande;
        e.impronta_questionario = impronta;
        // The chance of a right answer grows with s: 0.3 for the first student, 0.6 for number
        // 2500, just under 0.9 for the last. 0.6 * s is computed first, as a double, so the
        // division does not truncate.
        const double abilita = 0.3 + 0.6 * s / risultati;
        // bounded(3) gives 0, 1 or 2, which moves the choice one to three places past the key,
        // modulo four. For question 3, with key 4, the results are 1, 2 or 3, so an answer listed
        // as wrong is never the right one.
        for (int d = 1; d <= domande; ++d)
            if (caso.generateDouble() > abilita)
                e.errate.append({d, 1 + (d % 4 + 1 + caso.bounded(3)) % 4});
        e.esatte = domande - int(e.errate.size());
        esiti.append(e);
    }
    ArchivioEsiti a;
    QString errore;
    if (!a.apri(percorso, Sincronia::Normale, false, errore) || !a.registra_esiti(esiti, errore)) {
        std::fprintf(stderr, "bench_rettifiche: %s\n", qPrintable(errore));
        return false;
    }
    return true;
}

// Takes its own copy of the list, so sorting leaves the caller's in the order of the runs. An
// empty list gives 0.
double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // --tieni keeps the folder, to run the command by hand on the same file.
    if (app.arguments().contains(QStringLiteral("--tieni"))) {
        dir.setAutoRemove(false);
        std::printf("cartella: %s\n", qPrintable(dir.path()));
    }
    const QString testo = dir.filePath(QStringLiteral("verifica.txt"));
    const QString file = dir.filePath(QStringLiteral("results.sqlite"));
    QFile f(testo);
    if (!f.open(QIODevice::WriteOnly) || f.write(questionario()) < 0) return 1;
    // Closing flushes the text to disk before quadrivo-server is started in this folder.
    f.close();
    // Parsed from the same generated text as the file, so the fingerprint stored with the results
    // and the questions used to read the corrections belong to one questionnaire.
    const Questionario q = prepara_questionario(questionario(), Impostazioni{}.codice_client);
    if (q.ha_errori() || !riempi(file, descrivi_questionario(q).impronta)) return 1;

    // Two corrections at once: a new key and a void question.
    QList<RettificaDomanda> nuove(2);
    // Both entries already exist, so leggi_rettifica can fill each one in place.
    QString errore;
    if (!leggi_rettifica(QStringLiteral("3=B"), q.domande, nuove[0], errore) ||
        !leggi_rettifica(QStringLiteral("7=annullata"), q.domande, nuove[1], errore))
        return 1;
    // The state after the correction, the same for all rounds. The state before it is rebuilt in
    // each round from the history in the file, where riempi() has recorded no corrections.
    const QMap<int, RettificaDomanda> dopo = rettifiche_in_vigore(nuove);

    QList<double> memoria, dal_file, comando;
    qsizetype cambiati = 0;
    for (int g = 0; g < giri; ++g) {
        // A new archive object and new lists in each round, so every round pays for opening and
        // reading the file.
        ArchivioEsiti a;
        QList<EsitoRegistrato> esiti;
        QList<RettificaDomanda> storia;
        QElapsedTimer t;
        // Two nested timers: t starts before the file is opened, m only once everything is in
        // memory. Both stop after the text is composed, so the difference between them is the cost
        // of opening and reading.
        t.start();
        // Fresh in each round, so that no read continues from the mark left by the one before.
        ArchivioEsiti::Segno segno;
        QList<Scartato> scartati;
        QList<Scaricamento> scaricamenti;
        if (!a.apri(file, Sincronia::Normale, true, errore) ||
            !a.leggi_aggiunte(segno, esiti, scartati, scaricamenti, errore) ||
            !a.leggi_rettifiche(storia, errore))
            return 1;
        QElapsedTimer m;
        m.start();
        const QList<CambioEsito> c = anteprima_rettifiche(esiti, rettifiche_in_vigore(storia), dopo);
        // The text is not printed; it is composed because its cost belongs to the preview.
        const QString testo_anteprima_ = testo_anteprima(esiti, c, ScalaVoti{}, false);
        memoria.append(ms(m));
        dal_file.append(ms(t));
        cambiati = c.size();
        Q_UNUSED(testo_anteprima_);
    }
    // The program's own start (its libraries, Qt) as a baseline: what the command adds to it is
    // the preview.
    QList<double> avvio;
    const QStringList anteprima = {QStringLiteral("results"), QStringLiteral("--regrade"),
                                   QStringLiteral("3=B"), QStringLiteral("--regrade"),
                                   QStringLiteral("7=annullata")};
    // Even rounds run --help and odd ones the preview, five of each. Alternating them spreads a
    // slow moment of the machine over both series.
    for (int g = 0; g < 10; ++g) {
        QProcess p;
        // The arguments name no file, so the command has to run in the folder that holds the
        // questionnaire and the results.
        p.setWorkingDirectory(dir.path());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(QUADRIVO_SERVER),
                g % 2 ? anteprima : QStringList{QStringLiteral("results"), QStringLiteral("--help")});
        // A non-zero exit stops the whole run, because the time of a failed command would pass for
        // a fast one.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "bench_rettifiche: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        (g % 2 ? comando : avvio).append(ms(t));
    }
    std::printf("anteprima di 3=B e 7=annullata su %d risultati di %d domande: %lld cambierebbero\n",
                risultati, domande, qlonglong(cambiati));
    std::printf("  ricalcolo e testo, in memoria:            %8.1f ms (mediana di %d)\n",
                mediana(memoria), giri);
    std::printf("  lettura del file, ricalcolo e testo:      %8.1f ms (mediana di %d)\n",
                mediana(dal_file), giri);
    std::printf("  quadrivo-server results --regrade intero: %8.1f ms (mediana di 5; obiettivo "
                "200 ms)\n",
                mediana(comando));
    // To be subtracted from the row above: 90 ms for the preview and 60 ms for --help would leave
    // 30 ms for the work itself.
    std::printf("  quadrivo-server results --help, per confronto: %8.1f ms (mediana di 5)\n",
                mediana(avvio));
    return 0;
}
