// GIFT, Aiken and CSV banks into the questionnaire file, the refusals with their lines, and the
// way back (export) that must give the same questionnaire again.
#include "server/comandi.h"
#include "server/conversione/banca.h"
#include "server/file_questionario.h"
#include "server/questionario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray testata = "parti\nconsegna\ncorreggi\n100\n\n0\n";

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
    for (int i = 0; i < 5; ++i)
        d += righe.value(i) + '\n';
    d += "-- risposte\n";
    for (int i = 0; i < 5; ++i)
        d += risposte.value(i) + '\n';
    return d + QByteArray::number(corretta) + '\n';
}

QString problemi(const QList<Problema>& lista)
{
    QStringList r;
    for (const Problema& p : lista)
        r.append(QStringLiteral("%1: %2").arg(p.riga).arg(p.messaggio));
    return r.join(QLatin1Char('\n'));
}

bool scrivi(const QString& percorso, const QByteArray& contenuto)
{
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly) && f.write(contenuto) == contenuto.size();
}

QByteArray leggi(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray lungo = "Questa domanda ha un testo abbastanza lungo da non stare in una sola "
                         "riga di ottanta caratteri, quindi va a capo fra due parole.";

} // namespace

Q_DECLARE_METATYPE(FormatoBanca)

class TestConversione : public QObject
{
    Q_OBJECT

  private slots:
    void riconosce_il_formato_data();
    void riconosce_il_formato();
    void banche_in_questionario_data();
    void banche_in_questionario();
    void rifiuti_con_la_riga_data();
    void rifiuti_con_la_riga();
    void salta_le_domande_non_supportate();
    void andata_e_ritorno_data();
    void andata_e_ritorno();
    void comandi_convert_export_check();
    void gli_esempi_danno_il_questionario_dimostrativo_data();
    void gli_esempi_danno_il_questionario_dimostrativo();
};

void TestConversione::riconosce_il_formato_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<QString>("estensione");
    QTest::addColumn<FormatoBanca>("atteso");
    QTest::newRow("gift") << QByteArray("// c\nQuanto fa 2+2? {=4 ~3}\n") << "txt"
                          << FormatoBanca::Gift;
    QTest::newRow("gift a capo") << QByteArray("Q {\n  =a\n  ~b\n}\n") << "" << FormatoBanca::Gift;
    QTest::newRow("aiken") << QByteArray("Q?\nA. a\nB. b\nANSWER: A\n") << "txt"
                           << FormatoBanca::Aiken;
    QTest::newRow("csv punto e virgola") << QByteArray("\xEF\xBB\xBF"
                                                       "Domanda;A;B;Corretta\r\nQ;a;b;A\r\n")
                                         << "" << FormatoBanca::Csv;
    QTest::newRow("csv virgola") << QByteArray("domanda,A,B,corretta\nQ,a,b,1\n") << "txt"
                                 << FormatoBanca::Csv;
    QTest::newRow("estensione csv") << QByteArray("x;y\n") << "CSV" << FormatoBanca::Csv;
    QTest::newRow("questionario") << testata + record("Domanda 1", {"Q {graffa}"}, {"a", "b"}, 1)
                                  << "txt" << FormatoBanca::Questionario;
}

void TestConversione::riconosce_il_formato()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(QString, estensione);
    QFETCH(FormatoBanca, atteso);
    QCOMPARE(riconosci_formato(contenuto, estensione), atteso);
}

