// GIFT, Aiken, CSV and Moodle XML banks into the questionnaire file, the refusals with their
// lines, and the way back (export) that must give the same questionnaire again.
#include "core/impostazioni.h"
#include "server/comandi/comandi.h"
#include "server/comandi/comandi_conversione.h"
#include "server/conversione/banca.h"
#include "server/conversione/rapporto_conversione.h"
#include "server/questionario/file_questionario.h"
#include "server/questionario/questionario.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The six lines that open a written questionnaire in these tests. The first three must match the
// passwords set by intestazione(), because the tests glue this header to the expected records and
// compare the whole file. Having six lines also puts the first question's head at index 6, which
// xml_media() relies on when it splits the text.
const QByteArray testata = "parti\nconsegna\ncorreggi\n100\n\n0\n";

// Sets just the three passwords and leaves the other fields at their defaults, so the written
// header comes out equal to testata. Change a password here and testata has to change with it.
Intestazione intestazione()
{
    Intestazione in;
    in.pwd_partenza = QStringLiteral("parti");
    in.pwd_consegna = QStringLiteral("consegna");
    in.pwd_correzione = QStringLiteral("correggi");
    return in;
}

// One question record of the written file, 13 lines.
QByteArray record(const QByteArray& testa, const QByteArrayList& righe,
                  const QByteArrayList& risposte, int corretta)
{
    QByteArray d = testa + '\n';
    // value(i) gives an empty array past the end of the list, so a question with one line of text
    // still takes five lines. The record adds up to 1 + 5 + 1 + 5 + 1 = 13 lines whatever is
    // passed in.
    for (int i = 0; i < 5; ++i)
        d += righe.value(i) + '\n';
    d += "-- risposte\n";
    // Answers are padded in the same way: {"a", "b"} becomes "a", "b" and three empty lines. A
    // sixth element of either list would be silently ignored, so a row must not pass one.
    for (int i = 0; i < 5; ++i)
        d += risposte.value(i) + '\n';
    // The right answer is counted from 1 in the order of the answers: with {"a", "b", "c"} and 2
    // the record ends in "2" and means b.
    return d + QByteArray::number(corretta) + '\n';
}

// Renders a list as "line: message", one problem per row, and an empty list as an empty string.
// The severity is left out, so a warning and an error with the same text look alike here; tests
// that care check ha_errori() or gravita besides. It serves both as failure text and as the value
// compared.
QString problemi(const QList<Problema>& lista)
{
    QStringList r;
    for (const Problema& p : lista)
        r.append(QStringLiteral("%1: %2").arg(p.riga).arg(p.messaggio));
    return r.join(QLatin1Char('\n'));
}

// True only if the file opened and write() took the whole content. Opening with WriteOnly
// truncates, so an existing file is replaced, and the QFile destructor closes the file before the
// caller goes on to run a command on it.
bool scrivi(const QString& percorso, const QByteArray& contenuto)
{
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly) && f.write(contenuto) == contenuto.size();
}

// A file that cannot be opened reads as empty, just like an empty one. Callers that depend on a
// data file therefore check isEmpty() first, or compare with content that is not empty.
QByteArray leggi(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 128 characters, all ASCII, so bytes and characters agree. Wrapped by words, the first line ends
// after "riga di" at 76 characters, since adding " ottanta" would make 84. Other tests build on
// this length: four copies joined by spaces make 515 characters.
const QByteArray lungo = "Questa domanda ha un testo abbastanza lungo da non stare in una sola "
                         "riga di ottanta caratteri, quindi va a capo fra due parole.";

const QByteArray png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAD0lEQVR4nGNgmOQGRXAWAD"
    "EQBRGWT2oPAAAAAElFTkSuQmCC";
// Same use as png_base64, for documents. Its decoded bytes must begin with "%PDF-", the other
// signature xml_media() accepts.
const QByteArray pdf_base64 = "JVBERi0xLjQKJeLjz9MK";

// Every file a bank carries ("nome: N byte") and every one it leaves behind ("file: motivo").
QStringList portati(const Banca& b)
{
    QStringList r;
    // The size stands in for the content: it shows that the base64 was decoded to the full length,
    // while a failed comparison still prints something readable.
    for (const FileIncorporato& f : b.file)
        r.append(QStringLiteral("%1: %2 byte").arg(f.nome).arg(f.dati.size()));
    return r;
}
QStringList lasciati(const Banca& b)
{
    QStringList r;
    // The two-argument arg() puts both strings in at once, so a "%1" inside a file name or a
    // reason would not be taken for a place marker.
    for (const FileNonPortato& f : b.non_portati)
        r.append(QStringLiteral("%1: %2").arg(f.file, f.motivo));
    return r;
}

} // namespace

// Lets QVariant carry the enum, which addColumn<FormatoBanca>() and QFETCH need. The macro
// specialises a Qt template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(FormatoBanca)

class TestConversione : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs the private slots in the order of declaration. A slot ending in _data is not
    // run as a test: it is called before its namesake to fill the table, and the test then runs
    // once per row. The class has no fields, so no test leaves state for the next one.
    void riconosce_il_formato_data();
    void gift_come_lo_scrive_moodle_data();
    void gift_come_lo_scrive_moodle();
    void xml_di_moodle();
    void xml_rifiuti_data();
    void xml_rifiuti();
    void xml_limiti();
    void xml_media_data();
    void xml_media();
    void rapporto_della_conversione_data();
    void rapporto_della_conversione();
    void rapporto_in_json();
    void riconosce_il_formato();
    void banche_in_questionario_data();
    void banche_in_questionario();
    void rifiuti_con_la_riga_data();
    void rifiuti_con_la_riga();
    void ogni_errore_alla_sua_riga_data();
    void ogni_errore_alla_sua_riga();
    void check_elenca_ogni_errore();
    void ogni_formato_elenca_ogni_errore_data();
    void ogni_formato_elenca_ogni_errore();
    void salta_le_domande_non_supportate();
    void andata_e_ritorno_data();
    void andata_e_ritorno();
    void comandi_convert_export_check();
    void comandi_moodle_xml();
    void comandi_moodle_media();
    void gli_esempi_danno_il_questionario_dimostrativo_data();
    void gli_esempi_danno_il_questionario_dimostrativo();
};

void TestConversione::riconosce_il_formato_data()
{
    // The extension is a column of its own because recognition weighs content and extension
    // together. Several rows pair a misleading or empty extension with clear content, others the
    // reverse.
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<QString>("estensione");
    QTest::addColumn<FormatoBanca>("atteso");
    QTest::newRow("gift") << QByteArray("// c\nQuanto fa 2+2? {=4 ~3}\n") << "txt"
                          << FormatoBanca::Gift;
    // Here there is neither an extension nor a comment, and the braces span several lines, so the
    // content alone has to give the format away.
    QTest::newRow("gift a capo") << QByteArray("Q {\n  =a\n  ~b\n}\n") << "" << FormatoBanca::Gift;
    QTest::newRow("aiken") << QByteArray("Q?\nA. a\nB. b\nANSWER: A\n") << "txt"
                           << FormatoBanca::Aiken;
    // The literal is split after the byte order mark on purpose: a hex escape takes as many hex
    // digits as follow it, and the D of "Domanda" is one, so "\xBFDomanda" would be read as a
    // different escape.
    QTest::newRow("csv punto e virgola") << QByteArray("\xEF\xBB\xBF"
                                                       "Domanda;A;B;Corretta\r\nQ;a;b;A\r\n")
                                         << "" << FormatoBanca::Csv;
    QTest::newRow("csv virgola") << QByteArray("domanda,A,B,corretta\nQ,a,b,1\n") << "txt"
                                 << FormatoBanca::Csv;
    // "x;y" has no column names to recognise, so the extension decides. It is in capitals to pin
    // down that its case does not matter.
    QTest::newRow("estensione csv") << QByteArray("x;y\n") << "CSV" << FormatoBanca::Csv;
    // No = or ~ appears in the braces, so a recogniser that looked only for answer signs would
    // miss this GIFT bank.
    QTest::newRow("gift solo vero/falso")
        << QByteArray("Vero? {TRUE}\n") << "txt" << FormatoBanca::Gift;
    // The content wins over "txt", and a byte order mark, the XML declaration and a comment before
    // <quiz> must not hide the root element.
    QTest::newRow("moodle xml") << QByteArray(
                                       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- x -->\n<quiz>")
                                << "txt" << FormatoBanca::Xml;
    // The mirror case: the root is not <quiz>, yet the extension makes it XML. Reading it then
    // gives the precise refusal about the root, as the "non è un quiz" row of xml_rifiuti_data()
    // shows.
    QTest::newRow("estensione xml") << QByteArray("<a/>") << "XML" << FormatoBanca::Xml;
    // A questionnaire already written may have braces in its text. It must be recognised by its
    // own layout before the braces suggest GIFT.
    QTest::newRow("questionario") << testata + record("Domanda 1", {"Q {graffa}"}, {"a", "b"}, 1)
                                  << "txt" << FormatoBanca::Questionario;
}

void TestConversione::riconosce_il_formato()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(QString, estensione);
    QFETCH(FormatoBanca, atteso);
    // With an empty extension the call works from the content alone, which is how the other tests
    // use it on exported banks.
    QCOMPARE(riconosci_formato(contenuto, estensione), atteso);
}

void TestConversione::gift_come_lo_scrive_moodle_data()
{
    // Each row holds a bank, the records expected after testata, and the exact warnings joined by
    // newlines. An empty third column means that the bank must be read without a word.
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<QByteArray>("domande");
    QTest::addColumn<QString>("avvisi");
    // The count is of questions, not of feedbacks: the first row below has feedback on two answers
    // and still says "1 domanda".
    const QString feedback =
        QStringLiteral("1 domanda con feedback: il client non ha dove mostrarlo e viene tolto");
    const QString penalita = QStringLiteral("1 domanda con pesi negativi: le penalità non vengono "
                                            "applicate, quelle risposte contano solo come "
                                            "sbagliate");
    const QByteArrayList vf{"Vero", "Falso"};

    QTest::newRow("feedback sulle risposte")
        << QByteArray("Capitale? {=Roma#Esatto. ~Milano#No\\: è Roma.}\n")
        << record("Domanda 1", {"Capitale?"}, {"Roma", "Milano"}, 1) << feedback;
    QTest::newRow("feedback generale") << QByteArray("Q {\n=a\n~b\n####Bene così\n}\n")
                                       << record("Domanda 1", {"Q"}, {"a", "b"}, 1) << feedback;
    // The weights alone mark the answers, with no = anywhere: 100 makes b the right one, while
    // -33.33333 and 0 both count as wrong. That gives 2 as the right answer. The feedback warning
    // comes before the one on penalties, though the penalty stands first in the bank.
    QTest::newRow("pesi di Moodle")
        << QByteArray("Q {\n~%-33.33333%a\n~%100%b#giusto\n~%0%c\n}\n")
        << record("Domanda 1", {"Q"}, {"a", "b", "c"}, 2) << feedback + "\n" + penalita;
    // A full weight on an answer already marked with = says the same thing twice, so it is dropped
    // without a warning.
    QTest::newRow("=%100%") << QByteArray("Q {=%100%a ~b}\n")
                            << record("Domanda 1", {"Q"}, {"a", "b"}, 1) << QString();
    // True/false questions become two fixed answers, "Vero" and "Falso", so T gives 1 and FALSE
    // gives 2. The second question carries two feedbacks after its value, and they must not end up
    // in the answers.
    QTest::newRow("vero/falso T e FALSE con feedback")
        << QByteArray("Il cielo è blu? {T}\n\nIl mare è rosso? {FALSE#Sbagliato.#Giusto.}\n")
        << record("Domanda 1", {"Il cielo è blu?"}, vf, 1) +
               record("Domanda 2", {"Il mare è rosso?"}, vf, 2)
        << feedback;
    QTest::newRow("vero/falso TRUE e F")
        << QByteArray("Uno? {TRUE}\n\nDue? { F }\n")
        << record("Domanda 1", {"Uno?"}, vf, 1) + record("Domanda 2", {"Due?"}, vf, 2) << QString();
    // [html] on the question holds for its answers too: their <p> tags go and &deg; becomes the
    // degree sign, although the answers have no format of their own.
    QTest::newRow("html anche nelle risposte")
        << QByteArray("[html]<p>A che temperatura bolle l'acqua?</p> {=<p>100 &deg;C</p> "
                      "~<p>90&nbsp;°C</p>}\n")
        << record("Domanda 1", {"A che temperatura bolle l'acqua?"}, {"100 °C", "90 °C"}, 1)
        << QString();
    // The opposite of [html]: the format name is removed, but tags and asterisks stay as typed.
    // "<b>" and "**Due**" reach the questionnaire unchanged, and so does the answer "<i>".
    QTest::newRow("moodle e markdown restano testo")
        << QByteArray("[moodle]Scegli *una* <b> {=a ~<i>}\n\n[markdown]**Due** {=c ~d}\n")
        << record("Domanda 1", {"Scegli *una* <b>"}, {"a", "<i>"}, 1) +
               record("Domanda 2", {"**Due**"}, {"c", "d"}, 1)
        << QString();
    // A format before an answer overrides the question's. Under [html], "[plain]<blue>" keeps its
    // angle brackets, "[html]<b>rosso</b>" loses its tags and "[markdown]*v*" keeps its asterisks.
    // The last answer has a format inside its feedback, which goes away with the feedback.
    QTest::newRow("formato di una risposta")
        << QByteArray("[html]<i>Colore?</i> {=[plain]<blue> ~[html]<b>rosso</b> ~[markdown]*v* "
                      "~x#[html]<b>no</b>}\n")
        << record("Domanda 1", {"Colore?"}, {"<blue>", "rosso", "*v*", "x"}, 1) << feedback;
    // The question survives without its picture and its head gets no media marker, since a name
    // with no file behind it would send the client looking for something that is not there.
    QTest::newRow("immagine rimasta in Moodle")
        << QByteArray("[html]<p>Che bandiera è?</p><img src=\"@@PLUGINFILE@@/b.png\"> {=a ~b}\n")
        << record("Domanda 1", {"Che bandiera è?"}, {"a", "b"}, 1)
        << "l'immagine della domanda resta in Moodle: il GIFT non la porta con sé, il Moodle XML "
           "sì";
    // Text after the closing brace makes this a missing-word question: the answers are replaced by
    // five underscores and the sentence is joined around them.
    QTest::newRow("parola mancante")
        << QByteArray("Il sole sorge a {=est ~ovest} ogni mattina.\n")
        << record("Domanda 1", {"Il sole sorge a _____ ogni mattina."}, {"est", "ovest"}, 1)
        << QString();
    // Several rules meet here. The title is dropped, line breaks become blanks, and [tempo:5]
    // moves to the head line. Taking the marker out of "mattina [tempo:5]." leaves the blank
    // before it, which is why the expected text ends in "mattina .".
    QTest::newRow("parola mancante su più righe, con titolo")
        << QByteArray("::Sole:: Il sole\nsorge a {\n=est\n~ovest\n} ogni\nmattina [tempo:5].\n")
        << record("Domanda 1 (tempo=5)", {"Il sole sorge a _____ ogni mattina ."}, {"est", "ovest"},
                  1)
        << QString();
}

