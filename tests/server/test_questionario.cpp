#include "banco_server.h"
#include "questionario_prova.h"

#include "core/lettore.h"
#include "core/numeri.h"
#include "scramble/cripto.h"
#include "server/questionario/file_questionario.h"
#include "server/questionario/pacchetto_media.h"
#include "server/questionario/questionario.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace prova;

namespace {

// Passed to the calls that prepare a questionnaire. It has 10 characters, so a 12-character
// delivery password can begin with it and still have an acceptable length; one row of errori_data
// depends on that.
const Testo codice = "qv7k2m9x4p";

// Gives one "line: message" entry per problem. The severity is left out, so a test that searches
// this text has to check ha_errori() separately to tell warnings from errors.
QString righe_problemi(const Questionario& q)
{
    QStringList r;
    for (const Problema& p : q.problemi)
        r.append(QStringLiteral("%1: %2").arg(p.riga).arg(p.messaggio));
    return r.join(QLatin1Char('\n'));
}

// Replaces existing content but creates no folders, so tests call mkpath first. The file is closed
// when f goes out of scope, which makes the bytes visible to the code that reads them next.
bool scrivi(const QString& percorso, const QByteArray& contenuto)
{
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly) && f.write(contenuto) == contenuto.size();
}

// A file that cannot be opened gives the same empty array as an empty one, so what proves a file
// is there is a comparison with its expected content.
QByteArray leggi(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data fills a table first,
// and the slot of the same name without the suffix then runs once per row. The names must keep
// matching, and each QFETCH must use the type given to addColumn.
class TestQuestionario : public QObject
{
    Q_OBJECT

  private slots:
    void prepara_un_questionario_valido();
    void codifiche_e_fine_riga_data();
    void codifiche_e_fine_riga();
    void errori_data();
    void errori();
    void avvisi_che_non_fermano();
    void dimensione_dichiarata_data();
    void dimensione_dichiarata();
    void media_cercati_nella_cartella_degli_originali();
    void impacchetta_media_e_pulizia();
};

void TestQuestionario::prepara_un_questionario_valido()
{
    const Questionario q = prepara_questionario(questionario(), codice);
    QVERIFY2(!q.ha_errori(), qPrintable(righe_problemi(q)));
    QCOMPARE(q.domande.size(), 3);
    QCOMPARE(q.domande[0].risposte, 3);
    QCOMPARE(q.domande[0].corretta, 1);
    QCOMPARE(q.domande[1].risposte, 2);
    QCOMPARE(q.domande[2].risposte, 4);
    QCOMPARE(q.domande[2].corretta, 3);
    QCOMPARE(q.minuti, 5);
    // Passwords are padded with spaces to 12 characters: "consegna" has 8, so 4 are added.
    QCOMPARE(q.pwd_consegna, Testo("consegna    "));
    QCOMPARE(q.media.size(), 2);
    QCOMPARE(q.media[0].riga, 7);
    QCOMPARE(q.media[0].tipo, TipoMedia::Immagine);
    QCOMPARE(q.media[0].nome, QStringLiteral("foto.png"));
    QCOMPARE(q.media[1].tipo, TipoMedia::Link);
    QCOMPARE(q.media[1].nome, QStringLiteral("https://example.org/a b"));

    // Windows-1252 on the wire, LF line ends, and a declared size that admits the whole text
    // and nothing shorter.
    QVERIFY(q.testo.contains("\xE8 Milano?\n"));
    QVERIFY(!q.testo.contains('\r'));
    QVERIFY(q.testo.endsWith("3\n"));
    QVERIFY(accettato_dal_client(q.testo));
    // Dropping just the final LF must be enough for a refusal, which pins the declared size from
    // the other side: one too small would still let the shortened text through.
    QVERIFY(!accettato_dal_client(q.testo.chopped(1)));
    QVERIFY(q.testo.startsWith("inizio\nconsegna\ncorreggi\n100\nriga libera\n"));
}

void TestQuestionario::codifiche_e_fine_riga_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    const QByteArray utf8 = questionario();
    QByteArray cp1252 = utf8;
    // Only è and ì are converted, from their two UTF-8 bytes to the single Windows-1252 byte. If
    // the sample questionnaire gains another accented letter, it needs its own replacement here,
    // or the row would mix two encodings.
    cp1252.replace("\xC3\xA8", "\xE8").replace("\xC3\xAC", "\xEC");
    QByteArray crlf = utf8;
    crlf.replace("\n", "\r\n");

    QTest::newRow("UTF-8 con BOM") << QByteArray("\xEF\xBB\xBF" + utf8);
    QTest::newRow("Windows-1252") << cp1252;
    QTest::newRow("CR LF") << crlf;
    QTest::newRow("senza LF finale") << utf8.chopped(1);
    // Blank lines at the end, even those with spaces or a tab, must not be counted as the start of
    // another question.
    QTest::newRow("righe vuote in fondo") << QByteArray(utf8 + "\n  \n\t\n");
    // A size already present in the source is recomputed: 12345 must give the same result as the 0
    // it replaces.
    QTest::newRow("dimensione già scritta")
        << QByteArray(utf8).replace("libera\n0\n", "libera\n12345\n");
}

