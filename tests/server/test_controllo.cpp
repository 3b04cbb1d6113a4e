// The check names the real mistake: the first place where the questions went out of step, and
// the slips that the client would silently take differently from what the teacher meant.
#include "questionario_prova.h"

#include "server/questionario/controllo_media.h"
#include "server/questionario/file_questionario.h"
#include "server/questionario/pacchetto_media.h"
#include "server/questionario/questionario.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace prova;

namespace {

// Gives slightly wrong variants of a sample questionnaire to the check and compares the problems
// found with exact text. elenco writes each problem as "gravity:line: message", so one string
// fixes severity, place and wording together. causa_prima shifts the sample by one line with
// con_riga and expects a single error, while avvisi_sulle_sviste builds one-question files and
// expects a single warning. The prepared text must be empty after an error and present after a
// warning. The last test works on real files in a temporary directory, where media are checked and
// then copied.
QString elenco(const QList<Problema>& problemi)
{
    QStringList r;
    for (const Problema& p : problemi)
        r.append(QStringLiteral("%1:%2: %3")
                     .arg(p.gravita == Problema::Gravita::Errore ? "errore" : "avviso")
                     .arg(p.riga)
                     .arg(p.messaggio));
    return r.join(QLatin1Char('\n'));
}

// The sample questionnaire with line `riga` (1-based) removed, or an empty line put before it.
QByteArray con_riga(int riga, bool togli)
{
    QByteArrayList righe = questionario().split('\n');
    if (togli)
        righe.removeAt(riga - 1);
    else
        righe.insert(riga - 1, QByteArray());
    return righe.join('\n');
}

bool scrivi(const QString& percorso, const QByteArray& contenuto)
{
    // f is closed on return, so the functions under test read a complete file.
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly) && f.write(contenuto) == contenuto.size();
}

} // namespace

class TestControllo : public QObject
{
    Q_OBJECT

  private slots:
    void causa_prima_data();
    void causa_prima();
    void avvisi_sulle_sviste_data();
    void avvisi_sulle_sviste();
    void media_non_usati_e_immagini_grandi();
};

void TestControllo::causa_prima_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<QString>("atteso"); // the only error reported

    QTest::newRow("riga vuota fra due domande")
        << con_riga(20, false)
        << "errore:20: riga 20 vuota: sembra una riga in più fra due domande (ogni domanda ha "
           "esattamente 13 righe: le domande che seguono non vengono controllate finché questa "
           "non è corretta)";
    QTest::newRow("riga vuota dopo l'intestazione")
        << con_riga(7, false)
        << "errore:7: riga 7 vuota: sembra una riga in più fra l'intestazione e la prima domanda "
           "(ogni domanda ha esattamente 13 righe: le domande che seguono non vengono controllate "
           "finché questa non è corretta)";
    QTest::newRow("manca la riga 6 dell'intestazione")
        << con_riga(6, true)
        << "errore:6: manca la riga 6 dell'intestazione: la riga 6 (\"Domanda 1 (tempo=5) "
           "[I:foto.png]\") sembra già la prima domanda; l'intestazione ha 6 righe: password di "
           "partenza, di consegna, di correzione, porta, riga libera, dimensione (vuota o 0)";
    QTest::newRow("manca una riga nella seconda domanda")
        << con_riga(25, true)
        << "errore:20: alla domanda che comincia alla riga 20 manca una riga: il numero della "
           "risposta corretta è alla riga 31 invece che alla 32 (ogni domanda ha esattamente 13 "
           "righe: le domande che seguono non vengono controllate finché questa non è corretta)";
    // The opposite case: a line added inside the first question (7 to 19) pushes its final number
    // from 19 to 20.
    QTest::newRow("una riga in più nella prima domanda")
        << con_riga(9, false)
        << "errore:7: la domanda che comincia alla riga 7 ha una riga in più: il numero della "
           "risposta corretta è alla riga 20 invece che alla 19 (ogni domanda ha esattamente 13 "
           "righe: le domande che seguono non vengono controllate finché questa non è corretta)";
}

void TestControllo::causa_prima()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(QString, atteso);
    const Questionario q = prepara_questionario(contenuto, "qv7k2m9x4p");
    QStringList errori;
    // Warnings are left out, but the errors are joined: a second error, such as one caused by the
    // shifted lines, would make the comparison fail.
    for (const Problema& p : q.problemi)
        if (p.gravita == Problema::Gravita::Errore) errori.append(elenco({p}));
    QCOMPARE(errori.join(QLatin1Char('\n')), atteso);
    QVERIFY(q.testo.isEmpty());
}