// Moodle writes more into a GIFT file than the test shows: what is dropped is said once.
void TestConversione::gift_come_lo_scrive_moodle()
{
    QFETCH(QByteArray, banca);
    QFETCH(QByteArray, domande);
    QFETCH(QString, avvisi);
    // No extension is given, so each of these banks must also be recognisable from its content.
    QCOMPARE(riconosci_formato(banca, QString()), FormatoBanca::Gift);
    const Banca b = leggi_banca(banca, FormatoBanca::Gift, false);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    // Only the messages are collected, without lines, and compared as a whole. An extra warning
    // fails the row just as a missing one does.
    QStringList detti;
    for (const Problema& p : b.problemi)
        detti.append(p.messaggio);
    QCOMPARE(detti.join(QLatin1Char('\n')), avvisi);
    const QuestionarioScritto s = scrivi_questionario(b, intestazione());
    QVERIFY2(s.problemi.isEmpty(), qPrintable(problemi(s.problemi)));
    // The whole file is compared, header included. Converting both sides from UTF-8 changes
    // nothing in the comparison but makes a failure print readable accents.
    QCOMPARE(QString::fromUtf8(s.testo), QString::fromUtf8(testata + domande));
}

void TestConversione::xml_di_moodle()
{
    const QByteArray xml = leggi(QStringLiteral(QUADRIVO_DATI "/banca-moodle.xml"));
    // leggi() gives an empty array for a missing file, and without this check the failure would
    // show up later as an odd parsing problem.
    QVERIFY(!xml.isEmpty());
    QCOMPARE(riconosci_formato(xml, QStringLiteral("txt")), FormatoBanca::Xml);
    const int riga_breve = int(xml.left(xml.indexOf("\"shortanswer\"")).count('\n')) + 1;

    // The short answer is refused with its Moodle name and line, and nothing else is.
    const Banca rifiutata = leggi_banca(xml, FormatoBanca::Xml, false);
    QVERIFY(rifiutata.ha_errori());
    // Warnings are filtered out here because the same bank also has a penalty warning. The cut at
    // 64 characters ends exactly after "non supportato", so the advice that may follow in the
    // message is not pinned down.
    QStringList errori;
    for (const Problema& p : rifiutata.problemi)
        if (p.gravita == Problema::Gravita::Errore)
            errori.append(QStringLiteral("%1: %2").arg(p.riga).arg(p.messaggio.left(64)));
    QCOMPARE(errori, QStringList{QStringLiteral("%1: domanda \"Capitale\" (shortanswer): tipo di "
                                                "domanda non supportato")
                                     .arg(riga_breve)});

    // The same bytes read with skipping on: the refusal turns into a warning ending in "domanda
    // saltata", and the rest of the bank can be written.
    const Banca b = leggi_banca(xml, FormatoBanca::Xml, true);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    // In the order of the lines, what is about the whole file first.
    QCOMPARE(problemi(b.problemi),
             QStringLiteral("0: 1 domanda con pesi negativi: le penalità non vengono applicate, "
                            "quelle risposte contano solo come sbagliate\n%1: domanda "
                            "\"Capitale\" (shortanswer): tipo di domanda non supportato: "
                            "domanda saltata")
                 .arg(riga_breve));
    const QuestionarioScritto s = scrivi_questionario(b, intestazione());
    QVERIFY2(s.problemi.isEmpty(), qPrintable(problemi(s.problemi)));
    // Skipping leaves no gap in the numbers: the head lines are numbered over the questions kept.
    // The true/false question shows the same "Vero" and "Falso" pair that GIFT produces.
    QCOMPARE(QString::fromUtf8(s.testo),
             QString::fromUtf8(
                 testata +
                 record("Domanda 1 [I:bandiera verde.png]", {"Di quale paese è questa bandiera?"},
                        {"Irlanda", "Italia & San Marino? No: Italia", "Messico"}, 2) +
                 record("Domanda 2", {"L'acqua bolle a 90 °C al livello del mare."},
                        {"Vero", "Falso"}, 2)));
    // The file keeps its real name with the blank, the same name the marker in the head line
    // carries. The two must agree, or the client would not find the picture.
    QCOMPARE(b.file.size(), 1);
    QCOMPARE(b.file[0].nome, QStringLiteral("bandiera verde.png"));
    QCOMPARE(b.file[0].dati.toBase64(),
             QByteArray("iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAD0lEQVR4nGNgmOQGRXAWADEQBR"
                        "GWT2oPAAAAAElFTkSuQmCC"));

    // Moodle names pasted pictures alike; each question gets a file of its own, and a second
    // picture in one question is left out with a warning.
    const QByteArray png = b.file[0].dati.toBase64();
    auto domanda = [&](const QByteArray& nome, const QByteArray& testo) {
        return "<question type=\"multichoice\"><name><text>" + nome +
               "</text></name><questiontext format=\"html\"><text><![CDATA[" + testo +
               "]]></text><file name=\"image.png\" path=\"/\" encoding=\"base64\">" + png +
               "</file><file name=\"Image.PNG\" path=\"/\" encoding=\"base64\">" + png +
               "</file></questiontext><single>true</single><answer fraction=\"100\"><text>a</"
               "text></answer><answer fraction=\"0\"><text>b</text></answer></question>\n";
    };
    const QByteArray due =
        "<quiz>\n" + domanda("Uno", "Uno <img src=\"@@PLUGINFILE@@/image.png\">") +
        domanda("Due", "Due <img src='@@PLUGINFILE@@/image.png?time=1'> "
                       "<img src=\"@@PLUGINFILE@@/Image.PNG\">") +
        domanda("Tre", "Tre <img src=\"@@PLUGINFILE@@/Image.PNG\">") + "</quiz>\n";
    const Banca doppie = leggi_banca(due, FormatoBanca::Xml, false);
    QVERIFY2(!doppie.ha_errori(), qPrintable(problemi(doppie.problemi)));
    QCOMPARE(doppie.domande.size(), 3);
    // The names end up different even when case is ignored, as a media folder on a
    // case-insensitive disk needs. "image.png" is taken by the first question, so the second gets
    // "-2". For the third, "Image.PNG" and "Image-2.PNG" would both clash with those, so it
    // becomes "Image-3.PNG" and keeps its own capitals.
    QCOMPARE(doppie.domande[0].media, QStringLiteral("image.png"));
    QCOMPARE(doppie.domande[1].media, QStringLiteral("image-2.png"));
    QCOMPARE(doppie.domande[2].media, QStringLiteral("Image-3.PNG"));
    // One file per question. "Uno" and "Tre" each embed a second picture that their text never
    // shows; it is neither carried nor reported, so the single warning below is about "Due".
    QCOMPARE(doppie.file.size(), 3);
    QCOMPARE(problemi(doppie.problemi),
             QStringLiteral("3: domanda \"Due\" (multichoice): 2 immagini, ma il client ne mostra "
                            "una sola: resta la prima, \"image.png\""));
}