void TestQuestionario::codifiche_e_fine_riga()
{
    QFETCH(QByteArray, contenuto);
    // The reference goes through the same preparation, so the comparison is byte for byte on the
    // final text, and a variant that merely parses without errors is not enough.
    const Questionario riferimento = prepara_questionario(questionario(), codice);
    const Questionario q = prepara_questionario(contenuto, codice);
    QVERIFY2(!q.ha_errori(), qPrintable(righe_problemi(q)));
    QCOMPARE(q.testo, riferimento.testo);
}

void TestQuestionario::errori_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<int>("riga");
    QTest::addColumn<QString>("frammento");

    // A valid second question, placed after the one under test so that the expected problem comes
    // from the first alone.
    const QByteArray d2 = domanda("Domanda 2", {"Seconda"}, {"a", "b"}, "1");
    const auto con_prima = [&](const QByteArray& testa, const QByteArrayList& righe,
                               const QByteArrayList& risposte, const QByteArray& corretta) {
        return testata() + domanda(testa, righe, risposte, corretta) + d2;
    };
    // The valid question for rows where the fault is in the header or in a later question.
    const QByteArray buona = domanda("Domanda 1", {"Prima"}, {"a", "b", "c"}, "1");

    QTest::newRow("intestazione corta")
        << QByteArray("inizio\nconsegna\n") << 3 << "l'intestazione ha 2 righe";
    QTest::newRow("password di partenza lunga")
        << QByteArray("tredicilunga!\nconsegna\ncorreggi\n100\n\n0\n" + buona) << 1
        << "di partenza ha 13 caratteri";
    QTest::newRow("password di consegna lunga")
        << QByteArray(testata("consegna12345") + buona) << 2 << "di consegna ha 13 caratteri";
    QTest::newRow("password di correzione lunga")
        << QByteArray("inizio\nconsegna\ncorrezione123\n100\n\n0\n" + buona) << 3
        << "di correzione ha 13";
    QTest::newRow("partenza che comincia con KILL")
        << QByteArray("KILLER\nconsegna\ncorreggi\n100\n\n0\n" + buona) << 1 << "KILL";
    // The password has exactly 12 characters, 10 of the code and 2 more, so the length check does
    // not reject it and the prefix rule is what gets tested.
    QTest::newRow("consegna che comincia con il codice")
        << QByteArray(testata("qv7k2m9x4pab") + buona) << 2 << "codice di accesso";
    QTest::newRow("nessuna domanda") << testata() << 7 << "non ha domande";
    // All five answers are filled so that, once the last line is cut, the block ends with text.
    // With fewer answers it would end in blank lines, which are dropped at the end of a file, and
    // the count would fall below 12.
    const QByteArray cinque = domanda("Domanda 2", {"Seconda"}, {"a", "b", "c", "d", "e"}, "1");
    QTest::newRow("domanda incompleta")
        << QByteArray(testata() + buona +
                      cinque.left(cinque.lastIndexOf('\n', cinque.size() - 2) + 1))
        << 20 << "12 righe invece di 13";
    QByteArray trecento = testata();
    for (int i = 0; i < 300; ++i)
        trecento += buona;
    QTest::newRow("300 domande") << trecento << 6 + 299 * 13 + 1 << "300 domande: al massimo 299";
    // 4 is within the general range of 1 to 5, so the error has to come from comparing it with the
    // 3 answers present.
    QTest::newRow("corretta oltre le risposte")
        << con_prima("Domanda 1", {"Prima"}, {"a", "b", "c"}, "4") << 19 << "solo 3 risposte";
    // Counts of one are said in the singular.
    QTest::newRow("corretta oltre l'unica risposta")
        << con_prima("Domanda 1", {"Prima"}, {"a"}, "2") << 19
        << "la risposta corretta è la 2, ma la domanda ha solo 1 risposta";
    QTest::newRow("intestazione di una riga")
        << QByteArray("inizio\n") << 2 << "l'intestazione ha 1 riga invece di 6";
    QTest::newRow("ultima domanda di una riga")
        << QByteArray(testata() + buona + "Domanda 2\n") << 20
        << "l'ultima domanda ha 1 riga invece di 13";
    QTest::newRow("corretta non numerica")
        << con_prima("Domanda 1", {"Prima"}, {"a", "b", "c"}, "uno") << 19 << "\"uno\" non è";
    QTest::newRow("corretta zero")
        << con_prima("Domanda 1", {"Prima"}, {"a", "b"}, "0") << 19 << "da 1 a 5";
    QTest::newRow("risposta dopo una vuota")
        << con_prima("Domanda 1", {"Prima"}, {"a", "", "c"}, "1") << 16
        << "vanno scritte per prime";
    QTest::newRow("risposta di soli spazi prima di una piena")
        << con_prima("Domanda 1", {"Prima"}, {"a", "   ", "c"}, "1") << 16 << "per prime";
    QTest::newRow("nessuna risposta")
        << con_prima("Domanda 1", {"Prima"}, {}, "1") << 14 << "non ha risposte";
    QTest::newRow("domanda senza testo")
        << con_prima("Domanda 1", {}, {"a", "b"}, "1") << 8 << "non ha testo";
    // The first text line is empty and the second too long, which shows that the problem is placed
    // on the offending line, 9, and not on the first line of the text.
    QTest::newRow("riga della domanda lunga")
        << con_prima("Domanda 1", {"", QByteArray(81, 'x')}, {"a", "b"}, "1") << 9
        << "81 caratteri";
    QTest::newRow("risposta lunga")
        << con_prima("Domanda 1", {"Prima"}, {"a", QByteArray(81, 'x')}, "1") << 15
        << "81 caratteri";
    QTest::newRow("tempo non numerico")
        << con_prima("Domanda 1 (tempo=dieci)", {"Prima"}, {"a", "b"}, "1") << 7
        << "tempo \"dieci\"";
    QTest::newRow("tempo troppo lungo")
        << con_prima("Domanda 1 (tempo=600)", {"Prima"}, {"a", "b"}, "1") << 7 << "da 1 a 546";
    // Columns count from 1: in "D1 (tempo=5)" the parenthesis is the fourth character. In "Domanda
    // 1 (" it is the eleventh, so the rows with the longer heading do not meet this rule.
    QTest::newRow("tempo prima della colonna 10")
        << con_prima("D1 (tempo=5)", {"Prima"}, {"a", "b"}, "1") << 7 << "colonna 4";
    QTest::newRow("media prima della colonna 10")
        << con_prima("D1 [I:foto.png]", {"Prima"}, {"a", "b"}, "1") << 7 << "colonna 4";
    QTest::newRow("tipo di media sconosciuto")
        << con_prima("Domanda 1 [X:foto.png]", {"Prima"}, {"a", "b"}, "1") << 7
        << "\"X\" sconosciuto";
    QTest::newRow("tipo di media minuscolo")
        << con_prima("Domanda 1 [i:foto.png]", {"Prima"}, {"a", "b"}, "1") << 7
        << "\"i\" sconosciuto";
    QTest::newRow("manca il tipo")
        << con_prima("Domanda 1 [", {"Prima"}, {"a", "b"}, "1") << 7 << "manca il tipo";
    QTest::newRow("nome del media vuoto")
        << con_prima("Domanda 1 [I:]", {"Prima"}, {"a", "b"}, "1") << 7 << "manca il nome";
    QTest::newRow("nome con una cartella")
        << con_prima("Domanda 1 [A:../voti.txt]", {"Prima"}, {"a", "b"}, "1") << 7
        << "non può contenere";
    QTest::newRow("nome del media lungo")
        << con_prima("Domanda 1 [I:" + QByteArray(81, 'n') + "]", {"Prima"}, {"a", "b"}, "1") << 7
        << "81 caratteri";
    QTest::newRow("stesso file in due domande")
        << QByteArray(testata() + domanda("Domanda 1 [I:foto.png]", {"P"}, {"a", "b"}, "1") +
                      domanda("Domanda 2 [A:foto.png]", {"S"}, {"a", "b"}, "1"))
        << 20 << "già usato alla riga 7";
    QTest::newRow("carattere fuori da Windows-1252")
        << con_prima("Domanda 1", {"2 \xE2\x89\xA0 3"}, {"a", "b"}, "1") << 8
        << "caratteri che il client non può mostrare: \"≠\" (U+2260)";
    // A CR is accepted only as part of a CR LF line end; alone inside a line it is an error and
    // does not split the line.
    QTest::newRow("CR isolato") << con_prima("Domanda 1", {"due\rrighe"}, {"a", "b"}, "1") << 8
                                << "CR";
    QTest::newRow("carattere di controllo")
        << con_prima("Domanda 1", {"a\x01"}, {"a", "b"}, "1") << 8 << "controllo";
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFEi\0n\0", 6) << 0 << "UTF-16";
}