void TestConversione::banche_in_questionario_data()
{
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<QByteArray>("domande"); // the records after the header

    const auto G = FormatoBanca::Gift;
    const auto A = FormatoBanca::Aiken;
    const auto C = FormatoBanca::Csv;

    QTest::newRow("gift semplice") << G << QByteArray("Quanto fa 2+2? {=4 ~3 ~5}\n")
                                   << record("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, 1);
    QTest::newRow("gift commenti titolo categoria")
        << G
        << QByteArray("$CATEGORY: $course$/Storia\n// un commento\n::Titolo 1:: Chi "
                      "era?\n{\n  ~Nessuno\n  =Dante // non è un commento\n}\n")
        << record("Domanda 1", {"Chi era?"}, {"Nessuno", "Dante // non è un commento"}, 2);
    QTest::newRow("gift escape")
        << G << QByteArray("Vale 1\\=1 \\{sì\\} a\\:b \\~ \\# ? {=x\\=y ~p\\#q ~r\\}s}\n")
        << record("Domanda 1", {"Vale 1=1 {sì} a:b ~ # ?"}, {"x=y", "p#q", "r}s"}, 1);
    QTest::newRow("gift più righe e \\n")
        << G << QByteArray("Prima riga\nseconda riga\\nnuovo paragrafo {\n=a\n~b\n}\n")
        << record("Domanda 1", {"Prima riga seconda riga", "nuovo paragrafo"}, {"a", "b"}, 1);
    QTest::newRow("gift html")
        << G << QByteArray("[html]<p>Che cos&#39;è <b>H<sub>2</sub>O</b>?</p> {=acqua ~sale}\n")
        << record("Domanda 1", {"Che cos'è H2O?"}, {"acqua", "sale"}, 1);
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
    QTest::newRow("gift windows-1252")
        << G << QByteArray("Perch\xE9 \x93s\xEC\x94? {=s\xEC ~no}\r\n")
        << record("Domanda 1", {"Perché “sì”?"}, {"sì", "no"}, 1);
    QTest::newRow("gift due domande, righe vuote")
        << G << QByteArray("Uno? {=a ~b}\n\n\n// due\nDue? {~c =d ~e}\n")
        << record("Domanda 1", {"Uno?"}, {"a", "b"}, 1) +
               record("Domanda 2", {"Due?"}, {"c", "d", "e"}, 2);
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
    QTest::newRow("gift testo a capo per parole")
        << G << QByteArray(lungo + " {=a ~b}\n")
        << record("Domanda 1",
                  {"Questa domanda ha un testo abbastanza lungo da non stare in una sola riga di",
                   "ottanta caratteri, quindi va a capo fra due parole."},
                  {"a", "b"}, 1);

    QTest::newRow("aiken") << A
                           << QByteArray("Qual è la capitale?\nA. Roma\nB) Milano\nANSWER: A\n")
                           << record("Domanda 1", {"Qual è la capitale?"}, {"Roma", "Milano"}, 1);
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

    QTest::newRow("csv punto e virgola, bom")
        << C
        << QByteArray("\xEF\xBB\xBF"
                      "Domanda;A;B;C;D;E;Corretta\r\nQuanto fa 2+2?;4;3;5;;;A\r\n"
                      "Città?;Roma;Sì;;;;2\r\n")
        << record("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, 1) +
               record("Domanda 2", {"Città?"}, {"Roma", "Sì"}, 2);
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
    QCOMPARE(QString::fromUtf8(s.testo), QString::fromUtf8(testata + domande));
    // What was written is a questionnaire the check accepts.
    const Questionario q = prepara_questionario(s.testo, "qv7k2m9x4p");
    QVERIFY2(!q.ha_errori(), qPrintable(problemi(q.problemi)));
}

void TestConversione::rifiuti_con_la_riga_data()
{
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
    QTest::addColumn<int>("riga");
    QTest::addColumn<QString>("messaggio");
    const auto G = FormatoBanca::Gift;
    const auto A = FormatoBanca::Aiken;
    const auto C = FormatoBanca::Csv;

    QTest::newRow("gift feedback") << G << QByteArray("Q {\n=a#bravo\n~b\n}\n") << 2
                                   << "feedback (#) non supportato: Quadrivo legge solo";
    QTest::newRow("gift feedback generale")
        << G << QByteArray("Uno {=a ~b}\n\nQ {\n=a\n~b\n####bene\n}\n") << 6 << "feedback";
    QTest::newRow("gift peso") << G << QByteArray("Q {\n=a\n~%50%b\n}\n") << 3
                               << "peso della risposta";
    QTest::newRow("gift vero falso")
        << G << QByteArray("// x\nIl cielo è blu {T}\n") << 2 << "vero/falso";
    QTest::newRow("gift risposta breve") << G << QByteArray("Q {=a =b}\n") << 1 << "risposta breve";
    QTest::newRow("gift due giuste")
        << G << QByteArray("Q {=a =b ~c}\n") << 1 << "2 risposte giuste";
    QTest::newRow("gift numerica") << G << QByteArray("Q {#3:1}\n") << 1 << "numerica";
    QTest::newRow("gift aperta") << G << QByteArray("Q {}\n") << 1 << "domanda aperta";
    QTest::newRow("gift abbinamento")
        << G << QByteArray("Q {=a -> 1 =b -> 2 ~c}\n") << 1 << "abbinamento";
    QTest::newRow("gift completare")
        << G << QByteArray("Dante {=scrisse ~lesse} la Commedia\n") << 1 << "da completare";
    QTest::newRow("gift senza riga vuota") << G << QByteArray("// x\nUno {=a ~b}\nDue {=c ~d}\n")
                                           << 2 << "separa le domande con una riga vuota";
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
    const Problema& p = b.problemi.last();
    QCOMPARE(p.gravita, Problema::Gravita::Errore);
    QVERIFY2(p.messaggio.contains(messaggio), qPrintable(problemi(b.problemi)));
    QCOMPARE(p.riga, riga);
}

void TestConversione::salta_le_domande_non_supportate()
{
    const QByteArray gift = "Vero? {T}\n\nScegli {=a ~b}\n\nQ {=a#bravo ~b}\n";
    const Banca b = leggi_banca(gift, FormatoBanca::Gift, true);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    QCOMPARE(b.domande.size(), 1);
    QCOMPARE(b.domande[0].testo, QStringLiteral("Scegli"));
    QCOMPARE(b.problemi.size(), 2);
    QCOMPARE(b.problemi[0].riga, 1);
    QCOMPARE(b.problemi[1].riga, 5);
    QVERIFY(b.problemi[1].messaggio.contains(QStringLiteral("domanda saltata")));

    // Nothing left is an error, never an empty questionnaire.
    const Banca vuota = leggi_banca("Vero? {T}\n", FormatoBanca::Gift, true);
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
    QVERIFY(s.testo.isEmpty());
    const QString detto = problemi(s.problemi);
    QVERIFY2(detto.contains(QStringLiteral("4: domanda 1: il testo ha 515 caratteri e non entra "
                                           "nelle 5 righe")),
             qPrintable(detto));
    QVERIFY2(detto.contains(QStringLiteral("4: domanda 1: la risposta 2 ha 81 caratteri: al "
                                           "massimo 80")),
             qPrintable(detto));
    QVERIFY2(detto.contains(QStringLiteral("9: domanda 2: caratteri che Windows-1252 non può "
                                           "rappresentare: \"≠\" (U+2260)")),
             qPrintable(detto));
}

void TestConversione::andata_e_ritorno_data()
{
    QTest::addColumn<FormatoBanca>("formato");
    QTest::addColumn<QByteArray>("banca");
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
        << QByteArray("Quanto misura l'ipotenusa? ed ecco ancora qualche parola [link:https://a.it/Te"
                      "\\norema_di_Pitagora] {=a ~b}\n");
    // A no-break space after a media name (typed or pasted) is no part of the name.
    QTest::newRow("spazio indivisibile dopo il nome del media")
        << FormatoBanca::Aiken
        << QByteArray("Qu [i:foto.png\xc2\xa0]\nA. x\nB. y\nANSWER: B\n");
    QTest::newRow("testo che comincia come un commento")
        << FormatoBanca::Gift
        << QByteArray("[immagine:a.png]// non un commento {=a ~b}\n\n[plain][html]<b> {=c ~d}\n");
    // Exported to GIFT, a text that looks like a marker must come back as text.
    QTest::newRow("csv con un marcatore nel testo")
        << FormatoBanca::Csv
        << QByteArray("domanda;A;B;corretta\nScrivi [tempo:5] e [immagine:a.png];a;b;A\n");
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
    const QByteArray primo = scrivi_questionario(b, intestazione()).testo;
    QVERIFY(!primo.isEmpty());

    Banca letta;
    Intestazione in;
    QVERIFY(banca_da_questionario(primo, letta, in));
    for (const FormatoBanca via : {FormatoBanca::Gift, FormatoBanca::Csv}) {
        const QByteArray esportato =
            via == FormatoBanca::Gift ? scrivi_gift(letta) : scrivi_csv(letta);
        QCOMPARE(riconosci_formato(esportato, QString()), via);
        const Banca di_nuovo = leggi_banca(esportato, via, false);
        QVERIFY2(!di_nuovo.ha_errori(), qPrintable(problemi(di_nuovo.problemi)));
        const QByteArray secondo = scrivi_questionario(di_nuovo, in).testo;
        QCOMPARE(secondo, primo);
    }
}

void TestConversione::comandi_convert_export_check()
{
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QString gift = d.filePath(QStringLiteral("banca.gift"));
    QVERIFY(scrivi(gift, "Capitale? [tempo:10] {=Roma ~Milano}\n\nFiume? {~Po =Tevere}\n"));
    const QString verifica = d.filePath(QStringLiteral("verifica.txt"));
    const QStringList password{QStringLiteral("--start-password"),      QStringLiteral("via"),
                               QStringLiteral("--delivery-password"),   QStringLiteral("dai"),
                               QStringLiteral("--correction-password"), QStringLiteral("fine")};
    const QString ini = d.filePath(QStringLiteral("quadrivo.ini"));
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("convert"), gift, QStringLiteral("-o"),
                                        verifica, QStringLiteral("--settings"), ini} +
                            password),
             2); // a --settings file that does not exist is an error
    QCOMPARE(esegui_comando(
                 QStringList{QStringLiteral("convert"), gift, QStringLiteral("-o"), verifica} +
                 password),
             0);
    const QByteArray scritto = leggi(verifica);
    QVERIFY(scritto.startsWith("via\ndai\nfine\n100\n\n0\nDomanda 1 (tempo=10)\nCapitale?\n"));
    QCOMPARE(esegui_comando({QStringLiteral("check"), verifica}), 0);
    // check takes the bank directly, with the same result.
    QCOMPARE(esegui_comando({QStringLiteral("check"), gift}), 0);
    QCOMPARE(esegui_comando({QStringLiteral("check"), gift, QStringLiteral("--format"),
                             QStringLiteral("aiken")}),
             1);

    // export → convert gives the same file, byte for byte.
    for (const QString& via : {QStringLiteral("gift"), QStringLiteral("csv")}) {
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
    QVERIFY(scrivi(cattiva, "Q {=a#bravo ~b}\n"));
    QCOMPARE(esegui_comando(
                 QStringList{QStringLiteral("convert"), cattiva, QStringLiteral("-o"), niente} +
                 password),
             1);
    QVERIFY(!QFile::exists(niente));
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("convert"), cattiva, QStringLiteral("-o"),
                                        niente, QStringLiteral("--skip-unsupported")} +
                            password),
             1); // nothing left to write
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
    QVERIFY(!atteso.isEmpty() && !contenuto.isEmpty());
    const FormatoBanca formato = riconosci_formato(contenuto, QFileInfo(esempio).suffix());
    const Banca b = leggi_banca(contenuto, formato, false);
    QVERIFY2(!b.ha_errori(), qPrintable(problemi(b.problemi)));
    Intestazione in;
    in.pwd_partenza = QStringLiteral("inizia");
    in.pwd_consegna = QStringLiteral("consegna");
    in.pwd_correzione = QStringLiteral("correggi");
    in.titolo = QStringLiteral("Verifica dimostrativa di Quadrivo");
    const QuestionarioScritto s = scrivi_questionario(b, in);
    QVERIFY2(s.problemi.isEmpty(), qPrintable(problemi(s.problemi)));
    QCOMPARE(QString::fromUtf8(s.testo), QString::fromUtf8(atteso));
}

QTEST_GUILESS_MAIN(TestConversione)
#include "test_conversione.moc"
