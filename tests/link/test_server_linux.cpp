// The Windows client against the teacher's real server on Linux, over loopback: run under Wine
// by scripts/windows-test.sh, which starts the server between the two steps.
//   questionario   writes the questionnaire into QUADRIVO_E2E_CARTELLA for the server to serve
//   prova_completa downloads it from QUADRIVO_E2E_SERVER ("127.0.0.1[port]"), answers with the
//                  start and correction passwords, sends the result and waits for the receipt
// Without those variables (a plain run) both steps are skipped.

#include "banco.h"

#include "support/finestra.h"
#include "window/quizz.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestServerLinux : public QObject
{
    Q_OBJECT

  private slots:
    void questionario();
    void prova_completa();
};

void TestServerLinux::questionario()
{
    const QString cartella = qEnvironmentVariable("QUADRIVO_E2E_CARTELLA");
    if (cartella.isEmpty()) QSKIP("run by scripts/windows-test.sh");
    QFile f(QDir(cartella).filePath(QStringLiteral("prova.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const Testo testo = testo_questionario(QuestionarioProva{});
    QCOMPARE(f.write(testo), testo.size());
}

void TestServerLinux::prova_completa()
{
    const QString indirizzo = qEnvironmentVariable("QUADRIVO_E2E_SERVER");
    if (indirizzo.isEmpty()) QSKIP("run by scripts/windows-test.sh");
    const qsizetype lunghezza = testo_questionario(QuestionarioProva{}).size();

    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("VERDI ANNA"));
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(finestra) >= lunghezza; });
    QVERIFY(carica_da(finestra, indirizzo));
    QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
    QCOMPARE(finestra.prova().numero_quiz, qint16(3));

    // Question 2 wrong, the others right.
    const auto sbagliate = rispondi_a_tutte(
        finestra, finti.dialoghi,
        [](int d) { return d == 2 ? risposta_giusta(2) % 3 + 1 : risposta_giusta(d); }, "corr");
    QCOMPARE(sbagliate.size(), 1);
    invia_e_rivedi(finestra, finti.dialoghi, "corr");

    QCOMPARE(finti.terminazione.volte, 1);
    QCOMPARE(dialoghi_con(finti.dialoghi, testo_ricevuta), 1);
}

QTEST_MAIN(TestServerLinux)
#include "test_server_linux.moc"