void TestControllo::avvisi_sulle_sviste_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("tempo con spazi")
        << testata() + domanda("Domanda 1 (tempo = 20)", {"Q"}, {"a", "b"}, "1")
        << "avviso:7: \"(tempo = 20)\" non è un tempo per il client: scrivi esattamente "
           "(tempo=20), in minuscolo e senza spazi";
    QTest::newRow("Tempo maiuscolo")
        << testata() + domanda("Domanda 1 (Tempo=20)", {"Q"}, {"a", "b"}, "1")
        << "avviso:7: \"(Tempo=20)\" non è un tempo per il client: scrivi esattamente "
           "(tempo=20), in minuscolo e senza spazi";
    QTest::newRow("due media")
        << testata() +
               domanda("Domanda 1 [L:https://a.it] [L:https://b.it]", {"Q"}, {"a", "b"}, "1")
        << "avviso:7: un secondo \"[\" nella riga di testa: il client mostra un solo media, il "
           "primo";
    QTest::newRow("risposte uguali")
        << testata() + domanda("Domanda 1", {"Q"}, {"Roma", "Milano", " roma "}, "1")
        << "avviso:16: la risposta è uguale a quella della riga 14: lo studente non le distingue";
}

void TestControllo::avvisi_sulle_sviste()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(QString, atteso);
    const Questionario q = prepara_questionario(contenuto, "qv7k2m9x4p");
    // The whole list is compared, so an extra problem of either severity fails the row.
    QCOMPARE(elenco(q.problemi), atteso);
    QVERIFY(!q.testo.isEmpty());
}

void TestControllo::media_non_usati_e_immagini_grandi()
{
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QDir dir(d.path());
    QVERIFY(dir.mkpath(QStringLiteral("media-originali")));
    // A PNG header of 900×300 pixels: wider than the client's picture area.
    QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // Width and height are four bytes each, highest first: 0x0384 is 900 and 0x012C is 300. The
    // lengths are given explicitly because the literals contain zero bytes, which would otherwise
    // end the string.
    png += QByteArray("\0\0\x03\x84\0\0\x01\x2C", 8) + QByteArray(40, '\0');
    QVERIFY(scrivi(dir.filePath(QStringLiteral("media-originali/foto.png")), png));
    // No question names this file, unlike foto.png, which the first question shows.
    QVERIFY(scrivi(dir.filePath(QStringLiteral("media-originali/avanzo.pdf")), "%PDF-1.4"));
    QVERIFY(scrivi(dir.filePath(QStringLiteral("verifica.txt")), questionario()));

    // The media folder is not passed: it is found as media-originali beside the questionnaire, so
    // that name and place matter here.
    const FileQuestionario f =
        leggi_questionario(dir.filePath(QStringLiteral("verifica.txt")), QString(), "qv7k2m9x4p");
    QVERIFY(!f.questionario.ha_errori());
    const QString detto = elenco(f.questionario.problemi);
    QVERIFY2(detto.contains(QStringLiteral("avviso:0: %1 non è usato da nessuna domanda")
                                .arg(dir.filePath(QStringLiteral("media-originali/avanzo.pdf")))),
             qPrintable(detto));
    QVERIFY2(detto.contains(QStringLiteral("avviso:7: l'immagine foto.png è di 900×300 pixel: il "
                                           "client ne mostra al massimo 833×449")),
             qPrintable(detto));

    int l = 0;
    int a = 0;
    // A GIF has its sizes right after the six-byte signature, two bytes each with the lowest
    // first: 10 00 is 16 and 20 00 is 32.
    QVERIFY(dimensioni_immagine(QByteArray("GIF89a\x10\x00\x20\x00", 10), l, a));
    QCOMPARE(l, 16);
    QCOMPARE(a, 32);
    QVERIFY(!dimensioni_immagine("%PDF", l, a));

    // pack-media given the questionnaire's media copies only those.
    EsitoPacchetto esito;
    QString errore;
    const QStringList usati{QStringLiteral("foto.png")};
    // The destination folder has not been created beforehand. With the list of used names passed
    // as a pointer, a file outside it is skipped with a warning, and the call still succeeds.
    QVERIFY2(impacchetta_media(dir.filePath(QStringLiteral("media-originali")),
                               dir.filePath(QStringLiteral("aula/media")), 91, esito, errore,
                               &usati),
             qPrintable(errore));
    // The copy gets a leading underscore in its name, and avanzo.pdf must not appear in this list.
    QCOMPARE(esito.impacchettati, QStringList{QStringLiteral("_foto.png")});
    QCOMPARE(esito.avvisi,
             QStringList{QStringLiteral("avanzo.pdf non è usato dal questionario: non copiato")});
}

QTEST_GUILESS_MAIN(TestControllo)
#include "test_controllo.moc"
