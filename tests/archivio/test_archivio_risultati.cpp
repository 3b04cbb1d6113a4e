/*
 * Checks the archiving command from outside, by its exit code, its messages and the files it
 * leaves. Before each test, init makes a folder with a new results archive, a questionnaire and a
 * class list, and leaves their paths in the members. A test that needs results records them
 * through ArchivioEsiti inside a block, so that object is gone before the separate server process
 * opens the same file. The helper server returns the exit code and both outputs, and testo_pdf
 * turns a PDF into one line of text to search. Output folders lie directly in the shared tmp_, so
 * each test uses its own name for them.
 */
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/questionario/questionario.h"

#include "../server/questionario_prova.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// results --archive: the real program run on a results file, its copies read back with poppler
// and checked with sha256sum, as the school's secretary would.
class TestArchivioRisultati : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void archivio_dal_file_dei_risultati();
    void questionario_di_un_altra_prova();
    void questionario_non_trovato();
    void nessuna_consegna();
    void cartella_non_scrivibile();

  private:
    // One temporary folder serves the whole run and goes with the test object; the three paths
    // below it are set again by init before each test.
    QTemporaryDir tmp_;
    QString esiti_;
    QString questionario_;
    QString elenco_;
};

namespace {

// Keys C, A, B; every Italian accent and the euro.
const QByteArray testo_questionario =
    "inizio\nconsegna\ncorreggi\n100\nVerifica di storia\n0\n" +
    prova::domanda("Domanda 1", {"Quanto costò il biglietto?"}, {"1 €", "2 €", "3 € più la tassa"},
                   "3") +
    prova::domanda("Domanda 2", {"Perché la città è così?"},
                   {"àèéìòù", "Nessuna", "Tutte", "Così così"}, "1") +
    prova::domanda("Domanda 3", {"Quale città?"}, {"Forlì", "Cantù"}, "2");

// Given in UTC so that the recorded instants are the same on a machine in any time zone.
const QDateTime mattina(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);

// Builds a result handed in the given minutes after mattina, so 40 means 09:40 UTC. The caller
// keeps the counts consistent: right answers plus entries in errate make 3 in these tests. It
// leaves dopo_tempo unset, which the copies treat differently from an empty list.
EsitoRegistrato esito(const QString& nome, const QString& ip, int esatte,
                      const QList<RispostaErrata>& errate, int minuti)
{
    EsitoRegistrato e;
    e.ricevuto = mattina.addSecs(60 * minuti);
    // Has to equal the file name init writes beside the archive: the tests that don't pass
    // --questionnaire depend on the program finding it there.
    e.questionario = QStringLiteral("verifica.txt");
    e.nome = nome;
    e.ip_messaggio = e.ip_connessione = ip;
    e.esatte = esatte;
    e.totale = 3;
    e.errate = errate;
    // Computed from the very bytes init writes to disk, so the questionnaire beside the archive
    // matches the result. A changed text gives another value and the program refuses it.
    e.impronta_questionario =
        descrivi_questionario(prepara_questionario(testo_questionario, {})).impronta;
    e.titolo_questionario = QStringLiteral("Verifica di storia");
    return e;
}

// Replaces whatever the file held, since WriteOnly truncates. The file is closed on return, so a
// process started afterwards can read it.
bool scrivi(const QString& percorso, const QByteArray& contenuto)
{
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly) && f.write(contenuto) == contenuto.size();
}

struct Uscita
{
    // Stays -1 when the program did not start, did not finish in time or crashed, so none of these
    // can pass for the exit codes 0 and 1 that the tests expect.
    int codice = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both outputs. QUADRIVO_SERVER must be a string literal
// defined by the build, because QStringLiteral accepts nothing else.
Uscita server(const QStringList& argomenti)
{
    QProcess p;
    p.start(QStringLiteral(QUADRIVO_SERVER), argomenti);
    Uscita u;
    // False both for a program that could not start and for one still running after two minutes;
    // the texts then stay empty.
    if (!p.waitForFinished(120000)) return u;
    u.codice = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    u.out = QString::fromUtf8(p.readAllStandardOutput());
    u.err = QString::fromUtf8(p.readAllStandardError());
    return u;
}

// Reads a PDF back as text. A failure gives a marker that contains none of the expected phrases,
// but a check that a phrase is absent would pass on it. Such checks therefore follow one that
// looks for a phrase in the same text.
QString testo_pdf(const QString& percorso)
{
    QProcess p;
    // The final dash sends the text to standard output, and the encoding is fixed to agree with
    // fromUtf8 below.
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), percorso, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("<illeggibile>");
    // Line breaks and runs of spaces from the page layout become single spaces, so a phrase
    // wrapped over two lines is still found.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

// QTest calls this before each test function and skips the function if a check here fails.
void TestArchivioRisultati::init()
{
    QVERIFY(tmp_.isValid());
    // A folder for each test keeps results from one out of the next, and lets
    // questionario_non_trovato delete its questionnaire without harm to the others.
    const QString cartella = tmp_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(cartella));
    esiti_ = cartella + QStringLiteral("/results.sqlite");
    questionario_ = cartella + QStringLiteral("/verifica.txt");
    elenco_ = cartella + QStringLiteral("/3B.txt");
    QVERIFY(scrivi(questionario_, testo_questionario));
    // Verdi Luca is here as the target of the --assign option. Neri Ugo is left out, yet his
    // imported result must still get a copy.
    QVERIFY(scrivi(elenco_, "# registro\nscuola=Liceo Galilei\nclasse=3B\nBianchi Anna\n"
                            "Nicolò Pérez\nVerdi Luca\n"));
    ArchivioEsiti a;
    QString e;
    // Opening creates the empty archive, which the tests then reopen with true as the third
    // argument. The two tests that record nothing run the program on it as it is.
    QVERIFY2(a.apri(esiti_, Sincronia::Normale, false, e), qPrintable(e));
}

