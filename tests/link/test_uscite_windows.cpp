// Leaving the window on Windows, with its own window system (scripts/windows-test.sh runs it
// under Wine on an X display): another program's window takes the activation, and when it
// closes Windows gives it back to the client. The status the client then sends counts one
// departure with its duration; the student is not warned and the test goes on. Skipped on any
// other platform (a plain offscreen run).

#include "banco.h"

#include "core/impostazioni.h"
#include "core/messaggio_stato.h"
#include "scramble/cripto.h"
#include "support/finestra.h"
#include "window/quizz.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <optional>

class TestUsciteWindows : public QObject
{
    Q_OBJECT

  private slots:
    void uscita_nello_stato();
};

void TestUsciteWindows::uscita_nello_stato()
{
    if (QGuiApplication::platformName() != QStringLiteral("windows"))
        QSKIP("serve la piattaforma windows (scripts/windows-test.sh la usa sotto Wine)");
    QTemporaryDir cartella;
    QVERIFY(QDir::setCurrent(cartella.path()));
    // Windows removes no folder that is some program's current one.
    const auto esci = qScopeGuard([] { QDir::setCurrent(QCoreApplication::applicationDirPath()); });
    const int chiave = Impostazioni{}.chiave_iniziale_testo;

    const Testo questionario = testo_questionario(QuestionarioProva{});
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == 10) invia_subito(s, xor_a_scalare(questionario, chiave));
    };
    // The statuses come to the same port in datagrams; the newest is kept.
    QUdpSocket stati;
    QVERIFY(stati.bind(QHostAddress(QHostAddress::LocalHost), server.porta()));
    std::optional<MessaggioStato> ultimo;
    connect(&stati, &QUdpSocket::readyRead, this, [&] {
        while (stati.hasPendingDatagrams()) {
            Testo chiaro = stati.receiveDatagram().data();
            cripto_testo(chiaro, chiave);
            const AnalisiStato a = analizza_stato(chiaro, true);
            if (a.esito == AnalisiStato::Esito::Completo) ultimo = a.stato;
        }
    });

    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("ROSSI MARIO"));
    finestra.show();
    finestra.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&finestra));
    {
        FineFinestra fine(finti.orologio, 7000,
                          [&] { return byte_scaricati(finestra) >= questionario.size(); });
        QVERIFY(carica_da(finestra, server.indirizzo()));
    }
    QVERIFY(attendi_che([&] { return ultimo.has_value(); }));
    QCOMPARE(ultimo->nome, Testo("ROSSI MARIO"));
    QCOMPARE(ultimo->uscite, 0);
    const qsizetype dialoghi = finti.dialoghi.visti.size();

    QProcess altra;
    altra.start(QCoreApplication::applicationDirPath() + QStringLiteral("/altra_finestra.exe"),
                {QStringLiteral("1500")});
    QVERIFY(altra.waitForStarted(20000));
    QVERIFY2(
        attendi_che([] { return qGuiApp->applicationState() != Qt::ApplicationActive; }, 20000),
        "la finestra del client non ha perso l'attivazione");
    finti.orologio.avanza(42);
    QVERIFY(altra.waitForFinished(20000));
    QVERIFY2(
        attendi_che([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }, 20000),
        "la finestra del client non ha ripreso l'attivazione");
    // Coming back is a change: its status goes at once.
    QVERIFY(attendi_che([&] { return ultimo->uscite == 1; }));
    QCOMPARE(ultimo->secondi_fuori, 42);
    QCOMPARE(ultimo->stato, StatoProva::InCorso);

    // Reported, not blocked: no dialog, and the test goes on.
    QCOMPARE(finti.dialoghi.visti.size(), dialoghi);
    QVERIFY(controllo<QPushButton>(finestra, "Cmdconferma")->isEnabled());
    QVERIFY(finestra.tempo_disponibile());
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("uscite-wine.png"));
    QVERIFY(finestra.grab().save(file));
    qInfo("schermata della finestra: %s", qPrintable(file));
}

QTEST_MAIN(TestUsciteWindows)
#include "test_uscite_windows.moc"
