// The window scrambles with the start values of the settings, not the defaults: the results
// message it hands to the delivery, and the media files it opens.

#include "link/consegna.h"
#include "scramble/cripto.h"
#include "support/finestra.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestCriptoQuizz : public QObject
{
    Q_OBJECT

  private slots:
    void esiti_con_la_chiave_del_testo();
    void documento_con_la_chiave_dei_file();
};

namespace {

Impostazioni chiavi()
{
    Impostazioni i;
    i.chiave_iniziale_testo = 3;
    i.chiave_iniziale_file = 5;
    return i;
}

// Runs the rest of a test in an empty working directory: the window writes media and rescue
// copies relative to it.
class InCartellaVuota
{
  public:
    InCartellaVuota() : prima_(QDir::currentPath())
    {
        entrata_ = cartella_.isValid() && QDir::setCurrent(cartella_.path());
    }
    ~InCartellaVuota() { QDir::setCurrent(prima_); }
    bool valida() const { return entrata_; }

  private:
    QTemporaryDir cartella_;
    QString prima_;
    bool entrata_ = false;
};

} // namespace

void TestCriptoQuizz::esiti_con_la_chiave_del_testo()
{
    InCartellaVuota cartella;
    QVERIFY(cartella.valida());
    Finestra s(chiavi());
    s.f.dialoghi.limite = 100;
    auto p = std::make_unique<Prova>();
    p->testata.pwd_correzione.store("Prof");
    // No question left: the correction gate, then the results go with the send button.
    s.f.dialoghi.risposte.append(QList<Testo>{"Prof", "Prof"});
    s.w.inizia_prova(*p);
    s.c<QPushButton>(QStringLiteral("Cmdinvio"))->click();

    const Consegna* consegna = s.w.findChild<Consegna*>(QStringLiteral("winProva"));
    QVERIFY(consegna);
    Testo chiaro = consegna->cifrato();
    QVERIFY(!chiaro.isEmpty());
    cripto_testo(chiaro, 3);
    // Written out: no delivery password was set, so its field of 12 is all NULs; no download
    // ran, so the message carries no address; 0 right of 0.
    QCOMPARE(chiaro, Testo(12, '\0') + "\r\nROSSI MARIO.\r\n 0   0\r\n\r\n");
}

void TestCriptoQuizz::documento_con_la_chiave_dei_file()
{
    InCartellaVuota cartella;
    QVERIFY(cartella.valida());
    QVERIFY(QDir().mkdir(QStringLiteral("media")));
    const QString percorso = QStringLiteral("media/_foto.jpg");
    {
        QFile f(percorso);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Testo(3, '\0'));
    }

    Finestra s(chiavi());
    auto p = std::make_unique<Prova>();
    p->numero_quiz = 1;
    metti_domanda(*p, 1, {"Con documento"}, {"a"}, 1, "foto.jpg", "altr");
    metti_posto(*p, 1, 1, {1}, 1);
    s.w.inizia_prova(*p);

    QCOMPARE(s.f.processi.avviati.size(), 1);
    QFile f(percorso);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), Testo("\x04\x03\x00", 3));
}

QTEST_MAIN(TestCriptoQuizz)
#include "test_cripto_quizz.moc"