void TestArchivioRisultati::archivio_dal_file_dei_risultati()
{
    {
        ArchivioEsiti a;
        QString e;
        QVERIFY(a.apri(esiti_, Sincronia::Normale, true, e));
        QVERIFY2(
            a.registra_scaricamenti({{mattina.addSecs(120), QStringLiteral("10.0.0.1"), false, 1},
                                     {mattina.addSecs(180), QStringLiteral("10.0.0.2"), false, 2}},
                                    e),
            qPrintable(e));
        // Nicolò's PC confirmed question 3 after the time ran out; Luca's none.
        EsitoRegistrato nicolo =
            esito(QStringLiteral("Nicolò Pérez"), QStringLiteral("10.0.0.1"), 2, {{2, 3}}, 40);
        nicolo.dopo_tempo = QList<int>{3};
        EsitoRegistrato luca =
            esito(QStringLiteral("Veri Luca"), QStringLiteral("10.0.0.2"), 3, {}, 41);
        // An empty list states that no answer came late, while an unset one means it is not known.
        // Luca's copy must therefore lack the note that Bianchi's carries.
        luca.dopo_tempo = QList<int>{};
        // Bianchi answered 1 to questions 1 and 3, where the keys are 3 and 2: two errors and one
        // right answer, 3 in all. The colon and question mark in the name test the file naming.
        QVERIFY2(a.registra_esiti({nicolo, luca,
                                   esito(QStringLiteral("Bianchi: Anna?"),
                                         QStringLiteral("10.0.0.3"), 1, {{1, 1}, {3, 1}}, 42)},
                                  e),
                 qPrintable(e));
        // Comes in through importa_esito rather than registra_esiti, so its copy has to name the
        // recovery file as its source.
        EsitoRegistrato importato =
            esito(QStringLiteral("Neri Ugo"), QStringLiteral("10.0.0.4"), 3, {}, 50);
        importato.importato_da = QStringLiteral("recupero.qrs");
        importato.impronta = QStringLiteral("1234");
        bool gia = false;
        QVERIFY2(a.importa_esito(importato, gia, e), qPrintable(e));
    }
    const QString cartella = tmp_.filePath(QStringLiteral("archivio"));
    const Uscita u = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                             QStringLiteral("--class"), elenco_, QStringLiteral("--assign"),
                             QStringLiteral("Veri Luca=Verdi Luca"), QStringLiteral("--archive"),
                             cartella, QStringLiteral("--mark-min"), QStringLiteral("2"),
                             QStringLiteral("--mark-step"), QStringLiteral("0.5")});
    QVERIFY2(u.codice == 0, qPrintable(u.err));
    // Three recorded results and one imported; classe.pdf is not counted among the copies.
    QVERIFY2(u.out.contains(QStringLiteral("4 copie delle prove archiviate")), qPrintable(u.out));
    // Named as assigned; a name Windows could not take still gets its file.
    QCOMPARE(QDir(cartella).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("Bianchi_ Anna_.pdf"), QStringLiteral("Neri Ugo.pdf"),
                          QStringLiteral("Nicolò Pérez.pdf"), QStringLiteral("SHA256SUMS"),
                          QStringLiteral("Verdi Luca.pdf"), QStringLiteral("classe.pdf")}));

    const QString verdi = testo_pdf(cartella + QStringLiteral("/Verdi Luca.pdf"));
    // The copy shows local time, so the expected text is converted too: Luca's download at
    // 09:03:00 UTC reads 10:03:00 in a zone one hour ahead.
    const QString ricevuta =
        mattina.addSecs(180).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    // The typed and the assigned name must both appear. With 3 right out of 3 the mark is the top
    // of the scale, 10, and the step 0.5 is printed with a decimal comma.
    for (const QString& atteso :
         {QStringLiteral("Liceo Galilei · classe 3B"), QStringLiteral("Verifica di storia"),
          QStringLiteral("Nome digitato: Veri Luca"), QStringLiteral("Nome assegnato: Verdi Luca"),
          QStringLiteral("Prova ricevuta alle: ") + ricevuta, QStringLiteral("PC: 10.0.0.2"),
          QStringLiteral("3 su 3"), QStringLiteral("Voto: 10 (scala da 2 a 10, passo 0,5)"),
          QStringLiteral("B) Cantù [risposta dello studente, risposta esatta]")})
        QVERIFY2(verdi.contains(atteso), qPrintable(atteso + QStringLiteral("\n in: ") + verdi));
    QVERIFY(!verdi.contains(QStringLiteral("non si possono distinguere")));

    const QString nicolo = testo_pdf(cartella + QStringLiteral("/Nicolò Pérez.pdf"));
    // Nicolò's error {2, 3} is question 2 answered with the third choice, C, against key 1, A. Two
    // right out of three give 66,67 hundredths.
    for (const QString& atteso :
         {QStringLiteral("A) àèéìòù [risposta esatta]"),
          QStringLiteral("C) Tutte [risposta dello studente]"),
          QStringLiteral("Risposta dello studente: C · risposta esatta: A · ERRATA"),
          QStringLiteral("Risposta dello studente: senza risposta: tempo scaduto"),
          QStringLiteral("66,67 centesimi")})
        QVERIFY2(nicolo.contains(atteso), qPrintable(atteso + QStringLiteral("\n in: ") + nicolo));
    // Nothing attributed that the student did not choose.
    QVERIFY(!nicolo.contains(QStringLiteral("B) Cantù [risposta dello studente")));

    const QString neri = testo_pdf(cartella + QStringLiteral("/Neri Ugo.pdf"));
    QVERIFY2(neri.contains(QStringLiteral("risultato importato dal file di recupero "
                                          "\"recupero.qrs\"")),
             qPrintable(neri));
    QVERIFY(neri.contains(QStringLiteral("non si possono distinguere")));
    // No download from its address: when it got the test is not known.
    QVERIFY2(neri.contains(QStringLiteral("Prova ricevuta alle: non nota")), qPrintable(neri));
    const QString bianchi = testo_pdf(cartella + QStringLiteral("/Bianchi_ Anna_.pdf"));
    QVERIFY2(bianchi.contains(QStringLiteral("Bianchi: Anna?")), qPrintable(bianchi));
    // Its PC's last status never came: the copy says what cannot be told.
    QVERIFY(bianchi.contains(QStringLiteral("non si possono distinguere")));
    QVERIFY2(bianchi.contains(
                 QStringLiteral("Da verificare: 10.0.0.3 non ha mai scaricato il questionario")),
             qPrintable(bianchi));

    // In the order of the names: one bookmark each, the class's file in a row.
    const QString classe = testo_pdf(cartella + QStringLiteral("/classe.pdf"));
    const qsizetype b = classe.indexOf(QStringLiteral("Bianchi: Anna?"));
    const qsizetype n = classe.indexOf(QStringLiteral("Neri Ugo"));
    const qsizetype v = classe.indexOf(QStringLiteral("Verdi Luca"));
    // indexOf gives -1 for a missing name. Asking b to be at least 0 and the rest to rise strictly
    // also proves that all three are present.
    QVERIFY(b >= 0 && b < n && n < v);

    QProcess somme;
    // SHA256SUMS is passed by its bare name and sha256sum resolves names against the working
    // folder, so it has to run inside the archive.
    somme.setWorkingDirectory(cartella);
    somme.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    QVERIFY(somme.waitForFinished(60000));
    QVERIFY2(somme.exitCode() == 0, somme.readAllStandardOutput() + somme.readAllStandardError());

    // A second run never replaces the first.
    const Uscita di_nuovo = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                                    QStringLiteral("--archive"), cartella});
    QVERIFY2(di_nuovo.codice == 0, qPrintable(di_nuovo.err));
    QVERIFY2(di_nuovo.out.contains(QStringLiteral("archivio-2")), qPrintable(di_nuovo.out));
    // This run gets no --assign, and the test leaves open whether the earlier assignment still
    // holds: either file name will do.
    QVERIFY(QFile::exists(cartella + QStringLiteral("-2/Veri Luca.pdf")) ||
            QFile::exists(cartella + QStringLiteral("-2/Verdi Luca.pdf")));
}