void TestConversione::xml_rifiuti_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("riga");
    QTest::addColumn<QString>("messaggio");
    const QByteArray testa = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    // One right and one wrong answer, enough for a valid question. Rows that test something else
    // use it so that their own defect is the one found.
    const QByteArray risposte = "<single>true</single><answer fraction=\"100\"><text>a</text>"
                                "</answer><answer fraction=\"0\"><text>b</text></answer>";
    // A question on line 3, named Q, with its text's files.
    auto domanda = [&](const QByteArray& testo, const QByteArray& file = {},
                       const QByteArray& resto = {}) {
        // The text sits in CDATA, so markup in it needs no escaping. When resto is given it
        // replaces the answers, and a row that still wants them must append risposte itself.
        return testa +
               "<question type=\"multichoice\"><name><text>Q</text></name>"
               "<questiontext format=\"html\"><text><![CDATA[" +
               testo + "]]></text>" + file + "</questiontext>" +
               (resto.isEmpty() ? risposte : resto) + "</question>\n</quiz>\n";
    };
    auto con_file = [&](const QByteArray& nome, const QByteArray& dati = "iVBORw0KGgo=",
                        const QByteArray& codifica = "base64") {
        // The second file is the one the text links and it is in order, so the bad name of the
        // first is the only reason for a refusal. A bad name is refused even though no link uses
        // it.
        return domanda("<img src=\"@@PLUGINFILE@@/x.png\">",
                       "<file name=\"" + nome + "\" path=\"/\" encoding=\"" + codifica + "\">" +
                           dati + "</file><file name=\"x.png\" path=\"/\" encoding=\"base64\">" +
                           "iVBORw0KGgo=</file>");
    };

    QTest::newRow("xml malformato")
        << testa + "<question type=\"multichoice\">\n<name><text>Q</text>\n</question>\n</quiz>\n"
        << 5 << "XML non valido";
    QTest::newRow("non è un quiz")
        << QByteArray("<questions/>\n") << 1 << "comincia con <questions> invece di <quiz>";
    // The declaration itself is refused, at its line, so the entities it defines are not expanded
    // however large they would grow.
    QTest::newRow("doctype con entità")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [<!ENTITY a \"aaaaaaaa\">]>\n<quiz>"
                      "&a;&a;</quiz>\n")
        << 2 << "<!DOCTYPE>";
    // &nbsp; is an HTML entity that XML does not predefine. It is put outside the CDATA section,
    // since inside it would be ordinary text and no error at all.
    QTest::newRow("entità non dichiarata")
        << domanda("x", {}, "&nbsp;" + risposte) << 3 << "XML non valido";
    QTest::newRow("codifica sconosciuta")
        << QByteArray("<?xml version=\"1.0\" encoding=\"klingon\"?>\n<quiz>\n</quiz>\n") << 1
        << "XML non valido";
    // The name decides where convert would write the file, so any trace of a folder is refused
    // rather than trimmed. The rows that follow cover an absolute path, a backslash, a drive
    // letter and the bare name "..".
    QTest::newRow("nome con ../") << con_file("../x.png") << 3
                                  << "il file incorporato \"../x.png\" ha un nome con una cartella";
    QTest::newRow("nome con /") << con_file("/etc/x.png") << 3 << "un nome con una cartella";
    QTest::newRow("nome con \\") << con_file("a\\b.png") << 3 << "un nome con una cartella";
    QTest::newRow("nome con unità") << con_file("C:x.png") << 3 << "un nome con una cartella";
    QTest::newRow("nome ..") << con_file("..") << 3 << "un nome con una cartella";
    // "*" is outside the base64 alphabet. A lenient decoder would skip it and give a damaged
    // picture, so the reader has to check the text before decoding it.
    QTest::newRow("base64 rotto")
        << domanda("<img src=\"@@PLUGINFILE@@/x.png\">",
                   "<file name=\"x.png\" path=\"/\" encoding=\"base64\">iVBOR*w0K</file>")
        << 3 << "domanda \"Q\" (multichoice): il file \"x.png\" non è in base64 valido";
    QTest::newRow("codifica del file")
        << domanda("<img src=\"@@PLUGINFILE@@/x.png\">",
                   "<file name=\"x.png\" path=\"/\" encoding=\"uuencode\">iVBORw0KGgo=</file>")
        << 3 << "ha la codifica \"uuencode\"";
    QTest::newRow("image_base64 rotto")
        << domanda("x", {}, "<image>x.png</image><image_base64>iVBOR*w0K</image_base64>" + risposte)
        << 3 << "domanda \"Q\" (multichoice): l'immagine di <image_base64> non è in base64 valido";
    // <image> may hold a path, whose folders are dropped ("images/cartina verde.png" in
    // xml_media_data()), but a drive letter is still refused.
    QTest::newRow("image con un'unità")
        << domanda("x", {},
                   "<image>C:x.png</image><image_base64>iVBORw0KGgo=</image_base64>" + risposte)
        << 3 << "l'immagine di <image> \"C:x.png\" ha un nome con un'unità";
    // The old <image> element and a typed marker both claim the question's single medium. Both
    // were asked for explicitly, so this is an error rather than a choice made for the teacher.
    QTest::newRow("image e un marcatore")
        << domanda("x [immagine:a.png]", {}, "<image>b.png</image>" + risposte) << 3
        << "due media nella stessa domanda (l'immagine \"b.png\" e \"a.png\")";
    // A picture shown by the text but not embedded is an error. A linked document in the same
    // position only gives a warning, as the "pdf che non c'è" row of xml_media_data() shows.
    QTest::newRow("immagine che manca") << domanda("<img src=\"@@PLUGINFILE@@/x.png\">") << 3
                                        << "l'immagine \"x.png\" non è nel file";
    // 2000 levels against a limit of 32: the reader must stop by counting levels instead of
    // following the nesting down.
    QTest::newRow("annidato in profondità")
        << domanda("x", QByteArray("<a>").repeated(2000) + QByteArray("</a>").repeated(2000)) << 3
        << "annidati per più di 32 livelli";
    // "<single>true</single>" is 21 characters long, so mid(21) leaves just the two answers and
    // the row can put <single>false</single> in front. Editing the start of risposte would break
    // this cut.
    QTest::newRow("più risposte") << domanda("x", {}, "<single>false</single>" + risposte.mid(21))
                                  << 3 << "ammette più risposte (<single>false</single>)";
    QTest::newRow("punteggio parziale")
        << domanda("x", {},
                   "<single>true</single><answer fraction=\"50\"><text>a</text></answer><answer "
                   "fraction=\"50\"><text>b</text></answer>")
        << 3 << "una risposta vale il 50%: la domanda ha più risposte giuste";
    QTest::newRow("abbinamento")
        << testa +
               "<question type=\"matching\"><name><text>Coppie</text></name></question>\n</quiz>"
        << 3 << "domanda \"Coppie\" (matching): tipo di domanda non supportato";
    // Answers are text only. Once the <img> tag is removed nothing is left, and an empty answer is
    // refused by its number.
    QTest::newRow("risposta solo immagine")
        << domanda("x", {},
                   "<single>true</single><answer fraction=\"100\"><text><![CDATA[<img src=\"y\">]]>"
                   "</text></answer>")
        << 3 << "la risposta 1 è vuota";
    QTest::newRow("nessuna domanda")
        << testa + "<question type=\"category\"><category><text>x</text></category></question>"
                   "</quiz>\n"
        << 0 << "nessuna domanda trovata";
}

void TestConversione::xml_rifiuti()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, riga);
    QFETCH(QString, messaggio);
    const Banca b = leggi_banca(xml, FormatoBanca::Xml, false);
    QVERIFY2(b.ha_errori(), qPrintable(problemi(b.problemi)));
    // A refused bank hands over no files, so a caller cannot write pictures for a questionnaire
    // that will never exist.
    QVERIFY(b.file.isEmpty());
    // The last problem is the one under test, since a row may produce others before it. The
    // message is matched by a fragment, but the line must be exact.
    const Problema& p = b.problemi.last();
    QVERIFY2(p.messaggio.contains(messaggio), qPrintable(problemi(b.problemi)));
    QCOMPARE(p.riga, riga);
}

// Sizes a hostile file may reach are refused before they fill the memory; lengths that do not
// fit the test are refused naming the Moodle question.
void TestConversione::xml_limiti()
{
    const QByteArray testa = "<quiz><question type=\"multichoice\"><name><text>Lunga</text></name>"
                             "<questiontext><text>";
    // Without <single>, as Moodle reads it: one right answer.
    const QByteArray coda = "</text></questiontext><answer "
                            "fraction=\"100\"><text>a</text></answer></question></quiz>";
    QByteArray enorme = testa;
    // 100 << 20 bytes is 100 MB, over the 64 MB allowed for a file. The message is compared
    // exactly, which also shows that the check on the size is the only thing said.
    enorme.append(QByteArray(100 << 20, 'x'));
    const Banca troppo = leggi_banca(enorme + coda, FormatoBanca::Xml, false);
    QCOMPARE(problemi(troppo.problemi),
             QStringLiteral("0: il file è troppo grande: al massimo 64 MB"));
    // Cut back to the opening tags plus 30 MB of text. This passes the limit on the file, so the
    // refusal has to come from a second check while reading.
    enorme.resize(testa.size() + (30 << 20));
    const Banca domanda_enorme = leggi_banca(enorme + coda, FormatoBanca::Xml, false);
    QVERIFY2(problemi(domanda_enorme.problemi).contains(QStringLiteral("troppo grande")),
             qPrintable(problemi(domanda_enorme.problemi)));
    // Drops the large buffer before the rest of the test, which needs only short banks.
    enorme.clear();

    // ">a<" occurs once in coda, as the text of the answer. Replacing it with 81 letters goes one
    // past the 80 allowed, the smallest excess that must be refused.
    const Banca lunga =
        leggi_banca(testa + "Q" + QByteArray(coda).replace(">a<", ">" + QByteArray(81, 'r') + "<"),
                    FormatoBanca::Xml, false);
    // Said when the bank is read, with any other mistake of it, and again by the writer.
    const QString troppo_lunga =
        QStringLiteral("1: domanda 1 (\"Lunga\"): la risposta 1 ha 81 caratteri: al massimo 80");
    QCOMPARE(problemi(lunga.problemi), troppo_lunga);
    // The writer checks lengths again by itself, since a Banca can also be filled in by code
    // without going through leggi_banca(), as salta_le_domande_non_supportate() does.
    const QuestionarioScritto s = scrivi_questionario(lunga, intestazione());
    QCOMPARE(problemi(s.problemi), troppo_lunga);
}

void TestConversione::xml_media_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("testa"); // the question's head line in the questionnaire
    QTest::addColumn<QStringList>("portati");
    QTest::addColumn<QStringList>("lasciati");
    QTest::addColumn<QString>("avvisi");
    const QByteArray risposte = "<single>true</single><answer fraction=\"100\"><text>a</text>"
                                "</answer><answer fraction=\"0\"><text>b</text></answer>";
    // A question on line 3, named Q: its text, its text's files, what follows the text.
    auto domanda = [&](const QByteArray& testo, const QByteArray& file = {},
                       const QByteArray& dopo = {}, const QByteArray& resto = {}) {
        // The text is in CDATA and its files go beside it inside <questiontext>. What is passed in
        // dopo follows that element, where Moodle 1.9 puts <image> and <image_base64>; resto
        // replaces the answers.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n"
               "<question type=\"multichoice\"><name><text>Q</text></name>"
               "<questiontext format=\"html\"><text><![CDATA[" +
               testo + "]]></text>" + file + "</questiontext>" + dopo +
               (resto.isEmpty() ? risposte : resto) + "</question>\n</quiz>\n";
    };
    auto file = [](const QByteArray& nome, const QByteArray& dati) {
        return "<file name=\"" + nome + "\" path=\"/\" encoding=\"base64\">" + dati + "</file>";
    };
    // Only the tail of what portati() prints, to be added to a file name: "grafico.png" + png
    // gives the whole expected entry. The size comes from the data and is not typed in.
    const QString png = QStringLiteral(": %1 byte").arg(QByteArray::fromBase64(png_base64).size());
    const QString pdf = QStringLiteral(": %1 byte").arg(QByteArray::fromBase64(pdf_base64).size());
    const QString chi = QStringLiteral("3: domanda \"Q\" (multichoice): ");
    const QString un_media = QStringLiteral("ogni domanda porta un solo media, e questa ha già "
                                            "l'immagine \"grafico.png\"");

    // The question has one place for a medium and the picture takes it. The PDF was embedded and
    // intact, so it is listed among the files left behind, with the same reason in the warning.
    QTest::newRow("immagine e pdf")
        << domanda("Guarda <img src=\"@@PLUGINFILE@@/grafico.png\"> e leggi <a "
                   "href=\"@@PLUGINFILE@@/brano.pdf\">il brano</a>",
                   file("grafico.png", png_base64) + file("brano.pdf", pdf_base64))
        << QByteArray("Domanda 1 [I:grafico.png]") << QStringList{"grafico.png" + png}
        << QStringList{"brano.pdf: " + un_media}
        << chi + "\"brano.pdf\" resta fuori dal test: " + un_media;
    // The link is in single quotes, has %20 for the blank and a ?time=5 query. All of that must be
    // undone before it matches the file "brano uno.pdf". With no picture in the way, the document
    // becomes the question's medium, marked with A.
    QTest::newRow("solo un pdf")
        << domanda("Leggi <a href='@@PLUGINFILE@@/brano%20uno.pdf?time=5'>il brano</a>",
                   file("brano uno.pdf", pdf_base64))
        << QByteArray("Domanda 1 [A:brano uno.pdf]") << QStringList{"brano uno.pdf" + pdf}
        << QStringList() << QString();
    // The question is kept without a medium and the lost file is named, because a text that refers
    // to a document can still be answered.
    QTest::newRow("pdf che non c'è")
        << domanda("Leggi <a href=\"@@PLUGINFILE@@/brano.pdf\">il brano</a>")
        << QByteArray("Domanda 1") << QStringList()
        << QStringList{"brano.pdf: il testo lo collega, ma non è nel file: esporta di nuovo da "
                       "Moodle"}
        << chi + "\"brano.pdf\" resta fuori dal test: il testo lo collega, ma non è nel file: "
                 "esporta di nuovo da Moodle";
    // The marker and the link name the same file, so it counts once. Treating them as two media
    // would refuse or warn about a question that is perfectly clear.
    QTest::newRow("documento del marcatore, anche collegato")
        << domanda("Leggi [documento:brano.pdf] <a href=\"@@PLUGINFILE@@/brano.pdf\">qui</a>",
                   file("brano.pdf", pdf_base64))
        << QByteArray("Domanda 1 [A:brano.pdf]") << QStringList{"brano.pdf" + pdf} << QStringList()
        << QString();
    // The folder in <image> is dropped and only the file name is kept. The base64 is broken over
    // lines, as exports write it, so white space inside it must be ignored.
    QTest::newRow("image e image_base64")
        << domanda("Quale regione?", {},
                   "<image>images/cartina verde.png</image><image_base64>\n" + png_base64.left(40) +
                       "\n" + png_base64.mid(40) + "\n</image_base64>")
        << QByteArray("Domanda 1 [I:cartina verde.png]") << QStringList{"cartina verde.png" + png}
        << QStringList() << QString();
    // A picture without a name still needs one for the marker and for the file on disk, so it is
    // called "immagine.png".
    QTest::newRow("image_base64 senza nome")
        << domanda("Quale regione?", {},
                   "<image></image><image_base64>" + png_base64 + "</image_base64>")
        << QByteArray("Domanda 1 [I:immagine.png]") << QStringList{"immagine.png" + png}
        << QStringList() << QString();
    // The picture is among the course's files: the check looks for it in the media folder.
    QTest::newRow("image con il solo nome")
        << domanda("Dove?", {}, "<image>images\\mappa.gif</image><image_base64/>")
        << QByteArray("Domanda 1 [I:mappa.gif]") << QStringList() << QStringList() << QString();
    // An address on the network is not fetched and not turned into a medium. The whole address is
    // reported, so the teacher can find the picture and put it in the media folder.
    QTest::newRow("image in rete")
        << domanda("Dove?", {}, "<image>http://example.org/mappa.gif</image>")
        << QByteArray("Domanda 1") << QStringList()
        << QStringList{"http://example.org/mappa.gif: è un indirizzo in rete: il client mostra "
                       "solo le immagini della cartella dei media"}
        << chi + "\"http://example.org/mappa.gif\" resta fuori dal test: è un indirizzo in "
                 "rete: il client mostra solo le immagini della cartella dei media";
    // Moodle puts the old picture after the text's own.
    QTest::newRow("immagine nel testo e image_base64")
        << domanda("Guarda <img src=\"@@PLUGINFILE@@/grafico.png\">",
                   file("grafico.png", png_base64),
                   "<image>vecchia.png</image><image_base64>" + png_base64 + "</image_base64>")
        << QByteArray("Domanda 1 [I:grafico.png]") << QStringList{"grafico.png" + png}
        << QStringList{"vecchia.png: il client mostra una sola immagine per domanda"}
        << chi + "2 immagini, ma il client ne mostra una sola: resta la prima, \"grafico.png\"";
    // The image tag leaves the answer's text and the file in it goes with it. The number is the
    // answer's position, 2, not the count of pictures; the first answer here is the wrong one.
    QTest::newRow("immagine in una risposta")
        << domanda("Quale città?", {}, {},
                   "<single>true</single><answer fraction=\"0\"><text>b</text></answer><answer "
                   "fraction=\"100\" format=\"html\"><text><![CDATA[Roma <img "
                   "src=\"@@PLUGINFILE@@/roma.png\">]]></text>" +
                       file("roma.png", png_base64) + "</answer>")
        << QByteArray("Domanda 1") << QStringList()
        << QStringList{"roma.png: è nella risposta 2, e le risposte sono solo testo"}
        << chi + "\"roma.png\" resta fuori dal test: è nella risposta 2, e le risposte sono "
                 "solo testo";
}

