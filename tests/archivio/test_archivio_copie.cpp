/*
 * Checks the archive from a student's result to the files on disk. A small questionnaire and
 * hand-made results are turned into copies, whose fields are compared directly; then whole
 * archives are written into temporary folders and read back with outside programs, so that the
 * drawing code is not judged by itself. The same class of three students serves most tests, and
 * its order fixes the indexes, file names and bookmarks they expect. The tests share no stored
 * state: each builds its own data and folder.
 */
#include "server/archivio/cartella_archivio.h"
#include "server/archivio/copia_prova.h"
#include "server/archivio/pdf_copia.h"

#include "../server/questionario_prova.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The archive copies: built from a result, drawn in PDF, filed in a folder; read back with
// poppler's tools and sha256sum, as a school's archive would be checked.
class TestArchivioCopie : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs the slots in this order, with initTestCase() before the others; if it fails,
    // the rest are not run. The slot ending in _data only supplies the rows for the one of the
    // same name.
    void initTestCase();
    void copia_dal_risultato();
    void copia_rettificata();
    void nomi_di_file_data();
    void nomi_di_file();
    void nomi_unici();
    void archivio_della_classe();
    void segnalibri_della_classe();
    void mai_sovrascritto();
    void cartella_non_scrivibile();
    void nessuna_consegna();
};

namespace {

// Three questions, UTF-8 with every Italian accent and the euro: keys C, A, B.
Questionario questionario()
{
    // The fifth line is the title the copies must show. The last argument of each question is the
    // position of its key counted from 1, so "3", "1" and "2" are C, A and B. The third question
    // has only two options.
    const QByteArray testo =
        "inizio\nconsegna\ncorreggi\n100\nVerifica di storia\n0\n" +
        prova::domanda("Domanda 1 [I:ponte.png]", {"Quanto costò il biglietto?"},
                       {"1 €", "2 €", "3 € più la tassa"}, "3") +
        prova::domanda("Domanda 2", {"Perché la città è così?"},
                       {"àèéìòù", "Nessuna", "Tutte", "Così così"}, "1") +
        prova::domanda("Domanda 3", {"Quale città?"}, {"Forlì", "Cantù"}, "2");
    return prepara_questionario(testo, {});
}

// The count of right answers and the list of wrong ones are given separately and must agree with
// the total of 3: two right go with one wrong. Each wrong entry is the question and the option
// chosen, both from 1, so {2, 3} is question 2 answered C.
EsitoRegistrato esito(const QString& nome, int esatte, const QList<RispostaErrata>& errate)
{
    EsitoRegistrato e;
    // Fixed times, because the PDF text is later searched for 10:15:30 and for the download time
    // set in dati().
    e.ricevuto = QDateTime(QDate(2026, 12, 18), QTime(10, 15, 30));
    e.questionario = QStringLiteral("storia.txt");
    e.nome = nome;
    e.ip_messaggio = e.ip_connessione = QStringLiteral("192.168.1.23");
    e.esatte = esatte;
    e.totale = 3;
    e.errate = errate;
    return e;
}

DatiCopia dati()
{
    DatiCopia d;
    d.scuola = QStringLiteral("Liceo Galilei");
    d.classe = QStringLiteral("3B");
    // Lowest mark, highest mark and step: the PDF must spell them out as a scale from 2 to 10 by
    // 0,5.
    d.scala = {2, 10, 0.5};
    d.scaricato = QDateTime(QDate(2026, 12, 18), QTime(9, 2, 0));
    // An empty list says that no answer came after the time. Without a list it is not known, and
    // the copy must then carry a warning.
    d.dopo_tempo = QList<int>{};
    return d;
}

// A small class: one wrong answer, one unsafe name, a question confirmed after the time.
QList<CopiaProva> classe()
{
    const ModelloCopie m = modello_copie(questionario());
    QList<CopiaProva> c;
    // One set of data is changed between one student and the next, so the order of these lines
    // matters: whatever is not reset here passes on to the next copy.
    DatiCopia d = dati();
    c << copia_prova(m, esito(QStringLiteral("Nicolò Pérez"), 2, {{2, 3}}), d);
    EsitoRegistrato bianchi = esito(QStringLiteral("bianchi anna"), 3, {});
    bianchi.nome_assegnato = QStringLiteral("Bianchi/Anna: 3°B?");
    d.dopo_tempo = QList<int>{3};
    d.da_verificare = QStringList{QStringLiteral("nome già consegnato")};
    c << copia_prova(m, bianchi, d);
    d.dopo_tempo.reset();
    d.da_verificare.clear();
    // The key in the map is the question number. The old letter comes before the new one: the key
    // was C and is now B.
    d.rettifiche.insert(1, {QDateTime(QDate(2026, 12, 19), QTime(8, 0)), QStringLiteral("C"),
                            QStringLiteral("B")});
    // One right and two wrong make up the three questions. Both wrong answers are option 1, so the
    // letter expected for them is A.
    EsitoRegistrato importato = esito(QStringLiteral("Verdi Luca"), 1, {{1, 1}, {3, 1}});
    importato.importato_da = QStringLiteral("recupero.qrs");
    importato.uscite = 2;
    importato.secondi_fuori = 35;
    c << copia_prova(m, importato, d);
    return c;
}

// The text of a PDF as poppler reads it, blanks collapsed.
QString testo_pdf(const QString& percorso)
{
    QProcess p;
    // The final dash sends the text to standard output, so no file is left beside the PDF.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                          percorso, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "pdftotext" << percorso << p.readAllStandardError();
        // The marker holds none of the texts the tests look for, so a failed reading shows up as a
        // missing text, with this word in the message.
        return QStringLiteral("<pdftotext fallito>");
    }
    // Line breaks depend on where the layout wraps, so they become single blanks and a sentence
    // can be searched for whole.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// pdfinfo's answer; `errori` gets what it complained about.
QString info_pdf(const QString& percorso, QString& errori)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {percorso});
    // After a timeout `errori` keeps what it held before. A null string stands for both a timeout
    // and a failed exit.
    if (!p.waitForFinished(60000)) return {};
    errori = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

