// The real platform services: Qt's dialogs (answered from a timer, as a student would), the
// clock, the generator, started programs and the end of the program.

#include "core/cp1252.h"
#include "platform/servizi_qt.h"
#include "support/finestra.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `azione` on the modal dialog once it is on screen (and, when `pronto` is given, once that
// says so), polling from a timer; gives up after about ten seconds.
class Risposta : public QObject
{
  public:
    Risposta(std::function<void(QWidget*)> azione, std::function<bool()> pronto = {})
        : azione_(std::move(azione)), pronto_(std::move(pronto))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* d = QApplication::activeModalWidget();
            if (++giri_ > 2000) {
                if (d) static_cast<QDialog*>(d)->reject();
                timer_.stop();
                return;
            }
            if (!d || !d->isVisible() || (pronto_ && !pronto_())) return;
            timer_.stop();
            QPointer<QWidget> dialogo = d;
            azione_(d);
            // An action that failed halfway leaves the dialog open: close it, or exec() would wait.
            if (QTest::currentTestFailed() && dialogo && dialogo->isVisible())
                QTimer::singleShot(0, dialogo, [dialogo] {
                    if (dialogo && dialogo->isVisible())
                        static_cast<QDialog*>(dialogo.data())->reject();
                });
        });
        timer_.start(5);
    }

  private:
    std::function<void(QWidget*)> azione_;
    std::function<bool()> pronto_;
    QTimer timer_;
    int giri_ = 0;
};

// A review text: 80-character fields, one of them behind an arrow, about 1,064 characters.
Testo revisione()
{
    Testo t = "QUIZ ERRATO N.1 SU 3 SBAGLIATI \r\n" + Testo(56, '_') + "\r\n";
    for (int j = 1; j <= 5; ++j)
        t += campo("Riga " + Testo::number(j) + " | colonna 40 " + Testo(20, '.') + "|") + "\r\n";
    t += "\r\nRISPOSTE DISPONIBILI (-> evidenzia la corretta):\r\n";
    for (int j = 1; j <= 5; ++j)
        t += (j == 2 ? Testo("->") : Testo()) +
             campo("Risposta " + Testo::number(j) + Testo(60, 'x')) + "\r\n";
    return t + "\r\nTU HAI SCELTO: " + campo("Risposta 1") + "\r\n";
}

} // namespace

class TestServizi : public QObject
{
    Q_OBJECT

  private slots:
    void messaggio();
    void messaggio_a_colonne();
    void domanda_data();
    void domanda();
    void domanda_segreta();
    void eventi_durante_i_dialoghi();
    void orologio_e_generatore();
    void avvio_senza_interprete();
    void fine_del_programma();
};

void TestServizi::messaggio()
{
    DialoghiQt veri;
    Dialoghi& dialoghi = veri;
    QString visto_titolo, visto_testo;
    int pulsanti = -1;
    Risposta r([&](QWidget* d) {
        auto* m = qobject_cast<QMessageBox*>(d);
        QVERIFY(m);
        visto_titolo = m->windowTitle();
        visto_testo = m->text();
        pulsanti = int(m->buttons().size());
        m->button(QMessageBox::Ok)->click();
    });
    dialoghi.messaggio(titolo, "Clicca ORA su bottone [INVIO AL SERVER!]\r\nseconda riga");
    QCOMPARE(visto_titolo, da_cp1252(titolo));
    QCOMPARE(visto_testo, QStringLiteral("Clicca ORA su bottone [INVIO AL SERVER!]\nseconda riga"));
    QCOMPARE(pulsanti, 1);
}