// A question's picture and documents: what comes along into the media folder, and every file
// left behind named with its reason, never dropped without a word.
void TestConversione::xml_media()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, testa);
    QFETCH(QStringList, portati);
    QFETCH(QStringList, lasciati);
    QFETCH(QString, avvisi);
    const Banca b = leggi_banca(xml, FormatoBanca::Xml, false);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    const QuestionarioScritto s = scrivi_questionario(b, intestazione());
    QVERIFY2(s.problemi.isEmpty(), qPrintable(problemi(s.problemi)));
    // Index 6 is the seventh line: the header takes six, so this is the head line of the first
    // question, where the time and the medium are written.
    QCOMPARE(s.testo.split('\n').value(6), testa);
    // The :: is needed because QFETCH has just made local variables with the names of the helper
    // functions, which hide them.
    QCOMPARE(::portati(b), portati);
    QCOMPARE(::lasciati(b), lasciati);
    QCOMPARE(problemi(b.problemi), avvisi);
    // Each file left behind must carry the question it came from and its line, since the report
    // shows this list apart from the warnings.
    for (const FileNonPortato& f : b.non_portati) {
        QCOMPARE(f.riga, 3);
        QCOMPARE(f.domanda, QStringLiteral("Q"));
    }
    // The signatures show that the content was really decoded; base64 text copied as it is would
    // start with neither.
    for (const FileIncorporato& f : b.file)
        QVERIFY(f.dati.startsWith("\x89PNG") || f.dati.startsWith("%PDF-"));
}

void TestConversione::rapporto_della_conversione_data()
{
    // The last three columns split a bank's problems as the report does, and each problem belongs
    // to one of them. For a skipped question or a file left behind the row gives the parts, not
    // the full message.
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<QString>("riassunto");
    QTest::addColumn<QStringList>("saltate");     // "riga domanda: motivo"
    QTest::addColumn<QStringList>("non_portati"); // "riga domanda: file: motivo"
    QTest::addColumn<QStringList>("avvisi");      // the other warnings, "riga: messaggio"

    QTest::newRow("moodle xml")
        << FormatoBanca::Xml << leggi(QStringLiteral(QUADRIVO_DATI "/banca-moodle-media.xml"))
        << "4 domande lette, 1 saltata, 1 file non portato"
        << QStringList{"30 Capitale: tipo di domanda non supportato"}
        << QStringList{"3 Grafico: brano.pdf: ogni domanda porta un solo media, e questa ha già "
                       "l'immagine \"grafico.png\""}
        << QStringList();
    QTest::newRow("gift da moodle")
        << FormatoBanca::Gift
        << QByteArray("::Aperta:: Racconta. {}\n\n[html]Guarda <img "
                      "src\\=\"@@PLUGINFILE@@/foto.png\"> {=a ~b}\n\nPoi? {=a ~b#bravo}\n")
        << "2 domande lette, 1 saltata, 1 file non portato"
        << QStringList{"1 : domanda aperta ({} senza risposte)"}
        << QStringList{"3 : foto.png: il GIFT la nomina ma non la contiene: esporta la banca da "
                       "Moodle in Moodle XML"}
        << QStringList{"0: 1 domanda con feedback: il client non ha dove mostrarlo e viene tolto"};
    QTest::newRow("aiken")
        << FormatoBanca::Aiken
        << QByteArray("Sei?\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5\nF. 6\nANSWER: F\n\nUno?\nA. 1\nB. "
                      "2\nANSWER: A\n")
        << "1 domanda letta, 1 saltata"
        << QStringList{"7 : 6 opzioni: il test ne mostra al massimo 5"} << QStringList()
        << QStringList();
    // An unknown column costs nothing but a warning on the header's line; the row below it is read
    // normally.
    QTest::newRow("csv") << FormatoBanca::Csv
                         << QByteArray("domanda;A;B;corretta;note\nUno?;a;b;A;x\n")
                         << "1 domanda letta" << QStringList() << QStringList()
                         << QStringList{"1: colonna \"note\" sconosciuta: viene ignorata"};
}

// What the page and the commands show of a conversion: the questions read, those skipped and
// why, the files left behind, and the other warnings, each once and at its line.
void TestConversione::rapporto_della_conversione()
{
    QFETCH(FormatoBanca, formato);
    QFETCH(QByteArray, banca);
    QFETCH(QString, riassunto);
    QFETCH(QStringList, saltate);
    QFETCH(QStringList, non_portati);
    QFETCH(QStringList, avvisi);
    // Skipping is on, otherwise the unsupported questions would be errors and the report would not
    // be ready.
    const Banca b = leggi_banca(banca, formato, true);
    const RapportoConversione r = rapporto_conversione(b, formato);
    QVERIFY2(r.pronta(), qPrintable(problemi(r.problemi)));
    QCOMPARE(r.formato, titolo_formato(formato));
    QCOMPARE(r.riassunto(), riassunto);
    QStringList s;
    for (const DomandaSaltata& d : r.saltate)
        s.append(QStringLiteral("%1 %2: %3").arg(d.riga).arg(d.domanda, d.motivo));
    QCOMPARE(s, saltate);
    QStringList n;
    for (const FileNonPortato& f : r.non_portati)
        n.append(QStringLiteral("%1 %2: %3: %4").arg(f.riga).arg(f.domanda, f.file, f.motivo));
    QCOMPARE(n, non_portati);
    QStringList a;
    // Leaves out what the other two lists already tell, so the page does not show the same thing
    // twice.
    for (const Problema& p : r.altri_avvisi())
        a.append(QStringLiteral("%1: %2").arg(p.riga).arg(p.messaggio));
    QCOMPARE(a, avvisi);
    // Every problem is told once: as a skip, a file left behind or another warning.
    QCOMPARE(r.problemi.size(), b.problemi.size());
    // The messages of the three lists are put together in one set. If a problem were in none of
    // them, the set would be smaller than the list of problems and the comparison below would
    // fail.
    QSet<QString> detti;
    for (const DomandaSaltata& d : r.saltate)
        detti.insert(d.messaggio);
    for (const FileNonPortato& f : r.non_portati)
        detti.insert(f.messaggio);
    for (const Problema& p : r.altri_avvisi())
        detti.insert(p.messaggio);
    QCOMPARE(detti.size(), r.problemi.size());
}

// The report as the page reads it: plain data, Italian texts, the bank's lines.
void TestConversione::rapporto_in_json()
{
    const QByteArray xml = leggi(QStringLiteral(QUADRIVO_DATI "/banca-moodle-media.xml"));
    RapportoConversione r =
        rapporto_conversione(leggi_banca(xml, FormatoBanca::Xml, true), FormatoBanca::Xml);
    // Adds a problem found after the bank was read, as the check of the media folder does. It must
    // show up in three places: in the list of errors, in the summary as "1 errore", and as
    // "pronta":false.
    r.aggiungi({{Problema::Gravita::Errore, 23, QStringLiteral("manca il file media/mappa.gif")}});
    // The keys are in alphabetical order because QJsonObject keeps them sorted, so the compact
    // text can be compared byte by byte. In the raw strings \" is part of the JSON, the escape of
    // a quote inside a text.
    const QByteArray atteso =
        QStringLiteral(
            R"({"avvisi":[],"domande_lette":4,)"
            R"("domande_saltate":[{"domanda":"Capitale","motivo":"tipo di domanda non supportato","riga":30}],)"
            R"("errori":[{"messaggio":"manca il file media/mappa.gif","riga":23}],)"
            R"("file_non_portati":[{"domanda":"Grafico","file":"brano.pdf","motivo":"ogni domanda )"
            R"(porta un solo media, e questa ha già l'immagine \"grafico.png\"","riga":3}],)"
            R"("file_portati":["grafico.png","cartina.png","lettura uno.pdf"],"formato":"Moodle XML",)"
            R"("pronta":false,"riassunto":"4 domande lette, 1 saltata, 1 file non portato, 1 errore"})")
            .toUtf8();
    QCOMPARE(QJsonDocument(r.json()).toJson(QJsonDocument::Compact), atteso);
}