int pagine_pdf(const QString& percorso)
{
    QString errori;
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(info_pdf(percorso, errori));
    // No page count gives -1, a value that no real document can match.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A file that cannot be opened looks the same as an empty one, so a caller comparing two readings
// must first check that there is something in them.
QByteArray contenuto(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestArchivioCopie::initTestCase()
{
    // The fonts must be loaded before any PDF is drawn. A missing tool makes the run fail instead
    // of skipping tests, so an archive nobody read back cannot pass unnoticed.
    QString errore;
    QVERIFY2(carica_caratteri(errore), qPrintable(errore));
    for (const QString& p : {QStringLiteral("pdftotext"), QStringLiteral("pdfinfo"),
                             QStringLiteral("pdftohtml"), QStringLiteral("sha256sum")})
        QVERIFY2(!QStandardPaths::findExecutable(p).isEmpty(), qPrintable(p));
}

void TestArchivioCopie::copia_dal_risultato()
{
    const QList<CopiaProva> c = classe();
    const CopiaProva& nicolo = c[0];
    QCOMPARE(nicolo.titolo, QStringLiteral("Verifica di storia"));
    // A SHA-256 written in hexadecimal has 64 digits.
    QCOMPARE(nicolo.impronta_questionario.size(), 64);
    // Two right out of three is 66,67 in hundredths. On the scale from 2 to 10 that is 2 + 8 ×
    // 0,6667 = 7,33, and the nearest half mark is 7,5.
    QCOMPARE(nicolo.punteggio, QStringLiteral("66,67"));
    QCOMPARE(nicolo.voto, QStringLiteral("7,5"));
    QCOMPARE(nicolo.domande.size(), 3);
    // Not listed as wrong: the key; listed: the answer listed.
    QCOMPARE(nicolo.domande[0].scelta, 3);
    QVERIFY(nicolo.domande[0].esatta);
    QCOMPARE(nicolo.domande[0].media, QStringLiteral("ponte.png"));
    QCOMPARE(nicolo.domande[0].tipo_media, TipoMedia::Immagine);
    // The wrong entry {2, 3} lands at index 1: results count questions from 1, the copy's list
    // from 0.
    QCOMPARE(nicolo.domande[1].scelta, 3);
    QCOMPARE(nicolo.domande[1].corretta, 1);
    QVERIFY(!nicolo.domande[1].esatta);
    QCOMPARE(nicolo.domande[1].risposte.value(0), QStringLiteral("àèéìòù"));
    QVERIFY(nicolo.domande[2].media.isEmpty());
    // The list of late answers was empty but present, which counts as known.
    QVERIFY(nicolo.dopo_tempo_noto);

    // The assigned name takes the place of the typed one, which is kept beside it. Here it still
    // has its slash, colon and question mark: only the file name is cleaned.
    QCOMPARE(c[1].nome(), QStringLiteral("Bianchi/Anna: 3°B?"));
    QCOMPARE(c[1].nome_digitato, QStringLiteral("bianchi anna"));
    // Question 3 is in the late list, so it counts as time expired although the result does not
    // list it as wrong; question 2 remains an ordinary choice.
    QCOMPARE(c[1].domande[2].risposta, DomandaCopia::Risposta::TempoScaduto);
    QCOMPARE(c[1].domande[1].risposta, DomandaCopia::Risposta::Scelta);

    // This copy was built after the late list was reset, so nothing is known about its answers.
    QVERIFY(!c[2].dopo_tempo_noto);
    QVERIFY(c[2].domande[0].rettifica.has_value());
    QCOMPARE(lettera_risposta(c[2].domande[2].scelta), QStringLiteral("A"));

    // A result of another length than the questionnaire is flagged, never dropped silently.
    EsitoRegistrato lungo = esito(QStringLiteral("Neri"), 4, {});
    // Four answers against a questionnaire of three.
    lungo.totale = 4;
    const CopiaProva neri = copia_prova(modello_copie(questionario()), lungo, dati());
    QCOMPARE(neri.da_verificare.size(), 1);
    QVERIFY(neri.da_verificare[0].contains(QStringLiteral("4 domande")));
}

void TestArchivioCopie::copia_rettificata()
{
    // Question 1's key was C: B becomes the right answer, question 3 no longer counts.
    const ModelloCopie m = modello_copie(questionario());
    // Corrections are keyed by question number, and the keys inside are option positions from 1:
    // {2} is B and 3 is C.
    QMap<int, RettificaDomanda> in_vigore;
    in_vigore.insert(1, {});
    in_vigore[1].domanda = 1;
    in_vigore[1].chiavi = {2};
    in_vigore[1].chiave_originale = 3;
    in_vigore[1].quando = QDateTime(QDate(2026, 12, 19), QTime(8, 0));
    // The copy keeps the date of the first correction; the fields that differ are then
    // overwritten. A void question has no valid key left, hence the cleared list.
    in_vigore.insert(3, in_vigore[1]);
    in_vigore[3].domanda = 3;
    in_vigore[3].tipo = TipoRettifica::Annullata;
    in_vigore[3].chiavi.clear();
    in_vigore[3].chiave_originale = 2;
    DatiCopia d = dati();
    // Turns the positions into what the copy prints: letters for keys, and the word "annullata"
    // for a void question.
    d.rettifiche = rettifiche_per_copie(in_vigore);

    // Chose B for question 1 (wrong then, right now) and the key of question 3.
    EsitoRegistrato nuova = esito(QStringLiteral("Nuova Chiave"), 2, {{1, 2}});
    // The result is corrected in place before the copy is built from it. It came in with 2 right
    // of 3; question 1 becomes right and question 3 drops out, which leaves 2 right of 2.
    applica_rettifiche(nuova, in_vigore);
    const CopiaProva a = copia_prova(m, nuova, d);
    QCOMPARE(a.esatte, 2);
    QCOMPARE(a.totale, 2);
    QCOMPARE(a.domande[0].scelta, 2);
    QVERIFY(a.domande[0].esatta);
    // `corretta` still gives the key of the questionnaire, 3, while `esatta` follows the
    // correction. The key in force is found only in `rettifica`.
    QCOMPARE(a.domande[0].corretta, 3);
    QCOMPARE(a.domande[0].rettifica->chiave_originale, QStringLiteral("C"));
    QCOMPARE(a.domande[0].rettifica->chiave_nuova, QStringLiteral("B"));
    QCOMPARE(a.domande[2].rettifica->chiave_nuova, QStringLiteral("annullata"));
    QVERIFY(!a.domande[1].rettifica);
    // A void question is no reason to check the result by hand.
    QVERIFY2(a.da_verificare.isEmpty(), qPrintable(a.da_verificare.join(QLatin1Char(';'))));

    // Chose the old key C: right when delivered, wrong now.
    EsitoRegistrato vecchia = esito(QStringLiteral("Vecchia Chiave"), 3, {});
    // It came in with 3 right of 3. Question 1 is now wrong and question 3 is void, so only
    // question 2 still counts as right.
    applica_rettifiche(vecchia, in_vigore);
    const CopiaProva b = copia_prova(m, vecchia, d);
    QCOMPARE(b.esatte, 1);
    // No wrong answer was listed, so the choice is worked out from the old key C. Taking the new
    // key here would credit the student with B, which was never chosen.
    QCOMPARE(b.domande[0].scelta, 3);
    QVERIFY(!b.domande[0].esatta);
    QVERIFY(b.domande[1].esatta);
}

void TestArchivioCopie::nomi_di_file_data()
{
    // The column names must be the same as the variables fetched in nomi_di_file(), since QFETCH
    // looks them up by name.
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("comune") << "Rossi Mario" << "Rossi Mario";
    QTest::newRow("accenti") << "Nicolò Pérez" << "Nicolò Pérez";
    // Each of the nine characters becomes one underscore, so the length does not change.
    QTest::newRow("vietati da Windows") << "a<b>c:d\"e/f\\g|h?i*j" << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("controlli") << QStringLiteral("Rossi\tMario\x01") << "Rossi_Mario_";
    // Dots and blanks at the end are dropped, not replaced, in whatever order they alternate.
    QTest::newRow("punti e blank in fondo") << "Rossi Mario. . " << "Rossi Mario";
    // Leading dots are replaced one by one, since a name that begins with a dot is hidden on
    // Linux.
    QTest::newRow("punto in testa") << "..Rossi" << "__Rossi";
    // Windows reserves the device names in any letter case and also before an extension, so the
    // next rows must get the underscore in front too.
    QTest::newRow("dispositivo") << "CON" << "_CON";
    QTest::newRow("dispositivo minuscolo") << "nul" << "_nul";
    QTest::newRow("dispositivo con estensione") << "com1.rossi" << "_com1.rossi";
    // The blank at the end must not hide the device name: it is gone and the underscore is still
    // added.
    QTest::newRow("dispositivo con blank") << "LPT9 " << "_LPT9";
    // A device name counts only as the whole name before the extension, not as the start of a word
    // or a word further on.
    QTest::newRow("non un dispositivo") << "Conte Aux" << "Conte Aux";
    QTest::newRow("vuoto") << "" << "senza nome";
    // Trimming leaves nothing here, so the fallback name is used, as for an empty one.
    QTest::newRow("solo punti") << " ... " << "senza nome";
    // U+202E makes the text after it display from right to left, so the name would look different
    // from what it is.
    QTest::newRow("direzione del testo") << QStringLiteral("Rossi\u202Eftp") << "Rossi_ftp";
    // Two limits hold together. This row reaches the one of 100 characters; the next reaches the
    // one in bytes, as a euro sign takes 3 bytes in UTF-8 and the 66 that are kept make 198.
    QTest::newRow("lungo") << QString(150, QLatin1Char('x')) << QString(100, QLatin1Char('x'));
    // Linux counts a name's bytes: 255 at most, with room for " (2).pdf".
    QTest::newRow("lungo in byte") << QString(90, QChar(0x20AC)) << QString(66, QChar(0x20AC));
}

void TestArchivioCopie::nomi_di_file()
{
    QFETCH(QString, nome);
    QFETCH(QString, atteso);
    QCOMPARE(nome_file_sicuro(nome), atteso);
}

void TestArchivioCopie::nomi_unici()
{
    // One object remembers the names already given. Names differing only in case count as equal,
    // as on Windows, though each keeps its own capitals. The third name loses its final dot first,
    // so it clashes as well and gets (3).
    NomiFile n;
    QCOMPARE(n.nuovo(QStringLiteral("Rossi Mario")), QStringLiteral("Rossi Mario.pdf"));
    QCOMPARE(n.nuovo(QStringLiteral("ROSSI MARIO")), QStringLiteral("ROSSI MARIO (2).pdf"));
    QCOMPARE(n.nuovo(QStringLiteral("Rossi Mario.")), QStringLiteral("Rossi Mario (3).pdf"));
    // The archive's own files are never a student's.
    QCOMPARE(n.nuovo(QStringLiteral("Classe")), QStringLiteral("Classe (2).pdf"));
    // With its extension this is not the name of the checksum file, so no number is needed.
    QCOMPARE(n.nuovo(QStringLiteral("sha256sums")), QStringLiteral("sha256sums.pdf"));
}

void TestArchivioCopie::archivio_della_classe()
{
    QTemporaryDir tmp;
    const QString cartella = tmp.filePath(QStringLiteral("archivio"));
    const QList<CopiaProva> c = classe();
    // The writer takes the number of copies and a function that gives the copy at an index from 0.
    // The folder does not exist yet and must be created.
    const RisultatoArchivio r =
        scrivi_archivio(cartella, int(c.size()), [&](int i) { return c[i]; });
    QVERIFY2(r.riuscito, qPrintable(r.messaggio));
    QCOMPARE(r.cartella, cartella);
    QCOMPARE(r.copie, 3);
    // Three students, the whole class and the checksums. Sorting by name puts capitals before
    // small letters, so classe.pdf comes last.
    QCOMPARE(QDir(cartella).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("Bianchi_Anna_ 3°B_.pdf"), QStringLiteral("Nicolò Pérez.pdf"),
                          QStringLiteral("SHA256SUMS"), QStringLiteral("Verdi Luca.pdf"),
                          QStringLiteral("classe.pdf")}));

    const QString nicolo = testo_pdf(cartella + QStringLiteral("/Nicolò Pérez.pdf"));
    for (const QString& atteso :
         {QStringLiteral("Nicolò Pérez"), QStringLiteral("Liceo Galilei · classe 3B"),
          QStringLiteral("Verifica di storia"), QStringLiteral("storia.txt"),
          c[0].impronta_questionario, QStringLiteral("192.168.1.23"),
          QStringLiteral("Prova ricevuta alle: 09:02:00"),
          QStringLiteral("Consegnata alle: 10:15:30"), QStringLiteral("2 su 3"),
          QStringLiteral("66,67 centesimi"), QStringLiteral("Voto: 7,5 (scala da 2 a 10, passo 0,5)"),
          QStringLiteral("Quanto costò il biglietto?"), QStringLiteral("Immagine: ponte.png"),
          QStringLiteral("C) 3 € più la tassa [risposta dello studente, risposta esatta]"),
          QStringLiteral("Risposta dello studente: C · risposta esatta: C · ESATTA"),
          QStringLiteral("A) àèéìòù [risposta esatta]"),
          QStringLiteral("C) Tutte [risposta dello studente]"),
          QStringLiteral("Risposta dello studente: C · risposta esatta: A · ERRATA"),
          QStringLiteral("B) Cantù [risposta dello studente, risposta esatta]"),
          QStringLiteral("pagina 1 di 1")})
        QVERIFY2(nicolo.contains(atteso), qPrintable(atteso + QStringLiteral("\n in: ") + nicolo));
    // Known after-time answers: no warning that they cannot be told apart.
    QVERIFY(!nicolo.contains(QStringLiteral("non si possono distinguere")));

    const QString bianchi = testo_pdf(cartella + QStringLiteral("/Bianchi_Anna_ 3°B_.pdf"));
    // Inside the PDF the name appears with its forbidden characters; they are replaced only in the
    // file name.
    for (const QString& atteso :
         {QStringLiteral("Bianchi/Anna: 3°B?"), QStringLiteral("Nome digitato: bianchi anna"),
          QStringLiteral("Da verificare: nome già consegnato"),
          QStringLiteral("Risposta dello studente: senza risposta: tempo scaduto")})
        QVERIFY2(bianchi.contains(atteso), qPrintable(atteso + QStringLiteral("\n in: ") + bianchi));
    // Nothing attributed that the student did not choose.
    QVERIFY(!bianchi.contains(QStringLiteral("B) Cantù [risposta dello studente")));

    const QString verdi = testo_pdf(cartella + QStringLiteral("/Verdi Luca.pdf"));
    // These notes come from the data set for this student alone: the import, the unknown late
    // answers, the corrected key and the times the window was left.
    for (const QString& atteso :
         {QStringLiteral("risultato importato dal file di recupero \"recupero.qrs\""),
          QStringLiteral("non si possono distinguere"),
          QStringLiteral("Domanda 1 — rettificata il 19/12/2026: risposta esatta B, prima C"),
          QStringLiteral("Uscite dalla finestra della prova: 2, 35 secondi fuori in tutto")})
        QVERIFY2(verdi.contains(atteso), qPrintable(atteso + QStringLiteral("\n in: ") + verdi));

    // The whole class in a row, each student from a new page.
    const QString tutti = testo_pdf(cartella + QStringLiteral("/classe.pdf"));
    QVERIFY(tutti.contains(QStringLiteral("Nicolò Pérez")));
    QVERIFY(tutti.contains(QStringLiteral("Verdi Luca")));
    // Each copy fits on one page here, so three students give three pages.
    QCOMPARE(pagine_pdf(cartella + QStringLiteral("/classe.pdf")), 3);

    QProcess somme;
    // The checksum file lists bare names, so sha256sum must run inside the folder to find them.
    somme.setWorkingDirectory(cartella);
    somme.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    QVERIFY(somme.waitForFinished(60000));
    const QByteArray detto = somme.readAllStandardOutput();
    QVERIFY2(somme.exitCode() == 0, detto + somme.readAllStandardError());
    // Three students and classe.pdf: the checksum file cannot list itself.
    QCOMPARE(detto.count(": OK\n"), 4);
}

