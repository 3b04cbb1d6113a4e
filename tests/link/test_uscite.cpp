// Leaving the window, on a real X display (Xvfb): another program's window takes the activation
// and the client's gets it back. Each time is one departure with its duration, in the status the
// server keeps; the student is not warned and the test goes on.

#include "classe_viva.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestUscite : public QObject
{
    Q_OBJECT

  private slots:
    void uscite_dalla_finestra();

  private:
    // Another program's window takes the activation while `lontano_s` seconds pass for the
    // client; then the student comes back to the client's window.
    bool esci_e_torna(StudenteInClasse& s, int lontano_s);
};

bool TestUscite::esci_e_torna(StudenteInClasse& s, int lontano_s)
{
    QProcess altra;
    altra.start(QStringLiteral(ALTRA_FINESTRA), {QStringLiteral("1500")});
    if (!altra.waitForStarted(10000)) return false;
    if (!attendi_che([] { return qGuiApp->applicationState() != Qt::ApplicationActive; }, 10000)) {
        qWarning("la finestra del client non ha perso l'attivazione");
        return false;
    }
    s.finti.orologio.avanza(lontano_s);
    if (!altra.waitForFinished(10000)) return false;
    // No window manager gives the activation back on a click: the window asks for it itself.
    // The X server refuses a request older than the other program's, so the client first takes
    // a fresh timestamp from an event of its own (a property of its window changes).
    const QString titolo = s.finestra.windowTitle();
    s.finestra.setWindowTitle(titolo + QStringLiteral(" "));
    s.finestra.setWindowTitle(titolo);
    QTest::qWait(200);
    s.finestra.activateWindow();
    if (!attendi_che([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }, 10000)) {
        qWarning("la finestra del client non ha ripreso l'attivazione");
        return false;
    }
    return true;
}

void TestUscite::uscite_dalla_finestra()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("serve un display X (ctest lo avvia sotto xvfb-run)");
    ServerInClasse classe;
    QVERIFY(classe.porta != 0);
    StudenteInClasse s(classe, QStringLiteral("ROSSI MARIO"));
    s.finestra.show();
    s.finestra.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.finestra));
    QVERIFY(s.caricato);
    QVERIFY(attendi_che([&] { return classe.server->pc().quanti() == 1; }));
    QCOMPARE(pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.uscite, 0);
    const qsizetype dialoghi = s.finti.dialoghi.visti.size();

    QVERIFY(esci_e_torna(s, 42));
    // Coming back is a change: the status goes at once.
    QVERIFY(attendi_che(
        [&] { return pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.uscite == 1; }));
    QCOMPARE(pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.secondi_fuori, 42);

    QVERIFY(esci_e_torna(s, 10));
    QVERIFY(attendi_che(
        [&] { return pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.uscite == 2; }));
    QCOMPARE(pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.secondi_fuori, 52);

    // A dialog of the client itself taking the activation is no departure.
    QTimer::singleShot(800, &s.finestra, [] {
        if (QWidget* d = QApplication::activeModalWidget()) d->close();
    });
    QMessageBox::information(&s.finestra, QStringLiteral("Quadrivo"), QStringLiteral("prova"));
    QTest::qWait(500);
    QCOMPARE(pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.uscite, 2);

    // Reported, not blocked: no dialog, and the test goes on.
    QCOMPARE(s.finti.dialoghi.visti.size(), dialoghi);
    QVERIFY(controllo<QPushButton>(s.finestra, "Cmdconferma")->isEnabled());
    QVERIFY(s.finestra.tempo_disponibile());

    const QString file = QDir::current().filePath(QStringLiteral("uscite-xvfb.png"));
    QVERIFY(s.finestra.grab().save(file));
    qInfo("schermata della finestra: %s", qPrintable(file));
}

QTEST_MAIN(TestUscite)
#include "test_uscite.moc"