// A questionnaire with another fingerprint must be refused before anything is written, and the
// right one accepted straight afterwards.
void TestArchivioRisultati::questionario_di_un_altra_prova()
{
    {
        ArchivioEsiti a;
        QString e;
        QVERIFY(a.apri(esiti_, Sincronia::Normale, true, e));
        QVERIFY(a.registra_esiti(
            {esito(QStringLiteral("Rossi Mario"), QStringLiteral("10.0.0.1"), 3, {}, 40)}, e));
    }
    // One answer changed: another text, another fingerprint.
    QByteArray altro = testo_questionario;
    // Only the accent of one choice changes; the keys and the number of choices stay the same. The
    // fingerprint must notice even that.
    altro.replace("Cantù", "Cantú");
    const QString percorso = tmp_.filePath(QStringLiteral("altra.txt"));
    QVERIFY(scrivi(percorso, altro));
    const QString cartella = tmp_.filePath(QStringLiteral("rifiutato"));
    const Uscita u = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                             QStringLiteral("--questionnaire"), percorso,
                             QStringLiteral("--archive"), cartella});
    QCOMPARE(u.codice, 1);
    const QString servita =
        descrivi_questionario(prepara_questionario(testo_questionario, {})).impronta;
    const QString sua = descrivi_questionario(prepara_questionario(altro, {})).impronta;
    QVERIFY2(u.err.contains(QStringLiteral("non è quello con cui sono stati raccolti")),
             qPrintable(u.err));
    // Both fingerprints have to be in the message, so that the reader can tell which file belongs
    // to the results.
    QVERIFY2(u.err.contains(servita) && u.err.contains(sua), qPrintable(u.err));
    // The refused run must leave no folder. The next run uses the same name and its copy is looked
    // for there, not in a folder with -2 added.
    QVERIFY(!QFileInfo::exists(cartella));

    // The one served, beside the results, is taken without being named.
    const Uscita giusto = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                                  QStringLiteral("--archive"), cartella});
    QVERIFY2(giusto.codice == 0, qPrintable(giusto.err));
    QVERIFY(QFileInfo::exists(cartella + QStringLiteral("/Rossi Mario.pdf")));
}