void TestArchivioCopie::segnalibri_della_classe()
{
    QTemporaryDir tmp;
    const QString cartella = tmp.filePath(QStringLiteral("a"));
    // Two questions' worth of pages each: bookmarks must point past a copy's own pages.
    QList<CopiaProva> c = classe();
    // Doubling the list five times turns 3 questions into 3 × 32 = 96, enough to run over several
    // pages.
    for (CopiaProva& k : c)
        for (int i = 0; i < 5; ++i)
            k.domande += k.domande;
    const RisultatoArchivio r =
        scrivi_archivio(cartella, int(c.size()), [&](int i) { return c[i]; });
    QVERIFY2(r.riuscito, qPrintable(r.messaggio));
    const QString classe_pdf = cartella + QStringLiteral("/classe.pdf");
    // Filled in the order of the class, so that the sums below give the page where each student
    // begins.
    QList<int> pagine;
    for (const QString& nome : {QStringLiteral("Nicolò Pérez"), QStringLiteral("Bianchi_Anna_ 3°B_"),
                                QStringLiteral("Verdi Luca")}) {
        const QString pdf = cartella + QLatin1Char('/') + nome + QStringLiteral(".pdf");
        pagine << pagine_pdf(pdf);
        // With copies of one page, a bookmark that ignored the length of the copies before it
        // could still look right.
        QVERIFY(pagine.last() > 1);
        const QString testo = testo_pdf(pdf);
        QVERIFY(testo.contains(QStringLiteral("pagina 2 di %1").arg(pagine.last())));
        // arg() replaces both marks with the same number, which gives the footer of the last page.
        // The numbering must restart in each student's own file.
        QVERIFY(testo.contains(QStringLiteral("pagina %1 di %1").arg(pagine.last())));
    }
    QCOMPARE(pagine_pdf(classe_pdf), pagine[0] + pagine[1] + pagine[2]);
    QString errori;
    // The command can succeed and still complain about a damaged structure, so its error output
    // must be empty too.
    QVERIFY(!info_pdf(classe_pdf, errori).isEmpty());
    QVERIFY2(errori.isEmpty(), qPrintable(errori));

    // poppler's own reading of the outline: one item per student, at the first page of each.
    QProcess html;
    // The XML output includes the outline with page numbers; pictures are left out and other
    // messages silenced, as standard output is parsed.
    html.start(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-i"),
                                             QStringLiteral("-q"), QStringLiteral("-stdout"),
                                             classe_pdf});
    QVERIFY(html.waitForFinished(60000));
    const QString xml = QString::fromUtf8(html.readAllStandardOutput());
    QVERIFY2(html.exitCode() == 0, html.readAllStandardError());
    QStringList voci;
    // The first group is the page, the second the title up to the next tag.
    static const QRegularExpression voce(QStringLiteral("<item page=\"(\\d+)\">([^<]*)</item>"));
    for (auto it = voce.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        voci << m.captured(1) + QLatin1Char(' ') + m.captured(2);
    }
    // Bookmarks carry the real name, not the cleaned file name. If the first two copies had 4 and
    // 5 pages, the entries would point to pages 1, 5 and 10.
    QCOMPARE(voci, QStringList({QStringLiteral("1 Nicolò Pérez"),
                                QStringLiteral("%1 Bianchi/Anna: 3°B?").arg(1 + pagine[0]),
                                QStringLiteral("%1 Verdi Luca").arg(1 + pagine[0] + pagine[1])}));
}