void TestQuestionario::errori()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(int, riga);
    QFETCH(QString, frammento);
    const Questionario q = prepara_questionario(contenuto, codice);
    QVERIFY(q.ha_errori());
    QVERIFY(q.testo.isEmpty());
    bool trovato = false;
    // Severity, line and fragment must all match in one problem. Further problems are allowed, so
    // a row does not break when the same input also triggers another message.
    for (const Problema& p : q.problemi)
        trovato = trovato || (p.gravita == Problema::Gravita::Errore && p.riga == riga &&
                              p.messaggio.contains(frammento));
    QVERIFY2(trovato, qPrintable(righe_problemi(q)));
}

void TestQuestionario::avvisi_che_non_fermano()
{
    const QByteArray contenuto = "inizio\n\ncorreggi\n100\n\n0\n" +
                                 domanda("Domanda 1", {"Prima"}, {"a", "b"}, "2") +
                                 domanda("Domanda 2 (tempo=5)", {"Seconda"}, {"unica"}, "1") +
                                 domanda("Domanda 3 [Ifoto.png]", {"Terza"}, {"a", "b"}, "1");
    const Questionario q = prepara_questionario(contenuto, codice);
    QVERIFY2(!q.ha_errori(), qPrintable(righe_problemi(q)));
    QVERIFY(!q.testo.isEmpty());
    // The time on the second question is ignored as well as reported, so no limit is set.
    QCOMPARE(q.minuti, 0);
    QCOMPARE(q.pwd_consegna, Testo(12, ' '));
    QStringList attesi = {QStringLiteral("2: la password di consegna è vuota"),
                          QStringLiteral("20: il tempo vale solo nella prima domanda"),
                          QStringLiteral("27: la domanda ha una sola risposta"),
                          QStringLiteral("33: il carattere dopo la lettera del tipo (\"f\")")};
    for (const QString& a : attesi)
        QVERIFY2(righe_problemi(q).contains(a), qPrintable(righe_problemi(q)));
    // The skipped character is not part of the name, as the client reads it.
    QCOMPARE(q.media.value(0).nome, QStringLiteral("oto.png"));
}