void TestConversione::banche_in_questionario_data()
{
    // The rows feed a test that wants no errors at all and the exact file. They describe what is
    // accepted and how it comes out; the refusals are in rifiuti_con_la_riga_data().
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<QByteArray>("domande"); // the records after the header

    const auto G = FormatoBanca::Gift;
    const auto A = FormatoBanca::Aiken;
    const auto C = FormatoBanca::Csv;

    QTest::newRow("gift semplice") << G << QByteArray("Quanto fa 2+2? {=4 ~3 ~5}\n")
                                   << record("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, 1);
    // The category, the comment line and the title all disappear. "//" starts a comment only at
    // the beginning of a line, so the one after "Dante" stays in the answer. The right answer is
    // the second, because order in the braces is kept.
    QTest::newRow("gift commenti titolo categoria")
        << G
        << QByteArray("$CATEGORY: $course$/Storia\n// un commento\n::Titolo 1:: Chi "
                      "era?\n{\n  ~Nessuno\n  =Dante // non è un commento\n}\n")
        << record("Domanda 1", {"Chi era?"}, {"Nessuno", "Dante // non è un commento"}, 2);
    // A backslash makes the GIFT signs plain text. In "~r\}s" it keeps the brace from closing the
    // answers too early, and in "~p\#q" it keeps "q" from being taken as feedback.
    QTest::newRow("gift escape")
        << G << QByteArray("Vale 1\\=1 \\{sì\\} a\\:b \\~ \\# ? {=x\\=y ~p\\#q ~r\\}s}\n")
        << record("Domanda 1", {"Vale 1=1 {sì} a:b ~ # ?"}, {"x=y", "p#q", "r}s"}, 1);
    // A line break in the bank is only a blank, while a typed \n starts a new line of the
    // questionnaire. Three source lines thus become two of the five text lines.
    QTest::newRow("gift più righe e \\n")
        << G << QByteArray("Prima riga\nseconda riga\\nnuovo paragrafo {\n=a\n~b\n}\n")
        << record("Domanda 1", {"Prima riga seconda riga", "nuovo paragrafo"}, {"a", "b"}, 1);
    QTest::newRow("gift html")
        << G << QByteArray("[html]<p>Che cos&#39;è <b>H<sub>2</sub>O</b>?</p> {=acqua ~sale}\n")
        << record("Domanda 1", {"Che cos'è H2O?"}, {"acqua", "sale"}, 1);
    // U+FFFF is not a character, so the reference cannot be decoded. It stays as it was typed
    // instead of vanishing from the text.
    QTest::newRow("gift html, riferimento a un non carattere")
        << G << QByteArray("[html]x &#xFFFF; y {=a ~b}\n")
        << record("Domanda 1", {"x &#xFFFF; y"}, {"a", "b"}, 1);
    // An escaped colon is the text's own, even where it would make a marker.
    QTest::newRow("gift due punti con escape")
        << G << QByteArray("Scrivi [tempo\\:5] e [link\\:x] [link:https\\://a.it] {=a ~b}\n")
        << record("Domanda 1 [L:https://a.it]", {"Scrivi [tempo:5] e [link:x]"}, {"a", "b"}, 1);
    QTest::newRow("gift markdown") << G << QByteArray("[markdown]Scegli *una* {~a =b}\n")
                                   << record("Domanda 1", {"Scegli *una*"}, {"a", "b"}, 2);
    QTest::newRow("gift accenti e virgolette")
        << G << QByteArray("Perché “così” e «cosà»? {=sì ~né}\n")
        << record("Domanda 1", {"Perché “così” e «cosà»?"}, {"sì", "né"}, 1);
    QTest::newRow("gift bom") << G << QByteArray("\xEF\xBB\xBFQ? {=a ~b}\n")
                              << record("Domanda 1", {"Q?"}, {"a", "b"}, 1);
    // These bytes are not valid UTF-8, so the bank is read as Windows-1252: E9 becomes é, EC
    // becomes ì, and 93 and 94 the curly quotes. The line ends with a carriage return too, which
    // must not stick to the text.
    QTest::newRow("gift windows-1252")
        << G << QByteArray("Perch\xE9 \x93s\xEC\x94? {=s\xEC ~no}\r\n")
        << record("Domanda 1", {"Perché “sì”?"}, {"sì", "no"}, 1);
    QTest::newRow("gift due domande, righe vuote")
        << G << QByteArray("Uno? {=a ~b}\n\n\n// due\nDue? {~c =d ~e}\n")
        << record("Domanda 1", {"Uno?"}, {"a", "b"}, 1) +
               record("Domanda 2", {"Due?"}, {"c", "d", "e"}, 2);
    // The markers leave the text and go to the head line, with the time before the medium even
    // when the text has them the other way round. I, L and A stand there for picture, link and
    // document. The escaped = in the link is written out as a plain one.
    QTest::newRow("gift tempo e immagine")
        << G
        << QByteArray("Guarda [immagine:foto.png] [tempo:20] {=a ~b}\n\nAncora "
                      "[link:https://example.org/x?a\\=1] {=c ~d}\n\nTerza [documento:brano.pdf] "
                      "{=e ~f}\n")
        << record("Domanda 1 (tempo=20) [I:foto.png]", {"Guarda"}, {"a", "b"}, 1) +
               record("Domanda 2 [L:https://example.org/x?a=1]", {"Ancora"}, {"c", "d"}, 1) +
               record("Domanda 3 [A:brano.pdf]", {"Terza"}, {"e", "f"}, 1);
    // Any blank inside a marker is a blank, as it will be once the text is written out.
    QTest::newRow("gift marcatore con tabulazioni verticali")
        << G << QByteArray("Perché? [\v\vtempo:\f5] {=a ~b}\n")
        << record("Domanda 1 (tempo=5)", {"Perché?"}, {"a", "b"}, 1);
    // The break comes at a blank, never inside a word. The first line has 76 characters and
    // "ottanta" moves to the second.
    QTest::newRow("gift testo a capo per parole")
        << G << QByteArray(lungo + " {=a ~b}\n")
        << record("Domanda 1",
                  {"Questa domanda ha un testo abbastanza lungo da non stare in una sola riga di",
                   "ottanta caratteri, quindi va a capo fra due parole."},
                  {"a", "b"}, 1);

    QTest::newRow("aiken") << A
                           << QByteArray("Qual è la capitale?\nA. Roma\nB) Milano\nANSWER: A\n")
                           << record("Domanda 1", {"Qual è la capitale?"}, {"Roma", "Milano"}, 1);
    // Text lines up to the first option are joined with a blank. The answer line is accepted in
    // lower case and without a blank after the colon, and "c" means the third option.
    QTest::newRow("aiken due domande, testo su due righe")
        << A
        << QByteArray("Prima\nriga [immagine:a.png]\nA. x\nB. y\nC. z\nanswer: c\n\nSeconda\r\nA) "
                      "p\r\nB) q\r\nANSWER:B\r\n")
        << record("Domanda 1 [I:a.png]", {"Prima riga"}, {"x", "y", "z"}, 3) +
               record("Domanda 2", {"Seconda"}, {"p", "q"}, 2);
    QTest::newRow("aiken marcatore con tabulazioni verticali")
        << A << QByteArray("Qu [\v immagine:\va.png]\nA. x\nB. y\nANSWER: B\n")
        << record("Domanda 1 [I:a.png]", {"Qu"}, {"x", "y"}, 2);
    QTest::newRow("aiken windows-1252")
        << A << QByteArray("Citt\xE0?\nA. S\xEC\nB. No\nANSWER: B\n")
        << record("Domanda 1", {"Città?"}, {"Sì", "No"}, 2);

    // The right answer may be given by letter or by number: A in the first row, 2 in the second.
    // The columns left empty at the end are not answers. The literal is split again because D
    // would continue the hex escape.
    QTest::newRow("csv punto e virgola, bom")
        << C
        << QByteArray("\xEF\xBB\xBF"
                      "Domanda;A;B;C;D;E;Corretta\r\nQuanto fa 2+2?;4;3;5;;;A\r\n"
                      "Città?;Roma;Sì;;;;2\r\n")
        << record("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, 1) +
               record("Domanda 2", {"Città?"}, {"Roma", "Sì"}, 2);
    // The last row has column B empty and names C as right. Empty columns are closed up, so the
    // answers are a and c, and C becomes number 2. The row made only of commas is passed over,
    // doubled quotes give one, and a line break inside quotes starts a new text line.
    QTest::newRow("csv virgola, virgolette, più righe")
        << C
        << QByteArray("domanda,A,B,C,corretta,minuti,media,tipo_media\n"
                      "\"Dice \"\"ciao\"\", poi\nva a capo\",\"uno, due\",tre,,b,30,foto.jpg,\n"
                      ",,,,,,,\n"
                      "Link?,a,,c,C,,https://example.org,link\n")
        << record("Domanda 1 (tempo=30) [I:foto.jpg]", {"Dice \"ciao\", poi", "va a capo"},
                  {"uno, due", "tre"}, 2) +
               record("Domanda 2 [L:https://example.org]", {"Link?"}, {"a", "c"}, 2);
    QTest::newRow("csv windows-1252")
        << C << QByteArray("domanda;A;B;corretta\nPerch\xE9?;s\xEC;no;1\n")
        << record("Domanda 1", {"Perché?"}, {"sì", "no"}, 1);
}

void TestConversione::banche_in_questionario()
{
    QFETCH(FormatoBanca, formato);
    QFETCH(QByteArray, banca);
    QFETCH(QByteArray, domande);
    const Banca b = leggi_banca(banca, formato, false);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    const QuestionarioScritto s = scrivi_questionario(b, intestazione());
    QVERIFY2(s.problemi.isEmpty(), qPrintable(problemi(s.problemi)));
    // The text and the record numbers are compared with the header in front, so a stray line
    // between questions is caught as well.
    QCOMPARE(QString::fromUtf8(s.testo), QString::fromUtf8(testata + domande));
    // What was written is a questionnaire the check accepts.
    const Questionario q = prepara_questionario(s.testo, "qv7k2m9x4p");
    QVERIFY2(!q.ha_errori(), qPrintable(problemi(q.problemi)));
}

void TestConversione::rifiuti_con_la_riga_data()
{
    // Each row gives the line to blame and a fragment of the message. A line of 0 stands for the
    // whole file.
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<int>("riga");
    QTest::addColumn<QString>("messaggio");
    const auto G = FormatoBanca::Gift;
    const auto A = FormatoBanca::Aiken;
    const auto C = FormatoBanca::Csv;

    QTest::newRow("gift peso parziale") << G << QByteArray("Q {\n=a\n~%50%b\n}\n") << 3
                                        << "peso parziale %50%: la domanda ha più risposte giuste";
    QTest::newRow("gift peso non valido")
        << G << QByteArray("Q {\n~%150%a\n~b\n}\n") << 2 << "peso %150% non valido";
    QTest::newRow("gift risposta breve") << G << QByteArray("Q {=a =b}\n") << 1 << "risposta breve";
    QTest::newRow("gift due giuste")
        << G << QByteArray("Q {=a =b ~c}\n") << 1 << "2 risposte giuste";
    QTest::newRow("gift numerica") << G << QByteArray("Q {#3:1}\n") << 1 << "numerica";
    QTest::newRow("gift aperta") << G << QByteArray("Q {}\n") << 1 << "nessuna risposta fra { e }";
    QTest::newRow("gift abbinamento")
        << G << QByteArray("Q {=a -> 1 =b -> 2 ~c}\n") << 1 << "abbinamento";
    // The comment counts as a line: the first question is on 2 and the one that needs a blank line
    // before it on 3.
    QTest::newRow("gift senza riga vuota") << G << QByteArray("// x\nUno {=a ~b}\nDue {=c ~d}\n")
                                           << 3 << "separa le domande con una riga vuota";
    // The line is that of the open brace, 4, not the start of the question on 3, nor the end of
    // the file where the reader finds out.
    QTest::newRow("gift manca }") << G << QByteArray("Uno {=a ~b}\n\nQ\n{\n=a\n") << 4
                                  << "manca la } che chiude le risposte";
    QTest::newRow("gift manca {") << G << QByteArray("Uno {=a ~b}\n\nSolo testo\n") << 3
                                  << "manca la { con le risposte";
    QTest::newRow("gift sei risposte")
        << G << QByteArray("Q {=1 ~2 ~3 ~4 ~5 ~6}\n") << 1 << "6 risposte";
    QTest::newRow("gift due media")
        << G << QByteArray("Q [immagine:a.png] [immagine:b.png] {=a ~b}\n") << 1
        << "due media nella stessa domanda";
    QTest::newRow("gift vuoto") << G << QByteArray("// solo commenti\n\n") << 0
                                << "nessuna domanda trovata";
    // A missing line has no number of its own, so the question's first line is used; the empty
    // line at the top makes that 2.
    QTest::newRow("aiken manca answer")
        << A << QByteArray("\nQ\nA. x\nB. y\n") << 2 << "non ha la riga \"ANSWER: lettera\"";
    QTest::newRow("aiken lettera fuori")
        << A << QByteArray("Q\nA. x\nB. y\nANSWER: C\n") << 4 << "da A a B";
    QTest::newRow("aiken fuori ordine")
        << A << QByteArray("Q\nA. x\nC. y\nANSWER: A\n") << 3 << "opzione C fuori ordine";
    QTest::newRow("aiken sei opzioni")
        << A << QByteArray("Q\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5\nF. 6\nANSWER: A\n") << 7
        << "6 opzioni";
    QTest::newRow("csv senza intestazione")
        << C << QByteArray("Q;a;b;A\n") << 1 << "nomi delle colonne";
    QTest::newRow("csv corretta F") << C << QByteArray("domanda;A;B;corretta\nQ;a;b;F\n") << 2
                                    << "\"F\" non indica la risposta corretta";
    QTest::newRow("csv corretta vuota")
        << C << QByteArray("domanda;A;B;C;corretta\n\nQ;a;;c;B\n") << 3 << "la sua colonna è vuota";
    QTest::newRow("csv virgolette aperte")
        << C << QByteArray("domanda;A;B;corretta\nQ;a;b;A\n\"Q2;a\nb;A\n") << 3
        << "virgolette aperte";
    QTest::newRow("csv minuti") << C
                                << QByteArray("domanda;A;B;corretta;minuti\nQ;a;b;A;mezz'ora\n")
                                << 2 << "minuti \"mezz'ora\" non validi";
    QTest::newRow("csv domanda vuota") << C << QByteArray("domanda;A;B;corretta\nQ;a;b;A\n;a;b;A\n")
                                       << 3 << "manca il testo della domanda";
}

void TestConversione::rifiuti_con_la_riga()
{
    QFETCH(FormatoBanca, formato);
    QFETCH(QByteArray, banca);
    QFETCH(int, riga);
    QFETCH(QString, messaggio);
    const Banca b = leggi_banca(banca, formato, false);
    QVERIFY2(b.ha_errori(), qPrintable(problemi(b.problemi)));
    // As in xml_rifiuti(), the problem under test is expected last, and it has to be an error
    // rather than a warning.
    const Problema& p = b.problemi.last();
    QCOMPARE(p.gravita, Problema::Gravita::Errore);
    QVERIFY2(p.messaggio.contains(messaggio), qPrintable(problemi(b.problemi)));
    QCOMPARE(p.riga, riga);
}

namespace {

// A bank whose broken question (from line 4) stands between two good ones.
QByteArray fra_due_buone(const QByteArray& sbagliata)
{
    return "// prova\nPrima? { =a ~b }\n\n" + sbagliata + "\n\nUltima? { =c ~d }\n";
}

// The full messages are spelled out, since the advice in them is part of what is tested. This one
// takes the line of the open brace and must be completed with arg() before use.
const QString manca_graffa =
    QStringLiteral("manca la } che chiude le risposte aperte alla riga %1");
const QString graffa_in_piu = QStringLiteral(
    "} in più, senza una { da chiudere: toglila, o scrivi \\} se fa parte del testo");
const QString nessuna_giusta =
    QStringLiteral("nessuna risposta giusta: segnala quella giusta con = e le sbagliate con ~");
const QString due_giuste =
    QStringLiteral("2 risposte giuste (=): ne serve una sola: Quadrivo legge solo domande a "
                   "scelta multipla con una risposta giusta e vero/falso; con --skip-unsupported "
                   "le altre vengono saltate");
const QString nessuna_risposta =
    QStringLiteral("nessuna risposta fra { e }: scrivi quella giusta con = e le sbagliate con ~, "
                   "come { =4 ~3 ~5 } (una domanda aperta di Moodle, {}, non è supportata: "
                   "--skip-unsupported la salta)");
const QString manca_riga_vuota =
    QStringLiteral("qui comincia un'altra domanda senza una riga vuota prima: separa le domande "
                   "con una riga vuota");
// Contains "%15", which QString::arg() would read as a place marker. It is therefore passed on
// only as the last text to be inserted and never used as a pattern.
const QString peso = QStringLiteral("peso %150% non valido: va da -100% a 100%");

// One mistake of each kind, one question each, in a single bank.
const QByteArray tutti_gli_errori = "// Una verifica con un errore per domanda\n" // 1
                                    "Quanto fa 2+2? { =4 ~3 ~5 }\n"               // 2
                                    "\n"
                                    "Capitale d'Italia? {\n" // 4
                                    "  =Roma\n"
                                    "  ~Milano\n"
                                    "\n"
                                    "Quanto fa 3+3? { =6 ~5 } }\n" // 8
                                    "\n"
                                    "Il colore del cielo? { ~verde ~giallo }\n" // 10
                                    "\n"
                                    "Il Po è un fiume? { =sì =certo ~no }\n" // 12
                                    "\n"
                                    "Scrivi un tema sulla primavera. { }\n" // 14
                                    "\n"
                                    "Uno più uno? { =2 ~3 }\n" // 16
                                    "Due più due? { =4 ~5 }\n" // 17
                                    "\n"
                                    "Quanto vale pi greco? {\n" // 19
                                    "~%150%3\n"                 // 20
                                    "=3,14\n"
                                    "}\n"
                                    "\n"
                                    "Vale 2 \xE2\x89\xA0 3? { =sì ~no }\n" // 24
                                    "\n"
                                    "Fiume più lungo? { =Po ~Tevere }\n"; // 26

} // namespace

// Must hold: every mistake of a GIFT bank is found in one reading, at the line where it is,
// with the fix that mends it; the good questions around a broken one are still read.
void TestConversione::ogni_errore_alla_sua_riga_data()
{
    // The last column counts the questions read in spite of the errors. It shows that the reader
    // picks up again after a mistake instead of dropping the rest of the bank.
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<QStringList>("attesi");
    QTest::addColumn<int>("lette");
    // The line goes in first and the message second: what is inserted last is not scanned again,
    // so the percent signs in peso stay as they are.
    const auto a = [](int riga, const QString& messaggio) {
        return QStringLiteral("%1: %2").arg(riga).arg(messaggio);
    };
    // The blank line after an open { does not hide the next question.
    QTest::newRow("manca la }") << fra_due_buone("Capitale? {\n  =Roma\n  ~Milano")
                                << QStringList{a(4, manca_graffa.arg(4))} << 2;
    QTest::newRow("manca la } in fondo al file")
        << QByteArray("Prima? { =a ~b }\n\nCapitale? {\n  =Roma\n  ~Milano\n")
        << QStringList{a(3, manca_graffa.arg(3))} << 1;
    QTest::newRow("} in più dopo le risposte")
        << fra_due_buone("Quanto fa 3+3? { =6 ~5 } }") << QStringList{a(4, graffa_in_piu)} << 2;
    // The stray brace comes before the answers, on the second line of the question, hence 4 + 1 =
    // 5.
    QTest::newRow("} in più nel testo")
        << fra_due_buone("Quanto\n} fa 3+3? { =6 ~5 }") << QStringList{a(5, graffa_in_piu)} << 2;
    // The complaint is about the answers, so it points to the line where their brace opens, 5, and
    // not to the text on 4.
    QTest::newRow("nessuna risposta giusta")
        << fra_due_buone("Il colore del cielo?\n{ ~verde ~giallo }")
        << QStringList{a(5, nessuna_giusta)} << 2;
    QTest::newRow("due risposte giuste") << fra_due_buone("Il Po è un fiume? { =sì =certo ~no }")
                                         << QStringList{a(4, due_giuste)} << 2;
    QTest::newRow("nessuna risposta")
        << fra_due_buone("Scrivi un tema. { }") << QStringList{a(4, nessuna_risposta)} << 2;
    // Only the blank line is missing, so both questions are understood and kept: with the two good
    // ones that makes four. The bank is refused all the same, because the error is recorded.
    QTest::newRow("manca la riga vuota") << fra_due_buone("Uno? { =1 ~2 }\nDue? { =2 ~3 }")
                                         << QStringList{a(5, manca_riga_vuota)} << 4;
    QTest::newRow("manca la riga vuota, sulla stessa riga")
        << fra_due_buone("Uno? { =1 ~2 } Due? { =2 ~3 }") << QStringList{a(4, manca_riga_vuota)}
        << 4;
    // Two mistakes meet: the brace of "Uno" never closes and "Due" starts right after it. Both are
    // reported, "Uno" is lost, and "Due" is read with the two good ones, which gives 3.
    QTest::newRow("mancano la } e la riga vuota")
        << fra_due_buone("Uno? { =1 ~2\nDue? { =2 ~3 }")
        << QStringList{a(4, manca_graffa.arg(4)), a(5, manca_riga_vuota)} << 3;
    QTest::newRow("peso non valido") << fra_due_buone("Quanto vale pi greco? {\n~%150%3\n=3,14\n}")
                                     << QStringList{a(5, peso)} << 2;
    // Not a mistake: answers may go on after a blank line, and an escaped brace is text.
    QTest::newRow("risposte oltre una riga vuota")
        << fra_due_buone("Scegli \\{ o \\}? {\n=a\n\n// commento\n\n~b\n}") << QStringList{} << 3;
    QTest::newRow("tutti insieme")
        << tutti_gli_errori
        << QStringList{a(4, manca_graffa.arg(4)),
                       a(8, graffa_in_piu),
                       a(10, nessuna_giusta),
                       a(12, due_giuste),
                       a(14, nessuna_risposta),
                       a(17, manca_riga_vuota),
                       a(20, peso),
                       a(24, QStringLiteral("domanda 4: caratteri che il client non può mostrare: "
                                            "\"≠\" (U+2260)"))}
        << 5;
}

void TestConversione::ogni_errore_alla_sua_riga()
{
    QFETCH(QByteArray, banca);
    QFETCH(QStringList, attesi);
    QFETCH(int, lette);
    const Banca b = leggi_banca(banca, FormatoBanca::Gift, false);
    QStringList errori;
    for (const Problema& p : b.problemi)
        if (p.gravita == Problema::Gravita::Errore)
            errori.append(QStringLiteral("%1: %2").arg(p.riga).arg(p.messaggio));
    // Text and order are both compared, so the errors must also come out sorted by line.
    QCOMPARE(errori, attesi);
    QCOMPARE(b.domande.size(), lette);
}

// Must hold: check prints every mistake of a bank in one run, each at its line; past the cap
// the errors come before the warnings and one line counts what is left.
void TestConversione::check_elenca_ogni_errore()
{
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QString gift = d.filePath(QStringLiteral("sbagliata.gift"));
    QVERIFY(scrivi(gift, tutti_gli_errori));
    QCommandLineParser p;
    // The parser must know the bank's options before parse(), or leggi_verifica() would ask it
    // about options it has never heard of.
    p.addOptions(opzioni_banca());
    QVERIFY(p.parse({QStringLiteral("quadrivo-server"), gift}));
    const FileQuestionario f = leggi_verifica(p, gift, QString(), "qv7k2m9x4p", false);
    // The text ends each problem with a newline; skipping empty parts drops the empty piece after
    // the last one, so the size is the number of lines printed.
    const QStringList righe = descrivi_problemi(f).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(righe.size(), 8);
    QCOMPARE(righe[0], gift + QStringLiteral(":4: errore: ") + manca_graffa.arg(4));
    QCOMPARE(righe[5], gift + QStringLiteral(":17: errore: ") + manca_riga_vuota);
    QCOMPARE(righe[7], gift + QStringLiteral(":24: errore: domanda 4: caratteri che il client non "
                                             "può mostrare: \"≠\" (U+2260)"));
    // The command gives 1 for a bank that was read but has errors.
    QCOMPARE(esegui_comando({QStringLiteral("check"), gift}), 1);

    // A made-up result, without any file behind it, since only the printing is under test from
    // here on.
    FileQuestionario tanti;
    tanti.percorso = QStringLiteral("tanti.gift");
    for (int riga = 1; riga <= 10; ++riga)
        tanti.questionario.problemi.append({Problema::Gravita::Avviso, riga, QStringLiteral("a")});
    // The bound is included, so this adds one error more than may be shown. With the ten warnings
    // there are eleven problems too many.
    for (int riga = 11; riga <= 11 + massimo_problemi_mostrati; ++riga)
        tanti.questionario.problemi.append({Problema::Gravita::Errore, riga, QStringLiteral("e")});
    const QStringList detto = descrivi_problemi(tanti).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(detto.size(), massimo_problemi_mostrati + 1);
    QCOMPARE(detto.first(), QStringLiteral("tanti.gift:11: errore: e"));
    QCOMPARE(detto[massimo_problemi_mostrati - 1],
             QStringLiteral("tanti.gift:%1: errore: e").arg(10 + massimo_problemi_mostrati));
    QCOMPARE(detto.last(), QStringLiteral("tanti.gift: 11 altri problemi non mostrati (1 errore, "
                                          "10 avvisi): correggi quelli qui sopra e ripeti il "
                                          "controllo"));
    // Under the cap nothing is left out and nothing is counted.
    tanti.questionario.problemi.resize(massimo_problemi_mostrati);
    QCOMPARE(descrivi_problemi(tanti).count(QLatin1Char('\n')), massimo_problemi_mostrati);
}

// Must hold: Aiken, CSV and Moodle XML too report the mistakes of every question in one reading.
void TestConversione::ogni_formato_elenca_ogni_errore_data()
{
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<QList<int>>("righe");
    QTest::addColumn<int>("lette");
    QTest::newRow("aiken") << FormatoBanca::Aiken
                           << QByteArray(
                                  "Uno?\nA. x\nC. y\nANSWER: A\n\nDue?\nA. x\nB. y\nANSWER: B\n"
                                  "\nTre?\nA. x\nB. y\nANSWER: C\n")
                           << QList<int>{3, 14} << 1;
    // Three rows fail: an F that is no column here, a missing text, and a right answer in an empty
    // column. "Quattro?" has a separator too many at the end, which is no mistake, so it is read
    // along with "Tre?".
    QTest::newRow("csv") << FormatoBanca::Csv
                         << QByteArray("domanda;A;B;corretta\nUno?;a;b;F\n;a;b;A\nTre?;a;b;A\n"
                                       "Quattro?;a;b;A;\nCinque?;a;;B\n")
                         << QList<int>{2, 3, 6} << 2;
    // A template ending in a newline, so each question made from it takes one line. The name goes
    // in twice, in the title and in the text.
    const QByteArray scelta = "<question type=\"multichoice\"><name><text>%1</text></name>"
                              "<questiontext><text>%1?</text></questiontext>"
                              "<single>true</single>%2</question>\n";
    const auto domanda = [&](const char* nome, const QByteArray& risposte) {
        // Works on a copy, because replace() changes the array in place; it fills in every "%1",
        // not just the first.
        return QByteArray(scelta).replace("%1", nome).replace("%2", risposte);
    };
    const QByteArray giuste = "<answer fraction=\"100\"><text>a</text></answer>"
                              "<answer fraction=\"0\"><text>b</text></answer>";
    QTest::newRow("moodle xml")
        << FormatoBanca::Xml
        << QByteArray("<quiz>\n" + domanda("Uno", giuste) +
                      domanda("Due", "<answer fraction=\"0\"><text>a</text></answer>") +
                      domanda("Tre", giuste) + "<question type=\"essay\"></question>\n</quiz>\n")
        << QList<int>{3, 5} << 2;
}

void TestConversione::ogni_formato_elenca_ogni_errore()
{
    QFETCH(FormatoBanca, formato);
    QFETCH(QByteArray, banca);
    QFETCH(QList<int>, righe);
    QFETCH(int, lette);
    const Banca b = leggi_banca(banca, formato, false);
    QList<int> trovate;
    for (const Problema& p : b.problemi)
        if (p.gravita == Problema::Gravita::Errore) trovate.append(p.riga);
    // QVERIFY2 is used instead of QCOMPARE so that a failure prints the messages, which say more
    // than two lists of numbers.
    QVERIFY2(trovate == righe, qPrintable(problemi(b.problemi)));
    QCOMPARE(b.domande.size(), lette);
}

void TestConversione::salta_le_domande_non_supportate()
{
    const QByteArray gift = "Breve? {=sì}\n\nScegli {=a ~b}\n\nQ {=a =b ~c}\n";
    const Banca b = leggi_banca(gift, FormatoBanca::Gift, true);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    QCOMPARE(b.domande.size(), 1);
    QCOMPARE(b.domande[0].testo, QStringLiteral("Scegli"));
    // Each skipped question leaves one warning at its own line, so nothing disappears from the
    // bank unnoticed.
    QCOMPARE(b.problemi.size(), 2);
    QCOMPARE(b.problemi[0].riga, 1);
    QCOMPARE(b.problemi[1].riga, 5);
    QVERIFY(b.problemi[1].messaggio.contains(QStringLiteral("domanda saltata")));

    // Nothing left is an error, never an empty questionnaire.
    const Banca vuota = leggi_banca("Breve? {=sì}\n", FormatoBanca::Gift, true);
    QVERIFY(vuota.ha_errori());
    QVERIFY(problemi(vuota.problemi).contains(QStringLiteral("nessuna domanda utilizzabile")));

    // Texts that do not fit the fixed fields are refused with the question and its length.
    Banca troppo;
    troppo.domande.append({4,
                           QString::fromUtf8(lungo + " " + lungo + " " + lungo + " " + lungo),
                           {QStringLiteral("a"), QString(81, QLatin1Char('x'))},
                           1,
                           0,
                           {},
                           0});
    troppo.domande.append(
        {9, QStringLiteral("Vale ≠?"), {QStringLiteral("a"), QStringLiteral("b")}, 1, 0, {}, 0});
    const QuestionarioScritto s = scrivi_questionario(troppo, intestazione());
    // One problem is enough for the writer to return no text at all, so a caller cannot save half
    // a questionnaire.
    QVERIFY(s.testo.isEmpty());
    const QString detto = problemi(s.problemi);
    QVERIFY2(detto.contains(QStringLiteral("4: domanda 1: il testo ha 515 caratteri e non entra "
                                           "nelle 5 righe")),
             qPrintable(detto));
    QVERIFY2(detto.contains(QStringLiteral("4: domanda 1: la risposta 2 ha 81 caratteri: al "
                                           "massimo 80")),
             qPrintable(detto));
    // The second question is still checked after the first has failed twice, so one attempt shows
    // all that has to be mended. Its line, 9, is the one stored in the question, and its number,
    // 2, is its place in the bank.
    QVERIFY2(detto.contains(QStringLiteral("9: domanda 2: caratteri che il client non può "
                                           "mostrare: \"≠\" (U+2260)")),
             qPrintable(detto));
}

void TestConversione::andata_e_ritorno_data()
{
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    // Mixes what each export has to write differently: markers, signs that need a backslash, a
    // text long enough to wrap followed by a new paragraph, curly quotes and an = inside a link.
    QTest::newRow("gift") << FormatoBanca::Gift
                          << QByteArray(
                                 "Guarda [immagine:foto.png] [tempo:20] {=a ~b}\n\n" + lungo +
                                 "\\nE poi: 1\\=1 \\{ok\\} ~ # {~x =y\\~z ~w}\n\n"
                                 "Perché “così”? [link:https://example.org/?a\\=b] {=sì ~no}\n");
    // Taking out [tempo:5] leaves a link marker that must be found the first time already.
    QTest::newRow("marcatore dentro un marcatore")
        << FormatoBanca::Gift
        << QByteArray("Q [link:https://a.it/x[tempo:5]_y] [immagine:f. {=a ~b}\n");
    // Taken out from between two blanks, a marker leaves both inside the other one's name.
    QTest::newRow("marcatore fra due spazi dentro un marcatore")
        << FormatoBanca::Gift << QByteArray("Q [immagine:f. due [tempo:5] a.png] {=a ~b}\n");
    // A paragraph break inside what would otherwise be a marker, right after a full line.
    QTest::newRow("marcatore spezzato a fine riga")
        << FormatoBanca::Gift
        << QByteArray(
               "Quanto misura l'ipotenusa? ed ecco ancora qualche parola [link:https://a.it/Te"
               "\\norema_di_Pitagora] {=a ~b}\n");
    // A no-break space after a media name (typed or pasted) is no part of the name.
    QTest::newRow("spazio indivisibile dopo il nome del media")
        << FormatoBanca::Aiken << QByteArray("Qu [i:foto.png\xc2\xa0]\nA. x\nB. y\nANSWER: B\n");
    // Without the marker the first text begins with "//", which an export at the start of a line
    // would turn into a comment. In the second only [plain] is a format; "[html]<b>" is text and
    // has to come back as text.
    QTest::newRow("testo che comincia come un commento")
        << FormatoBanca::Gift
        << QByteArray("[immagine:a.png]// non un commento {=a ~b}\n\n[plain][html]<b> {=c ~d}\n");
    // Exported to GIFT, a text that looks like a marker must come back as text.
    QTest::newRow("csv con un marcatore nel testo")
        << FormatoBanca::Csv
        << QByteArray("domanda;A;B;corretta\nScrivi [tempo:5] e [immagine:a.png];a;b;A\n");
    // Answers that would read back as a matching pair, a weight or a format.
    QTest::newRow("risposte delicate")
        << FormatoBanca::Gift
        << QByteArray("[html]Q {=a -&gt; b ~[plain]%50% ~[plain][html]x ~&lt;i&gt; &amp;amp;}\n");
    // A picture and a document come along; a colon written as a reference is the text's own.
    QTest::newRow("moodle xml")
        << FormatoBanca::Xml
        << QByteArray("<quiz><question type=\"multichoice\"><name><text>A</text></name>"
                      "<questiontext format=\"html\"><text><![CDATA[<p>Scrivi [tempo&#58;5] &amp; "
                      "guarda:</p><p><img src=\"@@PLUGINFILE@@/foto.png\"></p>]]></text><file "
                      "name=\"foto.png\" path=\"/\" encoding=\"base64\">iVBORw0KGgo=</file>"
                      "</questiontext><single>true</single><answer fraction=\"0\" "
                      "format=\"plain_text\"><text>&lt;b&gt; &amp;amp;</text></answer><answer "
                      "fraction=\"100\"><text>b</text></answer></question>\n<question "
                      "type=\"truefalse\"><name><text>B</text></name><questiontext><text>Vero? "
                      "[documento:brano.pdf] [tempo:7]</text><file name=\"brano.pdf\" "
                      "encoding=\"base64\">JVBERi0=</file></questiontext><answer "
                      "fraction=\"100\"><text>true</text></answer><answer "
                      "fraction=\"0\"><text>false</text></answer></question></quiz>\n");
    // The first text contains the separator, a line break and quotes, so it must be quoted again
    // on the way out. The second row leaves column C, the time and the medium empty.
    QTest::newRow("csv") << FormatoBanca::Csv
                         << QByteArray("domanda;A;B;C;corretta;minuti;media\n\"Due\nrighe; "
                                       "e \"\"virgolette\"\"\";a;b;c;C;15;brano.pdf\n" +
                                       lungo + ";x;y;;B;;\n");
}

void TestConversione::andata_e_ritorno()
{
    QFETCH(FormatoBanca, formato);
    QFETCH(QByteArray, banca);
    const Banca b = leggi_banca(banca, formato, false);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    // The reference is the written questionnaire, not the bank. Writing settles blanks, line
    // breaks and markers, and from then on nothing may change any more.
    const QByteArray primo = scrivi_questionario(b, intestazione()).testo;
    QVERIFY(!primo.isEmpty());

    Banca letta;
    Intestazione in;
    // Fills both the questions and the header. The second writing uses this header, so a password
    // lost in reading would show up as a difference too.
    QVERIFY(banca_da_questionario(primo, letta, in));
    // The questionnaire holds only file names, so the contents for the XML export have to come
    // from the bank read at the start.
    QHash<QString, QByteArray> file;
    for (const FileIncorporato& f : b.file)
        file.insert(f.nome, f.dati);
    for (const FormatoBanca via : {FormatoBanca::Gift, FormatoBanca::Csv, FormatoBanca::Xml}) {
        const QByteArray esportato = via == FormatoBanca::Gift  ? scrivi_gift(letta)
                                     : via == FormatoBanca::Csv ? scrivi_csv(letta)
                                                                : scrivi_xml(letta, file);
        // An exported file must be recognised without its extension, and as the format it was
        // written in.
        QCOMPARE(riconosci_formato(esportato, QString()), via);
        const Banca di_nuovo = leggi_banca(esportato, via, false);
        QVERIFY2(!di_nuovo.ha_errori(), qPrintable(problemi(di_nuovo.problemi)));
        const QByteArray secondo = scrivi_questionario(di_nuovo, in).testo;
        // Compared byte for byte: an escape forgotten by a writer, or undone twice by a reader,
        // changes the text or the head line and is caught here.
        QCOMPARE(secondo, primo);
        // GIFT and CSV carry only the names of the media, so there are no contents to compare for
        // them.
        if (via != FormatoBanca::Xml) continue;
        QCOMPARE(di_nuovo.file.size(), b.file.size());
        for (int i = 0; i < b.file.size(); ++i) {
            QCOMPARE(di_nuovo.file[i].nome, b.file[i].nome);
            QCOMPARE(di_nuovo.file[i].dati, b.file[i].dati);
        }
    }
}

void TestConversione::comandi_convert_export_check()
{
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QString gift = d.filePath(QStringLiteral("banca.gift"));
    QVERIFY(scrivi(gift, "Capitale? [tempo:10] {=Roma ~Milano}\n\nFiume? {~Po =Tevere}\n"));
    const QString verifica = d.filePath(QStringLiteral("verifica.txt"));
    // These three words become the first three lines of every file converted in this test, so the
    // exported banks, which are converted with the same options, can give identical files.
    const QStringList password{QStringLiteral("--start-password"),      QStringLiteral("via"),
                               QStringLiteral("--delivery-password"),   QStringLiteral("dai"),
                               QStringLiteral("--correction-password"), QStringLiteral("fine")};
    const QString ini = d.filePath(QStringLiteral("quadrivo.ini"));
    // The exit code 2 is for a command that cannot start as asked; a bank that is read and refused
    // gives 1, as the cases further down show.
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("convert"), gift, QStringLiteral("-o"),
                                        verifica, QStringLiteral("--settings"), ini} +
                            password),
             2); // a --settings file that does not exist is an error
    QCOMPARE(esegui_comando(
                 QStringList{QStringLiteral("convert"), gift, QStringLiteral("-o"), verifica} +
                 password),
             0);
    const QByteArray scritto = leggi(verifica);
    // The start is checked literally: the passwords given as options, the rest of the header, and
    // [tempo:10] moved from the text to the head line.
    QVERIFY(scritto.startsWith("via\ndai\nfine\n100\n\n0\nDomanda 1 (tempo=10)\nCapitale?\n"));
    QCOMPARE(esegui_comando({QStringLiteral("check"), verifica}), 0);
    // check takes the bank directly, with the same result.
    QCOMPARE(esegui_comando({QStringLiteral("check"), gift}), 0);
    // --format overrides recognition. Read as Aiken, this GIFT bank makes no sense, so the same
    // file that passed just above is refused.
    QCOMPARE(esegui_comando({QStringLiteral("check"), gift, QStringLiteral("--format"),
                             QStringLiteral("aiken")}),
             1);

    // export → convert gives the same file, byte for byte.
    for (const QString& via : {QStringLiteral("gift"), QStringLiteral("csv")}) {
        // The file gets the matching extension, so convert finds the format with no option to help
        // it.
        const QString esportato = d.filePath(QStringLiteral("esportato.") + via);
        QCOMPARE(esegui_comando({QStringLiteral("export"), verifica, QStringLiteral("--") + via,
                                 QStringLiteral("-o"), esportato}),
                 0);
        const QString di_nuovo = d.filePath(QStringLiteral("di-nuovo-") + via + ".txt");
        QCOMPARE(esegui_comando(QStringList{QStringLiteral("convert"), esportato,
                                            QStringLiteral("-o"), di_nuovo} +
                                password),
                 0);
        QCOMPARE(leggi(di_nuovo), scritto);
    }

    // A bank with a refused question writes nothing.
    const QString cattiva = d.filePath(QStringLiteral("cattiva.gift"));
    const QString niente = d.filePath(QStringLiteral("niente.txt"));
    QVERIFY(scrivi(cattiva, "Q {=a =b ~c}\n"));
    QCOMPARE(esegui_comando(
                 QStringList{QStringLiteral("convert"), cattiva, QStringLiteral("-o"), niente} +
                 password),
             1);
    // The exit code alone would not show a file left behind half written.
    QVERIFY(!QFile::exists(niente));
    // Skipping removes the only question, and the result is still a refusal: an empty
    // questionnaire is of no use in class.
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("convert"), cattiva, QStringLiteral("-o"),
                                        niente, QStringLiteral("--skip-unsupported")} +
                            password),
             1); // nothing left to write
}

