// One whole test, from the scrambled questionnaire as the download hands it over to the last
// review dialog, with the program's real dialogs answered the way a student would.

#include "core/cp1252.h"
#include "core/numeri.h"
#include "platform/servizi_qt.h"
#include "scramble/cripto.h"
#include "support/finti.h"
#include "window/quizz.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const Testo titolo = "Quadrivo 2.0 Beta 30 Set 2014";

Testo campo(const Testo& t)
{
    return t + Testo(80 - t.size(), ' ');
}

struct Visto
{
    bool domanda; // input dialog (true) or message dialog
    Testo titolo;
    Testo testo;
    bool monospazio = false;
    bool segreto = false; // typed characters are not echoed

    bool operator==(const Visto&) const = default;
};

QString descrivi(const Visto& v)
{
    return QStringLiteral("%1 [%2]").arg(v.domanda ? "domanda" : "messaggio", da_cp1252(v.testo));
}

// Answers the real modal dialogs from a polling timer: types the next scripted answer into an
// input dialog and presses Enter, presses OK on a message box, and records what each showed.
class Studente : public QObject
{
  public:
    explicit Studente(quizz& w) : w_(w)
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &Studente::guarda);
        timer_.start();
    }

    QQueue<Testo> risposte;
    QList<Visto> visti;
    bool finite_le_risposte = false;
    bool entrata_non_vuota = false; // an input dialog that did not start empty

  private:
    void guarda()
    {
        QWidget* attivo = QApplication::activeModalWidget();
        if (!attivo || !attivo->isVisible()) return;
        if (visti.size() > 200) {
            // A loop that asks for ever: end the program, which stops every loop.
            w_.termina();
            if (auto* d = qobject_cast<QDialog*>(attivo)) d->reject();
            return;
        }
        if (auto* d = qobject_cast<QInputDialog*>(attivo)) {
            auto* riga = d->findChild<QLineEdit*>();
            visti.append({true, a_cp1252(d->windowTitle()), a_cp1252(d->labelText()), false,
                          riga && riga->echoMode() != QLineEdit::Normal});
            if (!riga || !riga->text().isEmpty()) entrata_non_vuota = true;
            if (!riga || risposte.isEmpty()) {
                finite_le_risposte = true;
                d->reject();
                return;
            }
            QTest::keyClicks(riga, da_cp1252(risposte.dequeue()));
            QTest::keyClick(riga, Qt::Key_Return);
            return;
        }
        if (auto* m = qobject_cast<QMessageBox*>(attivo)) {
            Testo testo = a_cp1252(m->text());
            testo.replace("\n", "\r\n");
            const auto* etichetta = m->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            const bool fisso =
                etichetta && etichetta->font().family() ==
                                 QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
            visti.append({false, a_cp1252(m->windowTitle()), testo, fisso});
            m->button(QMessageBox::Ok)->click();
        }
    }

    quizz& w_;
    QTimer timer_;
};

Testo record(const Testo& testa, const QList<Testo>& righe, const QList<Testo>& risposte,
             const Testo& corretta)
{
    Testo r = testa + "\n";
    for (int j = 0; j < 5; ++j)
        r += (j < righe.size() ? righe[j] : Testo()) + "\n";
    r += "riga ignorata\n";
    for (int j = 0; j < 5; ++j)
        r += (j < risposte.size() ? risposte[j] : Testo()) + "\n";
    return r + corretta + "\n";
}

Testo revisione(int e, int n, const QList<Testo>& righe, const QList<Testo>& risposte, int corretta,
                const Testo& scelta)
{
    Testo t = "QUIZ ERRATO N." + QByteArray::number(e) + " SU " + QByteArray::number(n) +
              " SBAGLIATI \r\n";
    t += Testo(56, '_') + "\r\n";
    for (int j = 0; j < 5; ++j)
        t += campo(j < righe.size() ? righe[j] : Testo()) + "\r\n";
    t += "\r\nRISPOSTE DISPONIBILI (-> evidenzia la corretta):\r\n";
    for (int j = 0; j < 5; ++j)
        t += Testo(j + 1 == corretta ? "->" : "") +
             campo(j < risposte.size() ? risposte[j] : Testo()) + "\r\n";
    return t + "\r\nTU HAI SCELTO: " + campo(scelta) + "\r\n";
}

} // namespace

class TestProvaCompleta : public QObject
{
    Q_OBJECT

  private slots:
    void prova_dall_inizio_alla_fine();
};