// The size field is part of the text it measures, so its own digits count. The declared value d
// must satisfy d = base + digits of d - 1, where base is the length without those digits.
void TestQuestionario::dimensione_dichiarata_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<qint64>("dimensione");
    QTest::newRow("una cifra") << qint64(5) << qint64(5);
    QTest::newRow("nove") << qint64(9) << qint64(9);
    QTest::newRow("il numero stesso passa a due cifre") << qint64(10) << qint64(11);
    QTest::newRow("98") << qint64(98) << qint64(99);
    // With two digits the result would be 99 + 2 - 1 = 100, which needs three; with three it is 99
    // + 3 - 1 = 101, which fits.
    QTest::newRow("99 salta a tre cifre") << qint64(99) << qint64(101);
    QTest::newRow("sette cifre") << qint64(9'999'992) << qint64(9'999'998);
    // Seven digits would give 9,999,994 + 6 = 10,000,000, which has eight, so there is no valid
    // value and the result is -1.
    QTest::newRow("non entra in sette cifre") << qint64(9'999'994) << qint64(-1);
}

void TestQuestionario::dimensione_dichiarata()
{
    QFETCH(qint64, base);
    QFETCH(qint64, dimensione);
    // The leading :: is required: inside the class the plain name means this test slot, which
    // takes no arguments.
    const qint64 d = ::dimensione_dichiarata(base);
    QCOMPARE(d, dimensione);
    if (d >= 0) // the whole text, size field included, is one byte more than declared
        QCOMPARE(base + QByteArray::number(d).size(), d + 1);
}