// A Moodle XML bank: its picture lands in the media folder beside the questionnaire and nowhere
// else, and the way back through export --xml gives the same questionnaire and picture.
void TestConversione::comandi_moodle_xml()
{
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QStringList password{QStringLiteral("--start-password"),      QStringLiteral("via"),
                               QStringLiteral("--delivery-password"),   QStringLiteral("dai"),
                               QStringLiteral("--correction-password"), QStringLiteral("fine")};
    // Two folders deep on purpose: from here "../../fuori.png" leads back into the temporary
    // folder, where the test can look for it at the end.
    QDir(d.path()).mkpath(QStringLiteral("moodle/dentro"));
    const QString xml = d.filePath(QStringLiteral("moodle/dentro/banca.xml"));
    QVERIFY(scrivi(xml, leggi(QStringLiteral(QUADRIVO_DATI "/banca-moodle.xml"))));
    const QString verifica = d.filePath(QStringLiteral("verifica.txt"));
    // Gives back the exit code. The passwords are always passed, so a failure comes from the bank
    // or its media and not from a missing option.
    auto converti = [&](const QString& da, const QString& a, const QStringList& altro = {}) {
        return esegui_comando(QStringList{QStringLiteral("convert"), da, QStringLiteral("-o"), a} +
                              password + altro);
    };
    QCOMPARE(converti(xml, verifica), 1); // the short answer
    QVERIFY(!QFile::exists(verifica));
    const QString cartella = d.filePath(QStringLiteral("media-originali"));
    // The refused conversion must not create the media folder either, not even empty.
    QVERIFY(!QDir(cartella).exists());
    QCOMPARE(converti(xml, verifica, {QStringLiteral("--skip-unsupported")}), 0);
    // Beside the questionnaire written, where check, serve and pack-media look for it.
    const QString immagine = QDir(cartella).filePath(QStringLiteral("bandiera verde.png"));
    const QByteArray png = leggi(immagine);
    // The signature is checked here because later steps compare against these bytes; an unreadable
    // file would give an empty array and make that comparison worthless.
    QVERIFY(png.startsWith("\x89PNG"));
    const QByteArray scritto = leggi(verifica);
    QVERIFY(scritto.contains("Domanda 1 [I:bandiera verde.png]\n"));
    QCOMPARE(esegui_comando({QStringLiteral("check"), verifica}), 0);

    const QString esportato = d.filePath(QStringLiteral("moodle/esportato.xml"));
    // The export goes to another folder than the questionnaire's. The picture must be found
    // through the questionnaire, and its content ends up inside the XML.
    QCOMPARE(esegui_comando({QStringLiteral("export"), verifica, QStringLiteral("--xml"),
                             QStringLiteral("-o"), esportato}),
             0);
    QVERIFY(leggi(esportato).contains("<file name=\"bandiera verde.png\" path=\"/\""));
    const QString di_nuovo = d.filePath(QStringLiteral("di-nuovo.txt"));
    // The new questionnaire is written beside the first and so shares its media folder. The
    // picture is already there with the same bytes, which is no conflict: it is neither refused
    // nor saved under a second name.
    QCOMPARE(converti(esportato, di_nuovo), 0);
    QCOMPARE(leggi(di_nuovo), scritto);
    QCOMPARE(leggi(immagine), png);
    QCOMPARE(QDir(cartella).entryList(QDir::Files),
             QStringList{QStringLiteral("bandiera verde.png")});

    // A picture already there and different is never overwritten.
    QVERIFY(scrivi(immagine, "altro"));
    // The conflict stops the whole command: the questionnaire is not written either, since its
    // marker would name a file with another content.
    QCOMPARE(converti(xml, d.filePath(QStringLiteral("altro.txt")),
                      {QStringLiteral("--skip-unsupported")}),
             1);
    QCOMPARE(leggi(immagine), QByteArray("altro"));
    QVERIFY(!QFile::exists(d.filePath(QStringLiteral("altro.txt"))));

    // A name with a path is refused and nothing is written, there or anywhere else.
    QByteArray cattivo = leggi(xml);
    cattivo.replace("name=\"bandiera verde.png\"", "name=\"../../fuori.png\"");
    // The link is changed along with the file name, so the two still match and the folder in the
    // name is the only thing left to refuse.
    cattivo.replace("@@PLUGINFILE@@/bandiera%20verde.png", "@@PLUGINFILE@@/../../fuori.png");
    QVERIFY(scrivi(xml, cattivo));
    QCOMPARE(converti(xml, d.filePath(QStringLiteral("cattivo.txt")),
                      {QStringLiteral("--skip-unsupported")}),
             1);
    // Two places to look, because the path could be followed from two folders. From
    // media-originali it would land outside the temporary folder; from the folder of the bank,
    // moodle/dentro, it would land at the top of it.
    QVERIFY(!QFile::exists(d.filePath(QStringLiteral("../fuori.png"))));
    QVERIFY(!QFile::exists(d.filePath(QStringLiteral("fuori.png"))));
    QVERIFY(!QFile::exists(d.filePath(QStringLiteral("cattivo.txt"))));
}