void TestArchivioRisultati::questionario_non_trovato()
{
    {
        ArchivioEsiti a;
        QString e;
        QVERIFY(a.apri(esiti_, Sincronia::Normale, true, e));
        QVERIFY(a.registra_esiti(
            {esito(QStringLiteral("Rossi Mario"), QStringLiteral("10.0.0.1"), 3, {}, 40)}, e));
    }
    // The result recorded above still names verifica.txt, but the file is gone and no option
    // points to another.
    QVERIFY(QFile::remove(questionario_));
    const QString cartella = tmp_.filePath(QStringLiteral("senza"));
    const Uscita u = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                             QStringLiteral("--archive"), cartella});
    QCOMPARE(u.codice, 1);
    QVERIFY2(u.err.contains(QStringLiteral("indicalo con --questionnaire")), qPrintable(u.err));
    QVERIFY(!QFileInfo::exists(cartella));
}

// An archive without results is not an error: the exit code is 0, and the class file and the
// checksums are written all the same.
void TestArchivioRisultati::nessuna_consegna()
{
    const QString cartella = tmp_.filePath(QStringLiteral("vuoto"));
    const Uscita u = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                             QStringLiteral("--archive"), cartella});
    QVERIFY2(u.codice == 0, qPrintable(u.err));
    QVERIFY2(u.out.startsWith(QStringLiteral("nessuna prova consegnata")), qPrintable(u.out));
    // Sorting by name is case-sensitive here, so the capital S comes before the small c.
    QCOMPARE(QDir(cartella).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("SHA256SUMS"), QStringLiteral("classe.pdf")}));
}

void TestArchivioRisultati::cartella_non_scrivibile()
{
    // A plain file stands where a parent folder is needed. Creating the folder then fails even for
    // root, whom removed write permissions would not stop.
    QVERIFY(scrivi(tmp_.filePath(QStringLiteral("ostacolo")), "x"));
    const QString cartella = tmp_.filePath(QStringLiteral("ostacolo/archivio"));
    const Uscita u = server({QStringLiteral("results"), QStringLiteral("--results"), esiti_,
                             QStringLiteral("--archive"), cartella});
    QCOMPARE(u.codice, 1);
    // The message shows the path with the platform's separators, so the expected text is converted
    // in the same way.
    QVERIFY2(u.err.contains(QStringLiteral("impossibile scrivere nella cartella \"%1\"")
                                .arg(QDir::toNativeSeparators(cartella))),
             qPrintable(u.err));
}

// Runs without a graphical session, while still giving QProcess the application object it works
// with.
QTEST_GUILESS_MAIN(TestArchivioRisultati)
#include "test_archivio_risultati.moc"