void TestArchivioCopie::mai_sovrascritto()
{
    QTemporaryDir tmp;
    const QString cartella = tmp.filePath(QStringLiteral("archivio"));
    const QList<CopiaProva> c = classe();
    const auto copia = [&](int i) { return c[i]; };
    // The first archive holds one student only, so Verdi Luca.pdf can come only from the second
    // writing.
    QVERIFY(scrivi_archivio(cartella, 1, copia).riuscito);
    const QByteArray prima = contenuto(cartella + QStringLiteral("/Nicolò Pérez.pdf"));
    const QByteArray somme = contenuto(cartella + QStringLiteral("/SHA256SUMS"));
    // Without this check, two failed readings would compare as equal below.
    QVERIFY(!prima.isEmpty());

    const RisultatoArchivio r = scrivi_archivio(cartella, 3, copia);
    QVERIFY2(r.riuscito, qPrintable(r.messaggio));
    // The second archive goes into a sibling folder with a number added, and the message must say
    // why the requested one was not used.
    QCOMPARE(r.cartella, cartella + QStringLiteral("-2"));
    QVERIFY2(r.messaggio.contains(QStringLiteral("non è vuota")), qPrintable(r.messaggio));
    // The first folder must be the same byte for byte, its checksums included.
    QCOMPARE(contenuto(cartella + QStringLiteral("/Nicolò Pérez.pdf")), prima);
    QCOMPARE(contenuto(cartella + QStringLiteral("/SHA256SUMS")), somme);
    QVERIFY(QFile::exists(r.cartella + QStringLiteral("/Verdi Luca.pdf")));

    // A file where the folder should be is not a folder to write into either.
    QFile(tmp.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    QCOMPARE(scrivi_archivio(tmp.filePath(QStringLiteral("file")), 1, copia).cartella,
             tmp.filePath(QStringLiteral("file-2")));
    // An empty folder is used as it is.
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("vuota"))));
    QCOMPARE(scrivi_archivio(tmp.filePath(QStringLiteral("vuota")), 1, copia).cartella,
             tmp.filePath(QStringLiteral("vuota")));
}

