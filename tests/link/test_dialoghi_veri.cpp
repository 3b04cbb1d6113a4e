// A whole test run with the real Qt dialogs and the real clocks: the receive window lasts its
// full seven seconds, and the upload's acknowledgement opens on top of a review dialog.

#include "banco.h"

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "platform/servizi_qt.h"
#include "scramble/cripto.h"
#include "support/finestra.h"
#include "window/quizz.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTest>

class TestDialoghiVeri : public QObject
{
    Q_OBJECT

  private slots:
    void test_intero();
};

void TestDialoghiVeri::test_intero()
{
    const QString titolo_dialoghi = da_cp1252(titolo);
    const QString ricevuta = QStringLiteral("IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...");

    QuestionarioProva q;
    q.domande = 2;
    const Testo questionario = testo_questionario(q);

    ServerProva server;
    QVERIFY(server.ascolta());
    // The server keeps its reply until the score dialog is on screen, so that the
    // acknowledgement has a dialog to open on top of.
    Testo arrivato;
    QPointer<QTcpSocket> da_rispondere;
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice) invia_subito(s, xor_a_scalare(questionario, 173));
        if (k >= 1) {
            Testo chiaro = tutto;
            cripto_testo(chiaro, 173);
            // The message ends with the line of the one wrong answer.
            if (chiaro.endsWith(" 2  1\r\n")) {
                arrivato = chiaro;
                da_rispondere = s;
            }
        }
    };
    bool risposto = false;

    DialoghiQt dialoghi;
    OrologioQt orologio;
    CasualeQt casuale;
    ProcessiFinti processi;
    TerminazioneFinta terminazione;
    quizz finestra(Servizi{dialoghi, orologio, casuale, processi, terminazione}, Impostazioni{});
    dialoghi.imposta_genitore(&finestra);
    finestra.show();
    QVERIFY(QTest::qWaitForWindowExposed(&finestra));
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("VERDI ANNA"));

    QElapsedTimer dal_clic;
    qint64 finestra_ms = -1;
    Risponditore studente;
    studente.regola = [&](const Risponditore::Visto& v) -> std::optional<QString> {
        if (v.testo == QLatin1String("TEST ricevuto dal server correttamente...") &&
            finestra_ms < 0)
            finestra_ms = dal_clic.elapsed();
        if (v.testo == QLatin1String("Digita la PASSWORD per iniziare TEST..."))
            return QStringLiteral("via");
        if (v.testo.startsWith(QLatin1String("Confermi scelta"))) return QStringLiteral("s");
        if (v.testo.startsWith(QLatin1String("Digita la PASSWORD per CORREZIONE")) ||
            v.testo.startsWith(QLatin1String("[INVIO] per rivedere")))
            return QStringLiteral("corr");
        // The score stays on screen until the acknowledgement has come on top of it.
        if (v.testo.startsWith(QLatin1String("Punteggio conseguito"))) {
            const bool vista = std::any_of(studente.visti.begin(), studente.visti.end(),
                                           [&](const auto& w) { return w.testo == ricevuta; });
            if (da_rispondere && !risposto) {
                invia_subito(da_rispondere, xor_a_scalare(risposta_conferma, 173));
                risposto = true;
            }
            if (!vista && v.dopo_ms < 60000) return std::nullopt;
        }
        return QString();
    };

    dal_clic.start();
    QVERIFY(carica_da(finestra, server.indirizzo(), 60000));
    QVERIFY(finestra_ms >= 7000);
    auto* conferma = controllo<QPushButton>(finestra, "Cmdconferma");
    QVERIFY(conferma->isEnabled());

    // Question 1 right, question 2 wrong with its answer 1 (the right one is 2).
    for (int p = 1; p <= 2; ++p) {
        const int d = domanda_a_schermo(finestra);
        QVERIFY(d == 1 || d == 2);
        const int k = posizione_della_risposta(finestra, d, 1);
        QVERIFY(k > 0);
        QTest::mouseClick(opzione(finestra, k), Qt::LeftButton);
        QTest::mouseClick(conferma, Qt::LeftButton);
    }
    auto* invio = controllo<QPushButton>(finestra, "Cmdinvio");
    QTRY_VERIFY(invio->isEnabled());
    QTest::mouseClick(invio, Qt::LeftButton);
    QTRY_COMPARE(terminazione.volte, 1);

    const Testo atteso =
        "cons        \r\nVERDI ANNA." + ip_mostrato(finestra) + "\r\n 1   2\r\n\r\n 2  1\r\n";
    QCOMPARE(arrivato, atteso);

    int i_ricevuta = -1;
    for (int i = 0; i < studente.visti.size(); ++i) {
        const auto& v = studente.visti[i];
        QCOMPARE(v.titolo, titolo_dialoghi);
        if (v.testo == ricevuta) {
            QCOMPARE(i_ricevuta, -1);
            i_ricevuta = i;
            QVERIFY2(std::any_of(v.sotto.begin(), v.sotto.end(),
                                 [](const QString& t) {
                                     return t.startsWith(QLatin1String("Punteggio conseguito"));
                                 }),
                     qPrintable(v.sotto.join(QLatin1Char('|'))));
        }
    }
    QVERIFY(i_ricevuta > 0);
}

QTEST_MAIN(TestDialoghiVeri)
#include "test_dialoghi_veri.moc"
