// A whole test with the keyboard alone, against a teacher's server on 127.0.0.1: Enter in the
// name box and in the server box, Enter on the load button, the letters to choose, Enter to
// confirm, and the real dialogs answered by typing and Enter. Every key goes to the control that
// holds the focus, so the focus must move along the path by itself.

#include "banco.h"

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"
#include "support/finestra.h"
#include "window/fuoco.h"
#include "window/lingua.h"
#include "window/quizz.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTest>

namespace {

// Answers the real dialogs with keys only: types into an input dialog and presses Enter, presses
// Enter on a message box.
class Tastiera : public QObject
{
  public:
    Tastiera()
    {
        battito_.setInterval(5);
        connect(&battito_, &QTimer::timeout, this, &Tastiera::guarda);
        battito_.start();
    }

    std::function<QString(const QString& testo)> da_scrivere;
    QStringList visti;
    QStringList annulla; // the cancel buttons' captions of the input dialogs

  private:
    void guarda()
    {
        QWidget* dialogo = QApplication::activeModalWidget();
        if (!dialogo || !dialogo->isVisible() || dialogo->property("tastiera").toBool()) return;
        dialogo->setProperty("tastiera", true);
        if (auto* d = qobject_cast<QInputDialog*>(dialogo)) {
            visti << d->labelText();
            if (auto* b = d->findChild<QDialogButtonBox*>())
                if (QPushButton* p = b->button(QDialogButtonBox::Cancel)) annulla << p->text();
            QLineEdit* riga = d->findChild<QLineEdit*>();
            QTest::keyClicks(riga, da_scrivere(d->labelText()));
            QTest::keyClick(riga, Qt::Key_Return);
        } else if (auto* m = qobject_cast<QMessageBox*>(dialogo)) {
            visti << m->text();
            QTest::keyClick(m, Qt::Key_Return);
        }
    }

    QTimer battito_;
};

void premi(int tasto, Qt::KeyboardModifiers modificatori = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(tasto), modificatori);
}

} // namespace

class TestSoloTastiera : public QObject
{
    Q_OBJECT

  private slots:
    void prova_intera();
};

void TestSoloTastiera::prova_intera()
{
    QVERIFY(carica_traduzioni_qt(*qApp));

    QuestionarioProva q;
    q.domande = 3;
    const Testo questionario = testo_questionario(q);
    ServerProva server;
    QVERIFY(server.ascolta());
    Testo esiti;
    QList<int> sbagliate;
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice) invia_subito(s, xor_a_scalare(questionario, 173));
        Testo chiaro = tutto;
        cripto_testo(chiaro, 173);
        // The results end with the line of the one wrong answer: acknowledged.
        if (k >= 1 && !sbagliate.isEmpty() &&
            chiaro.endsWith(" 3  " + Testo::number(sbagliate[0]) + "\r\n") && esiti.isEmpty()) {
            esiti = chiaro;
            invia_subito(s, xor_a_scalare(risposta_conferma, 173));
        }
    };

    ServiziProva f;
    DialoghiQt dialoghi;
    Servizi servizi{dialoghi, f.orologio, f.casuale_vero, f.processi, f.terminazione};
    quizz w(servizi, Impostazioni{});
    dialoghi.imposta_genitore(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    FineFinestra fine(f.orologio, Impostazioni{}.finestra_ricezione_ms,
                      [&] { return byte_scaricati(w) > 0; });
    auto* alunno = controllo<QLineEdit>(w, "TxtNomealunno");
    auto* server_box = controllo<QLineEdit>(w, "TxtNomeserver");
    auto* carica = controllo<QPushButton>(w, "Cmdsock");
    auto* conferma = controllo<QPushButton>(w, "Cmdconferma");
    auto* invio = controllo<QPushButton>(w, "Cmdinvio");
    auto* segno = controllo<SegnoFuoco>(w, "segno_fuoco");

    Tastiera tastiera;
    tastiera.da_scrivere = [](const QString& testo) {
        if (testo.startsWith(QLatin1String("Digita la PASSWORD per iniziare"))) return QStringLiteral("via");
        if (testo.startsWith(QLatin1String("Confermi scelta"))) return QStringLiteral("s");
        return QStringLiteral("corr");
    };

    // The name box has the focus from the start; Enter opens the server box and moves there.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(alunno));
    premi(Qt::Key_Return);
    QVERIFY(server_box->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(server_box));
    // The focused control carries a visible mark around it.
    QVERIFY(segno->isVisible());
    QCOMPARE(segno->segnato(), static_cast<QWidget*>(server_box));
    QVERIFY(segno->geometry().contains(server_box->geometry()));
    premi(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(),
                     QStringLiteral("127.0.0.1:%1").arg(server.porta()));
    premi(Qt::Key_Return);
    QVERIFY(carica->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(carica));
    QCOMPARE(segno->segnato(), static_cast<QWidget*>(carica));

    // Enter on the load button: the download, the start password, the first question. The
    // download happens after the key, from the event loop.
    premi(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(conferma->isEnabled(), 30000);
    // The port typed after the colon is the one the download reached.
    QCOMPARE(server.connessioni.size(), size_t(1));
    QCOMPARE(w.prova().corrente, 2);

    // Each question: the key of the right answer's letter for questions 1 and 2, the key 1..5 of
    // a wrong one for question 3; Enter confirms.
    for (int p = 1; p <= 3; ++p) {
        // Back from the dialogs, the window is active again with the focus where it was put. (The
        // headless platform does not hand activation back when a dialog closes; a desktop does.)
        if (!w.isActiveWindow()) w.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(conferma));
        QCOMPARE(segno->segnato(), static_cast<QWidget*>(conferma));
        const int d = domanda_a_schermo(w);
        QVERIFY(d >= 1 && d <= 3);
        const int giusta = risposta_giusta(d);
        const int data = d == 3 ? giusta % 3 + 1 : giusta;
        const int k = posizione_della_risposta(w, d, data);
        QVERIFY(k > 0);
        if (d == 3) {
            premi(Qt::Key_1 + k - 1);
            sbagliate << data;
        } else {
            premi(Qt::Key_A + k - 1);
        }
        QVERIFY2(opzione(w, k)->isChecked(), qPrintable(QString::number(k)));
        premi(Qt::Key_Return);
        QTRY_COMPARE(w.prova().corrente, qint16(p == 3 ? 4 : p + 2));
    }

    // The test is over: Enter on the send button, which now holds the focus.
    QTRY_VERIFY(invio->isEnabled());
    if (!w.isActiveWindow()) w.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(invio));
    premi(Qt::Key_Return);
    QTRY_COMPARE(f.terminazione.volte, 1);
    QCOMPARE(w.prova().esatte, 2);
    QCOMPARE(w.prova().nerrati, 1);
    QCOMPARE(w.prova().errati(1).risposta_data, qint16(sbagliate.value(0)));
    QTRY_VERIFY(!esiti.isEmpty());

    // Qt's own buttons speak Italian.
    QVERIFY(!tastiera.annulla.isEmpty());
    for (const QString& a : tastiera.annulla)
        QCOMPARE(a, QStringLiteral("Annulla"));
    QVERIFY(tastiera.visti.contains(QStringLiteral("TEST ricevuto dal server correttamente...")));
}

QTEST_MAIN(TestSoloTastiera)
#include "test_solo_tastiera.moc"