void TestQuestionario::media_cercati_nella_cartella_degli_originali()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString percorso = dir.filePath(QStringLiteral("verifica.txt"));
    QVERIFY(scrivi(percorso, questionario()));

    FileQuestionario f = leggi_questionario(percorso, {}, codice);
    // letto says only that the text file could be read; a missing media file is an error of the
    // questionnaire, which then has no text to send.
    QVERIFY(f.letto);
    QVERIFY(f.questionario.ha_errori());
    QVERIFY(f.questionario.testo.isEmpty());
    QVERIFY2(descrivi_problemi(f).contains(
                 percorso + QStringLiteral(":7: errore: manca il file ") +
                 QDir(dir.path()).filePath(QStringLiteral("media-originali/foto.png"))),
             qPrintable(descrivi_problemi(f)));

    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("media-originali")));
    // Creating this one file clears the errors, so the link in the same questionnaire is not
    // looked for on disk. The content is no real image, and that is accepted.
    QVERIFY(scrivi(dir.filePath(QStringLiteral("media-originali/foto.png")), "PNG..."));
    f = leggi_questionario(percorso, {}, codice);
    QVERIFY2(!f.questionario.ha_errori(), qPrintable(descrivi_problemi(f)));
    QVERIFY(!f.questionario.testo.isEmpty());

    // Another folder given explicitly replaces the default one.
    f = leggi_questionario(percorso, dir.filePath(QStringLiteral("altrove")), codice);
    QVERIFY(f.questionario.ha_errori());

    f = leggi_questionario(dir.filePath(QStringLiteral("manca.txt")), {}, codice);
    QVERIFY(!f.letto);
    QVERIFY(descrivi_problemi(f).contains(QStringLiteral("non esiste")));
}