void TestArchivioCopie::cartella_non_scrivibile()
{
    // Under a plain file: no folder can be made there, whoever runs the test.
    QTemporaryDir tmp;
    // The temporary QFile is destroyed at the end of the statement, which closes it and leaves an
    // empty file behind.
    QFile(tmp.filePath(QStringLiteral("ostacolo"))).open(QIODevice::WriteOnly);
    const QString cartella = tmp.filePath(QStringLiteral("ostacolo/archivio"));
    const QList<CopiaProva> c = classe();
    const RisultatoArchivio r = scrivi_archivio(cartella, 1, [&](int i) { return c[i]; });
    // The failure comes back in the result, with a message naming the folder as the platform
    // writes paths.
    QVERIFY(!r.riuscito);
    QVERIFY2(r.messaggio.startsWith(QStringLiteral("impossibile scrivere nella cartella \"%1\"")
                                        .arg(QDir::toNativeSeparators(cartella))),
             qPrintable(r.messaggio));
}

void TestArchivioCopie::nessuna_consegna()
{
    QTemporaryDir tmp;
    const QString cartella = tmp.filePath(QStringLiteral("vuoto"));
    // With a count of 0 there is no index to ask for; the function is there only because the
    // writer takes one.
    const RisultatoArchivio r = scrivi_archivio(cartella, 0, [](int) { return CopiaProva(); });
    // A class without deliveries is no error: the archive is still written, and both the message
    // and the class PDF say that it is empty.
    QVERIFY2(r.riuscito, qPrintable(r.messaggio));
    QCOMPARE(r.copie, 0);
    QVERIFY2(r.messaggio.startsWith(QStringLiteral("nessuna prova consegnata")),
             qPrintable(r.messaggio));
    QCOMPARE(QDir(cartella).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("SHA256SUMS"), QStringLiteral("classe.pdf")}));
    QVERIFY(testo_pdf(cartella + QStringLiteral("/classe.pdf"))
                .contains(QStringLiteral("Nessuna prova consegnata")));
    QProcess somme;
    somme.setWorkingDirectory(cartella);
    somme.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    QVERIFY(somme.waitForFinished(60000));
    // sha256sum also fails on a list without valid lines, so this shows that the checksum of
    // classe.pdf is really there.
    QCOMPARE(somme.exitCode(), 0);
}

// QTEST_MAIN starts a GUI application when the Gui module is linked, which Qt needs to handle
// fonts. The moc file is included because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestArchivioCopie)
#include "test_archivio_copie.moc"