// A Moodle XML bank with a picture beside a PDF, Moodle 1.9's pictures and a question skipped:
// convert writes what the questionnaire carries into the media folder, and the report that
// check and serve print says what was left out.
void TestConversione::comandi_moodle_media()
{
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QString xml = d.filePath(QStringLiteral("banca.xml"));
    QVERIFY(scrivi(xml, leggi(QStringLiteral(QUADRIVO_DATI "/banca-moodle-media.xml"))));
    const QString media = d.filePath(QStringLiteral("media"));
    // Does what check does up to the report, which a command would only print. If the options do
    // not parse, the report stays as it was, and the counts checked afterwards would give that
    // away.
    auto verifica = [&](const QStringList& altro, RapportoConversione& r) {
        QCommandLineParser p;
        p.addOptions(opzioni_banca());
        if (!p.parse(
                QStringList{QStringLiteral("check"), QStringLiteral("--skip-unsupported"), xml} +
                altro))
            return FileQuestionario();
        return leggi_verifica(p, xml, media, Impostazioni{}.codice_client, false, &r);
    };

    QVERIFY(QDir().mkpath(media));
    // The bank only names this picture and does not contain it, so the test has to put it in the
    // folder, as a teacher would.
    QVERIFY(scrivi(QDir(media).filePath(QStringLiteral("mappa.gif")), QByteArray("GIF89a")));
    const QString questionario = d.filePath(QStringLiteral("verifica.txt"));
    QCOMPARE(esegui_comando({QStringLiteral("convert"), xml, QStringLiteral("-o"), questionario,
                             QStringLiteral("--media"), media, QStringLiteral("--skip-unsupported"),
                             QStringLiteral("--start-password"), QStringLiteral("via"),
                             QStringLiteral("--delivery-password"), QStringLiteral("dai"),
                             QStringLiteral("--correction-password"), QStringLiteral("fine")}),
             0);
    const QByteArray scritto = leggi(questionario);
    // Each head is searched for with the newlines around it, so it must fill the whole line. A
    // time or a second marker added to it would fail the test.
    for (const char* testa : {"\nDomanda 1 [I:grafico.png]\n", "\nDomanda 2 [I:cartina.png]\n",
                              "\nDomanda 3 [I:mappa.gif]\n", "\nDomanda 4 [A:lettura uno.pdf]\n"})
        QVERIFY2(scritto.contains(testa), testa);
    // The PDF beside the picture stays out: the questionnaire carries one medium a question.
    QCOMPARE(QDir(media).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("cartina.png"), QStringLiteral("grafico.png"),
                          QStringLiteral("lettura uno.pdf"), QStringLiteral("mappa.gif")}));
    // The same constants are embedded in the data file, so changing the pictures there means
    // changing them at the top of this file too.
    QCOMPARE(leggi(QDir(media).filePath(QStringLiteral("cartina.png"))),
             QByteArray::fromBase64(png_base64));
    QCOMPARE(leggi(QDir(media).filePath(QStringLiteral("lettura uno.pdf"))),
             QByteArray::fromBase64(pdf_base64));
    QCOMPARE(
        esegui_comando({QStringLiteral("check"), questionario, QStringLiteral("--media"), media}),
        0);

    RapportoConversione con;
    // The braces stand for no further options. This call also fills in the report that the next
    // checks read.
    QVERIFY(!verifica({}, con).questionario.ha_errori());
    QVERIFY2(con.pronta(), qPrintable(problemi(con.problemi)));
    QCOMPARE(con.lette, 4);
    // The line that closes the output points back to the details printed before it, hence "vedi
    // sopra".
    QCOMPARE(riga_rapporto(xml, con),
             xml + ": 4 domande lette, 1 saltata, 1 file non portato (vedi sopra)\n");
    // Moodle 1.9's <image> alone names a picture among the course's files: the check looks for
    // it in the media folder.
    QVERIFY(QFile::remove(QDir(media).filePath(QStringLiteral("mappa.gif"))));
    RapportoConversione senza;
    QVERIFY(verifica({}, senza).questionario.ha_errori());
    QCOMPARE(senza.errori().size(), 1);
    QCOMPARE(senza.errori()[0].riga, 23);
    QVERIFY2(senza.errori()[0].messaggio.endsWith(QStringLiteral("mappa.gif")),
             qPrintable(senza.errori()[0].messaggio));
    // The questions read stay four: the missing picture is counted as an error and does not take
    // its question out of the total.
    QCOMPARE(riga_rapporto(xml, senza),
             xml + ": 4 domande lette, 1 saltata, 1 file non portato, 1 errore (vedi sopra)\n");
    // A wrong --minutes is said as such, not as missing passwords.
    RapportoConversione minuti;
    verifica({QStringLiteral("--minutes"), QStringLiteral("0")}, minuti);
    QCOMPARE(problemi(minuti.errori()),
             QStringLiteral("0: --minutes vuole un numero di minuti da 1 a 546"));

    // Nothing left out, nothing more said.
    RapportoConversione niente;
    // The count of questions alone is not worth a line: without skips, files left behind or errors
    // the text is empty, even though three questions were read.
    niente.lette = 3;
    QCOMPARE(riga_rapporto(xml, niente), QString());
}