void TestQuestionario::impacchetta_media_e_pulizia()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir d(dir.path());
    QVERIFY(d.mkpath(QStringLiteral("originali")) && d.mkpath(QStringLiteral("aula/media")));
    QByteArray immagine;
    // Multiplying by 7 and keeping the low byte runs through all 256 byte values before repeating,
    // zero included, so scrambling is tried on each of them.
    for (int i = 0; i < 1000; ++i)
        immagine += char(i * 7);
    QVERIFY(scrivi(d.filePath(QStringLiteral("originali/la foto.png")), immagine));
    QVERIFY(scrivi(d.filePath(QStringLiteral("originali/testo.txt")), "Nel mezzo del cammin\n"));
    // A file without the leading underscore, which the cleanup must leave in place.
    QVERIFY(scrivi(d.filePath(QStringLiteral("aula/media/leggimi.txt")), "resta"));

    EsitoPacchetto esito;
    QString errore;
    QVERIFY2(impacchetta_media(d.filePath(QStringLiteral("originali")),
                               d.filePath(QStringLiteral("aula/media")), 91, esito, errore),
             qPrintable(errore));
    QCOMPARE(esito.impacchettati,
             QStringList({QStringLiteral("_la foto.png"), QStringLiteral("_testo.txt")}));
    // The scripts go in the parent of the media folder. Comparing QDir objects avoids depending on
    // how the path is written.
    QCOMPARE(QDir(esito.cartella_script), QDir(d.filePath(QStringLiteral("aula"))));

    // The client unscrambles a file in place: that must give back the original.
    const QString copia = d.filePath(QStringLiteral("aula/media/_la foto.png"));
    QVERIFY(leggi(copia) != immagine);
    // The same number used for packing is passed here, and the file is rewritten in place, so from
    // now on copia holds the plain image.
    cripto_file(copia, 91);
    QCOMPARE(leggi(copia), immagine);

    // Packing again replaces the copies.
    QVERIFY(impacchetta_media(d.filePath(QStringLiteral("originali")),
                              d.filePath(QStringLiteral("aula/media")), 91, esito, errore));
    QVERIFY(leggi(copia) != immagine);

    const QString sh = d.filePath(QStringLiteral("aula/delmedia.sh"));
    // The line must end in LF alone: a CR would be taken as part of the interpreter's name and the
    // script would not start.
    QVERIFY(leggi(sh).startsWith("#!/bin/sh\n"));
    QVERIFY(leggi(d.filePath(QStringLiteral("aula/delmedia.bat")))
                .contains("del /f /q \"media\\_*\"\r\n"));
#ifdef Q_OS_WIN
    // As the Windows client runs it, from the working directory.
    QProcess p;
    p.setWorkingDirectory(d.filePath(QStringLiteral("aula")));
    p.start(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("delmedia.bat")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QDir(d.filePath(QStringLiteral("aula/media"))).entryList(QDir::Files),
             QStringList{QStringLiteral("leggimi.txt")});
#else
    // Starting the script directly, without naming a shell, needs the execute permission.
    QVERIFY(QFileInfo(sh).isExecutable());

    // Started as the client starts it: "./delmedia.sh" from the working directory, no shell.
    QProcess p;
    p.setWorkingDirectory(d.filePath(QStringLiteral("aula")));
    p.start(QStringLiteral("./delmedia.sh"), {});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QDir(d.filePath(QStringLiteral("aula/media"))).entryList(QDir::Files),
             QStringList{QStringLiteral("leggimi.txt")});

    // And from anywhere else: it finds media/ beside itself.
    QVERIFY(scrivi(d.filePath(QStringLiteral("aula/media/_altro")), "x"));
    // Bait in the folder the script is started from: a cleanup that worked on the current
    // directory would delete it or leave media/_altro behind.
    QVERIFY(scrivi(d.filePath(QStringLiteral("_fuori")), "x"));
    p.setWorkingDirectory(dir.path());
    p.start(sh, {});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QDir(d.filePath(QStringLiteral("aula/media"))).entryList(QDir::Files),
             QStringList{QStringLiteral("leggimi.txt")});
    QVERIFY(QFile::exists(d.filePath(QStringLiteral("_fuori"))));
#endif

    // A missing source folder must make the call return false and explain why in errore.
    QVERIFY(!impacchetta_media(d.filePath(QStringLiteral("manca")),
                               d.filePath(QStringLiteral("aula/media")), 91, esito, errore));
    QVERIFY(errore.contains(QStringLiteral("non esiste")));
}

// Runs the tests with a QCoreApplication and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestQuestionario)
#include "test_questionario.moc"