void TestProvaCompleta::prova_dall_inizio_alla_fine()
{
    QTemporaryDir cartella;
    QVERIFY(cartella.isValid());
    const QString prima = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cartella.path()));
    const auto torna = qScopeGuard([&] { QDir::setCurrent(prima); });

    // The image of question 1, as the media packer leaves it.
    QVERIFY(QDir().mkdir(QStringLiteral("media")));
    QImage foto(64, 48, QImage::Format_RGB32);
    foto.fill(Qt::darkGreen);
    QVERIFY(foto.save(QStringLiteral("media/_foto.png"), "PNG"));
    cripto_file(QStringLiteral("media/_foto.png"), Impostazioni{}.chiave_iniziale_file);

    const QList<Testo> righe1{"Quanto fa 2+2?"};
    const QList<Testo> risposte1{"3", "4", "5"};
    const QList<Testo> righe2{"Quanto fa 7x8?", "", "Calcola a mente."};
    const QList<Testo> risposte2{"54", "56"};
    const QList<Testo> righe3{"Capitale d'Italia?", "Scegli una risposta."};
    const QList<Testo> risposte3{"Milano", "Roma", "Torino", "Napoli"};
    Testo questionario = "avvio\nconsegna\ncorreggi\n100\nriga scartata\n50\n";
    questionario += record("Domanda 1 (tempo=30) [I:foto.png]", righe1, risposte1, "2");
    questionario +=
        record("Domanda 2 [L:https://example.org/tabelline 7.html]", righe2, risposte2, "2");
    questionario += record("Domanda 3", righe3, risposte3, "2");

    ServiziFinti f;
    DialoghiQt dialoghi;
    Servizi servizi{dialoghi, f.orologio, f.casuale, f.processi, f.terminazione};
    quizz w(servizi, Impostazioni{});
    dialoghi.imposta_genitore(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.TxtNomealunno->setText(QStringLiteral("Ada")); // 262 warm-up values

    // The draw: question 3, then 1, then 2, each with its answers shuffled.
    for (int i = 0; i < 262; ++i)
        f.casuale.valori.enqueue(0.5f);
    f.casuale.valori.append({0.90f, 0.80f, 0.30f, 0.10f, 0.60f,          // q3: 4 2 1 3
                             0.95f, 0.05f, 0.90f, 0.10f, 0.20f, 0.50f,   // q1: 3 1 2
                             0.00f, 0.99f, 0.40f, 0.70f, 0.60f, 0.20f}); // q2: 2 1

    Studente studente(w);
    studente.risposte.append(QList<Testo>{"Avvio", "avvio"});

    // What the download does once its receive window is over.
    w.azzera_scelte();
    Testo scrambled = questionario;
    cripto_testo(scrambled, Impostazioni{}.chiave_iniziale_testo);
    QVERIFY(scrambled != questionario);
    w.dati_ricevuti = scrambled;
    w.byte_totali = qint32(scrambled.size());
    w.arrivati = true;
    w.Txtnumquiz->show();
    w.imposta_tempo(3600);
    w.mostra_tempo();
    w.cripto(w.dati_ricevuti);
    QCOMPARE(w.dati_ricevuti, questionario);
    w.carica_testata();
    QVERIFY(w.byte_totali > valore_numerico(w.testata.dimensione.get()));
    w.servizi().dialoghi.messaggio(w.titolo, "TEST ricevuto dal server correttamente...");
    const Testo avvio = togli_blank_finali(w.testata.pwd_partenza.get());
    int tentativi = 0;
    while (w.servizi().dialoghi.chiedi(w.titolo, "Digita la PASSWORD per iniziare TEST...") !=
           avvio)
        QVERIFY(++tentativi < 5);
    QCOMPARE(tentativi, 1);
    w.carica_quiz();
    QCOMPARE(w.numero_quiz, 3);
    QCOMPARE(w.durata, 1800);
    w.mischiatutto(w.numero_quiz);
    QVERIFY(f.casuale.valori.isEmpty());
    w.Cmdconferma->setEnabled(true);
    w.prossima_domanda();

    // Position 1, question 3: answered right at B, after one refused confirmation.
    QCOMPARE(quizz::testo_di(w.Txtnumquiz), Testo(" 1 SU  3"));
    QCOMPARE(quizz::testo_di(w.Txtrisposta), "A)" + campo("Napoli") + "\r\nB)" + campo("Roma") +
                                                 "\r\nC)" + campo("Milano") + "\r\nD)" +
                                                 campo("Torino") + "\r\n");
    QVERIFY(w.Pictimg->isHidden());
    QTest::mouseClick(w.OptR2, Qt::LeftButton);
    QVERIFY(w.OptR2->isChecked());
    studente.risposte.append(QList<Testo>{"no"});
    QTest::mouseClick(w.Cmdconferma, Qt::LeftButton);
    QCOMPARE(w.corrente, 2);
    studente.risposte.append(QList<Testo>{"s"});
    QTest::mouseClick(w.Cmdconferma, Qt::LeftButton);

    // Position 2, question 1 with its image: answered wrong at A.
    QCOMPARE(w.corrente, 3);
    QCOMPARE(quizz::testo_di(w.Txtnumquiz), Testo(" 2 SU  3"));
    QCOMPARE(quizz::testo_di(w.Txttesto), campo("Quanto fa 2+2?") + "\r\n" + campo("") + "\r\n" +
                                              campo("") + "\r\n" + campo("") + "\r\n" + campo("") +
                                              "\r\n");
    QCOMPARE(quizz::testo_di(w.Txtrisposta),
             "A)" + campo("5") + "\r\nB)" + campo("3") + "\r\nC)" + campo("4") + "\r\n");
    QVERIFY(w.Pictimg->isVisible());
    QVERIFY(w.LBLimmagine->isVisible());
    QCOMPARE(w.Pictimg->size(), QSize(64, 48));
    QVERIFY(!QFile::exists(QStringLiteral("media/_foto.png")));
    QVERIFY(w.OptR3->isEnabled());
    QVERIFY(!w.OptR4->isEnabled());
    studente.risposte.append(QList<Testo>{"S"});
    QTest::mouseClick(w.Cmdconferma, Qt::LeftButton);

    // Position 3, question 2 with its link: answered wrong at B; the test ends behind it.
    QVERIFY(w.Pictimg->isHidden());
    QCOMPARE(f.processi.avviati.size(), 1);
    QCOMPARE(f.processi.avviati[0].programma, programma_apertura);
    QCOMPARE(f.processi.avviati[0].argomenti,
             QStringList{QStringLiteral("https://example.org/tabelline 7.html")});
    QCOMPARE(quizz::testo_di(w.Txtrisposta), "A)" + campo("56") + "\r\nB)" + campo("54") + "\r\n");
    QTest::mouseClick(w.OptR2, Qt::LeftButton);
    studente.risposte.append(QList<Testo>{"s", "Correggi", "correggi"});
    QTest::mouseClick(w.Cmdconferma, Qt::LeftButton);

    QCOMPARE(w.esatte, 1);
    QCOMPARE(w.nerrati, 2);
    QCOMPARE(w.errati(1), (QuizErrato{1, 3}));
    QCOMPARE(w.errati(2), (QuizErrato{2, 1}));
    QCOMPARE(quizz::testo_di(w.txtPunteggio), Testo(" 1   3"));
    QCOMPARE(w.corrente, 4);
    QVERIFY(!w.Cmdconferma->isEnabled());
    QVERIFY(w.Cmdinvio->isEnabled());
    QCOMPARE(quizz::testo_di(w.Txttesto), Testo(" TEST TERMINATO !!!"));
    QCOMPARE(f.terminazione.volte, 0);

    // The review, twice: a wrong final entry repeats it, the correction password ends it.
    studente.risposte.append(QList<Testo>{"ancora", "correggi"});
    w.visualizza_errtot();
    QVERIFY(w.terminato);
    QCOMPARE(f.terminazione.volte, 1);
    QVERIFY(!studente.finite_le_risposte);
    QVERIFY(!studente.entrata_non_vuota);

    const Testo conferma = "Confermi scelta ? ['s' per SI ]";
    const Testo gate = "Digita la PASSWORD per CORREZIONE test...";
    QList<Visto> attesi{
        {false, titolo, "TEST ricevuto dal server correttamente..."},
        {true, titolo, "Digita la PASSWORD per iniziare TEST..."},
        {true, titolo, "Digita la PASSWORD per iniziare TEST..."},
        {true, titolo, conferma},
        {true, titolo, conferma},
        {true, titolo, conferma},
        {true, titolo, conferma},
        {true, titolo, gate, false, true},
        {true, titolo, gate, false, true},
        {false, titolo, "Clicca ORA su bottone [INVIO AL SERVER!]"},
    };
    const QList<Visto> passaggio{
        {false, titolo, "Punteggio conseguito:  33.3333333333333 /Centesimi... "},
        {false, titolo, revisione(1, 2, righe1, risposte1, 2, "5"), true},
        {false, titolo, revisione(2, 2, righe2, risposte2, 2, "54"), true},
        {false, titolo,
         "Programma terminato, punteggio conseguito:  33.3333333333333 /Centesimi... "},
        {true, titolo, "[INVIO] per rivedere correzione, [password=stop]", false, true},
    };
    attesi += passaggio;
    attesi += passaggio;
    QCOMPARE(studente.visti.size(), attesi.size());
    for (int i = 0; i < attesi.size(); ++i)
        QVERIFY2(studente.visti[i] == attesi[i],
                 qPrintable(QStringLiteral("dialog %1: %2\nexpected %3")
                                .arg(i)
                                .arg(descrivi(studente.visti[i]), descrivi(attesi[i]))));
    QCOMPARE(passaggio[1].testo.size(), 1064);
}

QTEST_MAIN(TestProvaCompleta)
#include "test_prova_completa.moc"