void TestServizi::messaggio_a_colonne()
{
    DialoghiQt veri;
    Dialoghi& dialoghi = veri;
    const Testo testo = revisione();
    QVERIFY(testo.size() > 1000);
    bool controllato = false;
    Risposta r(
        [&](QWidget* d) {
            auto* m = qobject_cast<QMessageBox*>(d);
            QVERIFY(m);
            auto* e = m->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(e);
            // Monospaced: narrow and wide letters take the same room.
            QCOMPARE(QFontMetrics(e->font()).horizontalAdvance(QStringLiteral("iiiii")),
                     QFontMetrics(e->font()).horizontalAdvance(QStringLiteral("MMMMM")));
            QVERIFY(!e->wordWrap());
            // Every line is shown whole on one line, so the columns stay aligned.
            const QFontMetrics metrica(e->font());
            const QStringList righe = e->text().split(u'\n');
            QCOMPARE(righe.size(), 17);
            for (const QString& riga : righe)
                QVERIFY2(metrica.horizontalAdvance(riga) <= e->contentsRect().width(),
                         qPrintable(riga));
            QVERIFY(righe.size() * metrica.lineSpacing() <= e->contentsRect().height());
            QVERIFY(m->width() <= m->screen()->availableGeometry().width());
            controllato = true;
            m->button(QMessageBox::Ok)->click();
        },
        [] {
            // Sized once the box has handled its layout requests.
            QCoreApplication::processEvents();
            return true;
        });
    dialoghi.messaggio(titolo, testo, Dialoghi::Stile::Monospazio);
    QVERIFY(controllato);
}

void TestServizi::domanda_data()
{
    QTest::addColumn<QString>("battuto");
    QTest::addColumn<bool>("conferma");
    QTest::addColumn<Testo>("atteso");

    QTest::newRow("testo") << QStringLiteral("stop") << true << Testo("stop");
    QTest::newRow("blank intorno restano") << QStringLiteral("  a b  ") << true << Testo("  a b  ");
    QTest::newRow("accenti") << QString::fromUtf8("perché") << true << Testo("perch\xE9");
    QTest::newRow("vuoto confermato") << QString() << true << Testo();
    QTest::newRow("annullato") << QStringLiteral("abc") << false << Testo();
}

void TestServizi::domanda()
{
    QFETCH(QString, battuto);
    QFETCH(bool, conferma);
    QFETCH(Testo, atteso);

    DialoghiQt veri;
    Dialoghi& dialoghi = veri;
    QString visto_titolo, visto_prompt, all_inizio = QStringLiteral("?");
    Risposta r([&](QWidget* d) {
        auto* q = qobject_cast<QInputDialog*>(d);
        QVERIFY(q);
        visto_titolo = q->windowTitle();
        visto_prompt = q->labelText();
        auto* riga = q->findChild<QLineEdit*>();
        QVERIFY(riga);
        QCOMPARE(riga->echoMode(), QLineEdit::Normal);
        all_inizio = riga->text();
        riga->insert(battuto); // keyClicks knows ASCII only
        if (conferma)
            QTest::keyClick(riga, Qt::Key_Return);
        else
            q->reject();
    });
    const Testo esito = dialoghi.chiedi(titolo, "Confermi scelta ? ['s' per SI ]");
    QCOMPARE(esito, atteso);
    QCOMPARE(visto_titolo, da_cp1252(titolo));
    QCOMPARE(visto_prompt, QStringLiteral("Confermi scelta ? ['s' per SI ]"));
    QCOMPARE(all_inizio, QString());
}

void TestServizi::domanda_segreta()
{
    DialoghiQt veri;
    Dialoghi& dialoghi = veri;
    QLineEdit::EchoMode modo = QLineEdit::Normal;
    Risposta r([&](QWidget* d) {
        auto* riga = d->findChild<QLineEdit*>();
        QVERIFY(riga);
        modo = riga->echoMode();
        QTest::keyClicks(riga, QStringLiteral("Pass 1 "));
        QTest::keyClick(riga, Qt::Key_Return);
    });
    QCOMPARE(dialoghi.chiedi(titolo, "Digita la PASSWORD per iniziare TEST...",
                             Dialoghi::Stile::Segreto),
             Testo("Pass 1 "));
    QCOMPARE(modo, QLineEdit::Password);
}

