// Prints how long the class's archive takes and the peak memory: a class of 30, then 5,000
// results, each of a 30-question test. Usage: bench_archivio [FOLDER [N]] keeps the class of 30
// in FOLDER (to look at) and archives N results instead of 5,000.
#include "server/archivio/cartella_archivio.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

// questionario() and esiti() both count up to this, so the errors recorded in a result refer to
// questions that exist.
constexpr int domande = 30;

QByteArray questionario()
{
    QByteArray q = "inizio\nconsegna\ncorreggi\n100\nVerifica di storia: l'età comunale\n0\n";
    // Each question takes thirteen lines: heading, two lines of text and four empty ones, four
    // answers, an empty fifth, the key. The key is 1 + d % 4, so question 30 has key 3; esiti()
    // repeats that formula and must change with it. Questions 7, 14, 21 and 28 also name an image.
    for (int d = 1; d <= domande; ++d) {
        q += "Domanda " + QByteArray::number(d) +
             (d % 7 == 0 ? " [I:figura" + QByteArray::number(d) + ".png]\n" : QByteArray("\n"));
        q += "Perché la città numero " + QByteArray::number(d) +
             " ottenne l'autonomia? Si consideri il periodo\n";
        q += "che va dall'XI al XIII secolo, e il ruolo delle corporazioni.\n\n\n\n\n";
        q += "Perché il vescovo cedette i diritti\nPer l'accordo con l'imperatore\n"
             "Perché pagò 1.000 €\nPer la crescita dei commerci e delle arti\n\n" +
             QByteArray::number(1 + d % 4) + '\n';
    }
    return q;
}

QList<EsitoRegistrato> esiti(int quanti)
{
    // A fixed seed gives the same wrong answers at each run, so timings of two runs compare like
    // with like.
    QRandomGenerator caso(34);
    QList<EsitoRegistrato> e;
    e.reserve(quanti);
    const QDateTime inizio(QDate(2026, 12, 18), QTime(9, 0));
    for (int s = 0; s < quanti; ++s) {
        EsitoRegistrato r;
        // Deliveries fall between 09:50:00 and 09:59:59; from the 601st result on, the times
        // repeat.
        r.ricevuto = inizio.addSecs(3000 + s % 600);
        r.questionario = QStringLiteral("storia.txt");
        r.nome = QStringLiteral("Cognomè%1 Nomì%2").arg(s).arg(s % 37);
        r.ip_connessione = r.ip_messaggio = QStringLiteral("10.0.%1.%2").arg(s / 250).arg(s % 250);
        r.totale = domande;
        // About one question in three is wrong, with the option after the key: key 2 gives 3 (d =
        // 5), key 4 wraps round to 1 (d = 3).
        for (int d = 1; d <= domande; ++d)
            if (caso.bounded(3) == 0) r.errate.append({d, (1 + d % 4) == 4 ? 1 : 2 + d % 4}); // beside the key
        r.esatte = domande - int(r.errate.size());
        r.uscite = s % 3;
        r.secondi_fuori = 10 * (s % 3);
        e.append(r);
    }
    return e;
}

rusage uso()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u;
}

double secondi(const timeval& t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

// Processor time (user and system) spent since `prima`: on a shared machine the clock on the
// wall says more about the neighbours than about the archive.
double cpu_da(const rusage& prima)
{
    // One snapshot serves both differences, so user and system time end at the same instant.
    const rusage ora = uso();
    return secondi(ora.ru_utime) - secondi(prima.ru_utime) + secondi(ora.ru_stime) -
           secondi(prima.ru_stime);
}

bool archivia(const QString& cartella, int quanti, const char* nome, double obiettivo_s)
{
    const Questionario q = prepara_questionario(questionario(), {});
    if (q.ha_errori()) {
        std::printf("questionario non valido: %s\n", qPrintable(q.problemi.first().messaggio));
        return false;
    }
    const ModelloCopie m = modello_copie(q);
    const QList<EsitoRegistrato> e = esiti(quanti);
    DatiCopia d;
    d.scuola = QStringLiteral("Liceo Galilei");
    d.classe = QStringLiteral("3B");
    d.dopo_tempo = QList<int>{};
    const rusage prima = uso();
    QElapsedTimer t;
    t.start();
    // Copy i is built only when the writer asks for it, so its cost falls inside the measured
    // time, while the model and the results were made before the clock started.
    const RisultatoArchivio r =
        scrivi_archivio(cartella, quanti, [&](int i) { return copia_prova(m, e[i], d); });
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("%-16s %5d copie  %7.2f s (obiettivo < %.0f s), processore %7.2f s, "
                "picco di memoria %ld MB%s\n",
                nome, r.copie, s, obiettivo_s, cpu_da(prima), uso().ru_maxrss / 1024, // KB
                r.riuscito ? "" : qPrintable(QStringLiteral("  ERRORE: ") + r.messaggio));
    // Shows this line before the next, longer run even when the output goes to a pipe.
    std::fflush(stdout);
    return r.riuscito;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which picks its platform when constructed; a value already
    // set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString classe =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.filePath(QStringLiteral("classe"));
    // The small class goes first because ru_maxrss is the peak of the whole process and never
    // falls: after the large run it would report that run's peak.
    bool ok = archivia(classe, 30, "classe di 30", 2);
    const int grande = argc > 2 ? std::atoi(argv[2]) : 5000;
    // The call stands left of && so that the large archive runs even if the first failed. The exit
    // status tells whether both were written, not whether the goals were met.
    ok = archivia(tmp.filePath(QStringLiteral("grande")), grande,
                  qPrintable(QStringLiteral("%1 risultati").arg(grande)), 120) &&
         ok;
    std::printf("(obiettivo per il picco di memoria: < 150 MB)\n");
    return ok ? 0 : 1;
}