void TestConversione::gli_esempi_danno_il_questionario_dimostrativo_data()
{
    QTest::addColumn<QString>("esempio");
    QTest::newRow("gift") << QStringLiteral("verifica-demo.gift");
    QTest::newRow("csv") << QStringLiteral("verifica-demo.csv");
}

// The guide's examples are the demo's questionnaire, written the way teachers write.
void TestConversione::gli_esempi_danno_il_questionario_dimostrativo()
{
    QFETCH(QString, esempio);
    const QDir demo(QStringLiteral(QUADRIVO_DEMO));
    const QByteArray atteso = leggi(demo.filePath(QStringLiteral("questionario-demo.txt")));
    const QByteArray contenuto = leggi(demo.filePath(esempio));
    // Without this, two missing files would both read as empty and the failure would be reported
    // far from its cause.
    QVERIFY(!atteso.isEmpty() && !contenuto.isEmpty());
    // Recognised the way a teacher's file would be, from content and extension, so the examples
    // also show that no --format is needed.
    const FormatoBanca formato = riconosci_formato(contenuto, QFileInfo(esempio).suffix());
    const Banca b = leggi_banca(contenuto, formato, false);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    Intestazione in;
    // The header is not in the banks, so it is set by hand. These values must be the ones at the
    // top of questionario-demo.txt, or the comparison fails even with every question right.
    in.pwd_partenza = QStringLiteral("inizia");
    in.pwd_consegna = QStringLiteral("consegna");
    in.pwd_correzione = QStringLiteral("correggi");
    in.titolo = QStringLiteral("Verifica dimostrativa di Quadrivo");
    const QuestionarioScritto s = scrivi_questionario(b, in);
    QVERIFY2(s.problemi.isEmpty(), qPrintable(problemi(s.problemi)));
    // Both examples must give the same file to the last byte, so a change to a question has to be
    // made in the GIFT, in the CSV and in the questionnaire together.
    QCOMPARE(QString::fromUtf8(s.testo), QString::fromUtf8(atteso));
}

// Builds a main() with a core application only, so the tests run on a machine without a display.
// The .moc file has to be included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestConversione)
#include "test_conversione.moc"