void TestServizi::eventi_durante_i_dialoghi()
{
    // A timer keeps ticking behind an open input dialog, which keeps what was typed.
    DialoghiQt veri;
    Dialoghi& dialoghi = veri;
    int tic = 0;
    QTimer orologio;
    QObject::connect(&orologio, &QTimer::timeout, [&] { ++tic; });
    orologio.start(10);
    int tic_all_apertura = -1;
    Risposta scrivi([&](QWidget* d) {
        tic_all_apertura = tic;
        QTest::keyClicks(d->findChild<QLineEdit*>(), QStringLiteral("abc"));
    });
    QLineEdit* riga = nullptr;
    Risposta conferma([&](QWidget*) { QTest::keyClick(riga, Qt::Key_Return); },
                      [&] {
                          QWidget* d = QApplication::activeModalWidget();
                          riga = d ? d->findChild<QLineEdit*>() : nullptr;
                          return riga && riga->text() == QLatin1String("abc") &&
                                 tic_all_apertura >= 0 && tic >= tic_all_apertura + 3;
                      });
    QCOMPARE(dialoghi.chiedi(titolo, "Digita la PASSWORD per CORREZIONE test..."), Testo("abc"));
    QVERIFY(tic >= tic_all_apertura + 3);

    // And behind a message box.
    const int prima = tic;
    Risposta ok([](QWidget* d) { static_cast<QMessageBox*>(d)->button(QMessageBox::Ok)->click(); },
                [&] { return tic >= prima + 3; });
    dialoghi.messaggio(titolo, "x");
    QVERIFY(tic >= prima + 3);
}

void TestServizi::orologio_e_generatore()
{
    OrologioQt orologio;
    const QDateTime adesso = orologio.adesso();
    QCOMPARE(adesso.time().msec(), 0);
    QCOMPARE(adesso.timeSpec(), Qt::LocalTime);
    QVERIFY(qAbs(adesso.secsTo(QDateTime::currentDateTime())) <= 2);
    const qint64 m1 = orologio.monotono_ms();
    QVERIFY(orologio.monotono_ms() >= m1);

    CasualeQt a, b;
    a.semina(12345);
    b.semina(12345);
    for (int k = 0; k < 10000; ++k) {
        const float x = a.prossimo();
        QVERIFY(x >= 0.0f && x < 1.0f);
        QCOMPARE(b.prossimo(), x);
    }
}

void TestServizi::avvio_senza_interprete()
{
    // Shell characters in an argument reach the program as they are.
    QTemporaryDir cartella;
    QVERIFY(cartella.isValid());
    ProcessiQt processi;
#ifdef Q_OS_WIN
    // Windows passes one command line: what the program reads back must be the argument as it
    // was, with the characters of the command interpreter and an accented letter.
    const QString uscita = cartella.filePath(QStringLiteral("argomenti.txt"));
    const QString argomento = QString::fromUtf8("a&b %PATH% ^c \"q\" | < > citt\u00e0 \u20ac\\");
    QVERIFY(processi.avvia(QStringLiteral(PROGRAMMA_CHE_SCRIVE), {uscita, argomento}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(uscita) && QFileInfo(uscita).size() > 0, 20000);
    QFile letto(uscita);
    QVERIFY(letto.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(letto.readAll()), argomento + u'\n');

    // The shell opens an existing file with its program; a missing one is reported.
    QVERIFY(!processi.avvia(programma_apertura, {cartella.filePath(QStringLiteral("manca.pdf"))}));
#else
    const QString nome = cartella.filePath(QStringLiteral("a;b $(echo x) `c` *|&"));
    QVERIFY(processi.avvia(QStringLiteral("touch"), {nome}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(nome), 10000);
    QCOMPARE(QDir(cartella.path()).entryList(QDir::Files).size(), 1);
#endif

    QVERIFY(!processi.avvia(cartella.filePath(QStringLiteral("manca")), {}));
}

void TestServizi::fine_del_programma()
{
    // A small program that calls the real termination: what it wrote before is kept, nothing
    // after the call runs, and it ends with success.
    QProcess p;
    p.start(QStringLiteral(PROGRAMMA_CHE_TERMINA), {});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), QByteArray("prima"));
}

QTEST_MAIN(TestServizi)
#include "test_servizi.moc"
