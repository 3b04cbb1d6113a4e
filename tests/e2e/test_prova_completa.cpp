// One whole test, from the questionnaire a loopback server sends to the last review dialog, with
// the program's real dialogs answered the way a student would.

#include "core/cp1252.h"
#include "core/numeri.h"
#include "link/scaricamento.h"
#include "platform/servizi_qt.h"
#include "scramble/cripto.h"
#include "support/finestra.h"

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
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// One dialog as the student saw it. The defaulted comparison takes in all the fields, so a changed
// title, font or echo mode fails the test as a changed text does.
struct Visto
{
    bool domanda; // input dialog (true) or message dialog
    Testo titolo;
    Testo testo;
    bool monospazio = false;
    bool segreto = false; // typed characters are not echoed

    bool operator==(const Visto&) const = default;
};

// Used for the failure message alone. It leaves out the title and the two flags, so two equal
// texts in the message mean that one of those differs.
QString descrivi(const Visto& v)
{
    return QStringLiteral("%1 [%2]").arg(v.domanda ? "domanda" : "messaggio", da_cp1252(v.testo));
}

// Answers the real modal dialogs from a polling timer: types the next scripted answer into an
// input dialog and presses Enter, presses OK on a message box, and records what each showed.
class Studente : public QObject
{
  public:
    // A modal dialog blocks the call that opened it but runs its own event loop, where this timer
    // still ticks. That lets answers be given while the test itself is waiting inside a click.
    explicit Studente(quizz& w) : w_(w)
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &Studente::guarda);
        timer_.start();
    }

    // Answers are used in order, one for each input dialog. The test must queue them before the
    // action that opens the dialogs.
    QQueue<Testo> risposte;
    QList<Visto> visti;
    bool finite_le_risposte = false;
    bool entrata_non_vuota = false; // an input dialog that did not start empty

  private:
    void guarda()
    {
        // Most ticks find no dialog, or one that is not on screen yet, and leave it for a later
        // tick.
        QWidget* attivo = QApplication::activeModalWidget();
        if (!attivo || !attivo->isVisible()) return;
        // The full script opens 20 dialogs, so 200 is reached only when something keeps asking.
        if (visti.size() > 200) {
            // A loop that asks for ever: end the program, which stops every loop.
            w_.termina();
            if (auto* d = qobject_cast<QDialog*>(attivo)) d->reject();
            return;
        }
        if (auto* d = qobject_cast<QInputDialog*>(attivo)) {
            auto* riga = d->findChild<QLineEdit*>();
            // The dialog is recorded before anything is typed, because Enter closes it.
            visti.append({true, a_cp1252(d->windowTitle()), a_cp1252(d->labelText()), false,
                          riga && riga->echoMode() != QLineEdit::Normal});
            if (!riga || !riga->text().isEmpty()) entrata_non_vuota = true;
            // With no answer left the dialog is refused, so the test goes on and fails on the flag
            // instead of hanging.
            if (!riga || risposte.isEmpty()) {
                finite_le_risposte = true;
                d->reject();
                return;
            }
            // Real key events go through the line edit, as they would from a keyboard.
            QTest::keyClicks(riga, da_cp1252(risposte.dequeue()));
            QTest::keyClick(riga, Qt::Key_Return);
            return;
        }
        if (auto* m = qobject_cast<QMessageBox*>(attivo)) {
            Testo testo = a_cp1252(m->text());
            // The box holds plain LF, while the expected texts are written with CR LF.
            testo.replace("\n", "\r\n");
            // This is the object name Qt itself gives to the label with the text of a message box.
            // If it is not found, the dialog is recorded as not monospaced.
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

// Builds one question as it stands in the questionnaire, always 13 lines: head, five lines of
// text, one ignored line, five answers and the number of the right one.
Testo record(const Testo& testa, const QList<Testo>& righe, const QList<Testo>& risposte,
             const Testo& corretta)
{
    Testo r = testa + "\n";
    // Missing lines are written empty, since the fields are told apart by their position alone.
    for (int j = 0; j < 5; ++j)
        r += (j < righe.size() ? righe[j] : Testo()) + "\n";
    r += "riga ignorata\n";
    for (int j = 0; j < 5; ++j)
        r += (j < risposte.size() ? risposte[j] : Testo()) + "\n";
    return r + corretta + "\n";
}

// Builds the text a review dialog must show for wrong answer e of n. Texts and answers come in the
// order of the questionnaire, not in the shuffled order the student saw.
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

// Follows one student in order: load, start password, three questions, correction password, two
// review passes. Each step relies on the state left by the one before, so the answers queued and
// the clock moves cannot be reordered.
void TestProvaCompleta::prova_dall_inizio_alla_fine()
{
    QTemporaryDir cartella;
    QVERIFY(cartella.isValid());
    const QString prima = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cartella.path()));
    // A failed check returns from the function, and this still puts the working directory back.
    // Being declared after the temporary directory it runs first, so the directory is no longer
    // the current one when it is removed.
    const auto torna = qScopeGuard([&] { QDir::setCurrent(prima); });

    // The image of question 1, as the media packer leaves it.
    QVERIFY(QDir().mkdir(QStringLiteral("media")));
    QImage foto(64, 48, QImage::Format_RGB32);
    foto.fill(Qt::darkGreen);
    QVERIFY(foto.save(QStringLiteral("media/_foto.png"), "PNG"));
    // The file is scrambled in place with the key from the default settings, the same settings the
    // window is given below.
    cripto_file(QStringLiteral("media/_foto.png"), Impostazioni{}.chiave_iniziale_file);

    const QList<Testo> righe1{"Quanto fa 2+2?"};
    const QList<Testo> risposte1{"3", "4", "5"};
    const QList<Testo> righe2{"Quanto fa 7x8?", "", "Calcola a mente."};
    const QList<Testo> risposte2{"54", "56"};
    const QList<Testo> righe3{"Capitale d'Italia?", "Scegli una risposta."};
    const QList<Testo> risposte3{"Milano", "Roma", "Torino", "Napoli"};
    // The head lines come first. "avvio" and "correggi" are the passwords the student types later
    // on.
    Testo questionario = "avvio\nconsegna\ncorreggi\n100\nriga scartata\n50\n";
    questionario += record("Domanda 1 (tempo=30) [I:foto.png]", righe1, risposte1, "2");
    questionario +=
        record("Domanda 2 [L:https://example.org/tabelline 7.html]", righe2, risposte2, "2");
    questionario += record("Domanda 3", righe3, risposte3, "2");

    ServiziFinti f;
    DialoghiQt dialoghi;
    // The dialogs are real; clock, random numbers, processes and termination are fakes that the
    // test drives or inspects.
    Servizi servizi{dialoghi, f.orologio, f.casuale, f.processi, f.terminazione};
    quizz w(servizi, Impostazioni{});
    // The window needs the services when it is built, so the dialogs can be given their parent
    // only afterwards.
    dialoghi.imposta_genitore(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* nome = controllo<QLineEdit>(w, "TxtNomealunno");
    // The codes of A, d and a are 65, 100 and 97, which add up to 262. Another name needs another
    // count in the loop below.
    nome->setText(QStringLiteral("Ada")); // 262 warm-up values

    // The draw: question 3, then 1, then 2, each with its answers shuffled.
    for (int i = 0; i < 262; ++i)
        f.casuale.valori.enqueue(0.5f);
    // A value v picks number int(v * n) + 1 out of n, and one already taken is drawn again. For
    // question 3, 0.90 * 3 gives 3; then 0.80, 0.30, 0.10 and 0.60 times 4 give 4 2 1 3. Next,
    // 0.95 gives 3 again and is dropped, and 0.05 gives question 1.
    f.casuale.valori.append({0.90f, 0.80f, 0.30f, 0.10f, 0.60f,          // q3: 4 2 1 3
                             0.95f, 0.05f, 0.90f, 0.10f, 0.20f, 0.50f,   // q1: 3 1 2
                             0.00f, 0.99f, 0.40f, 0.70f, 0.60f, 0.20f}); // q2: 2 1

    Studente studente(w);
    // The first answer has the wrong case and must be refused, so the password dialog appears
    // twice.
    studente.risposte.append(QList<Testo>{"Avvio", "avvio"});

    // The teacher's server: it takes the client code, sends the scrambled questionnaire and
    // hangs up.
    Testo scrambled = questionario;
    cripto_testo(scrambled, Impostazioni{}.chiave_iniziale_testo);
    // Were the two texts equal, the later check that the data arrive unscrambled would prove
    // nothing.
    QVERIFY(scrambled != questionario);
    QTcpServer server;
    // Port 0 lets the system choose a free port; the real number goes into the server box below.
    QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [s, &scrambled, codice = Testo()]() mutable {
            // TCP may deliver the code in pieces, so they are gathered in the lambda's own copy
            // until all 10 characters are there.
            codice += s->readAll();
            if (codice.size() != 10) return;
            s->write(scrambled);
            s->disconnectFromHost();
        });
    });

    // The student clicks through to the load button; the bytes come during the receive window,
    // whose seven seconds then pass.
    auto* scaricamento = controllo<Scaricamento>(w, "Winprova2");
    // The spy is attached before the click that starts the download, so it cannot miss the signal.
    QSignalSpy arrivato(scaricamento, &Scaricamento::arrivato);
    QTest::mouseClick(nome, Qt::LeftButton);
    auto* server_box = controllo<QLineEdit>(w, "TxtNomeserver");
    QTest::mouseClick(server_box, Qt::LeftButton);
    server_box->setText(QStringLiteral("127.0.0.1[%1]").arg(server.serverPort()));
    controllo<QPushButton>(w, "Cmdsock")->click();
    // Scrambling keeps the length, so the size tells when everything is in. Only then may the
    // clock move: advancing it earlier could close the window on a partial text.
    QTRY_COMPARE_WITH_TIMEOUT(scaricamento->dati().size(), scrambled.size(), 10000);
    f.orologio.avanza(7);
    auto* pulsante_conferma = controllo<QPushButton>(w, "Cmdconferma");
    // This wait also runs the timer that answers the start dialogs, so the button becomes active
    // only after the right password.
    QTRY_VERIFY_WITH_TIMEOUT(pulsante_conferma->isEnabled(), 10000);
    QCOMPARE(arrivato.count(), 1);
    QCOMPARE(scaricamento->dati(), questionario);
    // The size declared in the head is smaller than what was sent, yet the whole text was kept.
    QVERIFY(scaricamento->dati().size() >
            valore_numerico(scaricamento->testata().dimensione.get()));
    QCOMPARE(w.prova().numero_quiz, 3);
    // 30 minutes from the time marker of the first question, in seconds.
    QCOMPARE(w.prova().durata, 1800);
    // An empty queue shows that the program drew exactly the numbers scripted above, no fewer.
    QVERIFY(f.casuale.valori.isEmpty());
    // The first head line's limit restarts the clock at reading, and the panel shows it.
    auto* pannello = controllo(w, "Lbl_tempo");
    QVERIFY(pannello->isVisible());
    w.mostra_tempo();
    const Testo ora = Cronometro::ora_del_giorno(f.orologio.ora);
    // The fake clock has not moved since the start, so now and start are the same time and the
    // forced end is 1800 seconds later.
    QCOMPARE(testo_di(w, "Lbl_tempo"), "Tempo max  30 minuti \r\nOra " + ora + "\r\nInizio test:" +
                                           ora + "\r\nFine forzata:" +
                                           Cronometro::ora_del_giorno(f.orologio.ora.addSecs(1800)));

    auto* opzione2 = opzione(w, 2);
    auto* pictimg = controllo(w, "Pictimg");
    // Position 1, question 3: answered right at B, after one refused confirmation.
    QCOMPARE(testo_di(w, "Txtnumquiz"), Testo(" 1 SU  3"));
    // The draw 4 2 1 3 puts Napoli, Roma, Milano and Torino at A to D. The right answer, number 2,
    // is therefore at B.
    QCOMPARE(testo_di(w, "Txtrisposta"), "A)" + campo("Napoli") + "\r\nB)" + campo("Roma") +
                                             "\r\nC)" + campo("Milano") + "\r\nD)" +
                                             campo("Torino") + "\r\n");
    QVERIFY(pictimg->isHidden());
    QTest::mouseClick(opzione2, Qt::LeftButton);
    QVERIFY(opzione2->isChecked());
    studente.risposte.append(QList<Testo>{"no"});
    QTest::mouseClick(pulsante_conferma, Qt::LeftButton);
    // The counter is one ahead of the position shown: 2 while the first question is on screen.
    // After "no" it has not moved.
    QCOMPARE(w.prova().corrente, 2);
    studente.risposte.append(QList<Testo>{"s"});
    QTest::mouseClick(pulsante_conferma, Qt::LeftButton);

    // Position 2, question 1 with its image: answered wrong at A.
    QCOMPARE(w.prova().corrente, 3);
    QCOMPARE(testo_di(w, "Txtnumquiz"), Testo(" 2 SU  3"));
    QCOMPARE(testo_di(w, "Txttesto"), campo("Quanto fa 2+2?") + "\r\n" + campo("") + "\r\n" +
                                          campo("") + "\r\n" + campo("") + "\r\n" + campo("") +
                                          "\r\n");
    QCOMPARE(testo_di(w, "Txtrisposta"),
             "A)" + campo("5") + "\r\nB)" + campo("3") + "\r\nC)" + campo("4") + "\r\n");
    QVERIFY(pictimg->isVisible());
    QVERIFY(controllo(w, "LBLimmagine")->isVisible());
    QCOMPARE(pictimg->size(), QSize(64, 48));
    // The scrambled image is gone from the disk once it has been shown.
    QVERIFY(!QFile::exists(QStringLiteral("media/_foto.png")));
    // Question 1 has three answers, so the third option is active and the fourth is not.
    QVERIFY(opzione(w, 3)->isEnabled());
    QVERIFY(!opzione(w, 4)->isEnabled());
    // No option is clicked here. The answer counted is A, so the B chosen for the previous
    // question does not carry over. The capital S confirms as well.
    studente.risposte.append(QList<Testo>{"S"});
    QTest::mouseClick(pulsante_conferma, Qt::LeftButton);

    // Position 3, question 2 with its link: answered wrong at B; the test ends behind it.
    QVERIFY(pictimg->isHidden());
    QCOMPARE(f.processi.avviati.size(), 1);
    QCOMPARE(f.processi.avviati[0].programma, programma_apertura);
    // The blank in the link must not split it: it travels as one argument.
    QCOMPARE(f.processi.avviati[0].argomenti,
             QStringList{QStringLiteral("https://example.org/tabelline 7.html")});
    QCOMPARE(testo_di(w, "Txtrisposta"), "A)" + campo("56") + "\r\nB)" + campo("54") + "\r\n");
    QTest::mouseClick(opzione2, Qt::LeftButton);
    // All three answers are queued before the click, because the confirmation and both password
    // dialogs open inside it. "Correggi" has the wrong case and is refused.
    studente.risposte.append(QList<Testo>{"s", "Correggi", "correggi"});
    QTest::mouseClick(pulsante_conferma, Qt::LeftButton);

    QCOMPARE(w.prova().esatte, 1);
    QCOMPARE(w.prova().nerrati, 2);
    // The pairs hold question and answer as numbered in the questionnaire: A of question 1 was its
    // answer 3, and B of question 2 its answer 1.
    QCOMPARE(w.prova().errati(1), (QuizErrato{1, 3}));
    QCOMPARE(w.prova().errati(2), (QuizErrato{2, 1}));
    QCOMPARE(testo_di(w, "txtPunteggio"), Testo(" 1   3"));
    QCOMPARE(w.prova().corrente, 4);
    QVERIFY(!pulsante_conferma->isEnabled());
    QVERIFY(controllo(w, "Cmdinvio")->isEnabled());
    QCOMPARE(testo_di(w, "Txttesto"), Testo(" TEST TERMINATO !!!"));
    QCOMPARE(f.terminazione.volte, 0);

    // The review, twice: a wrong final entry repeats it, the correction password ends it.
    studente.risposte.append(QList<Testo>{"ancora", "correggi"});
    // This returns only when the student gives the correction password, so both passes of the
    // review happen inside the call.
    w.visualizza_errtot();
    QVERIFY(w.close()); // the window closes only once the program ends
    QCOMPARE(f.terminazione.volte, 1);
    // These flags are set inside the timer, where a failed check could not stop the test, so they
    // are looked at here.
    QVERIFY(!studente.finite_le_risposte);
    QVERIFY(!studente.entrata_non_vuota);

    const Testo conferma = "Confermi scelta ? ['s' per SI ]";
    const Testo gate = "Digita la PASSWORD per CORREZIONE test...";
    // The four confirmations are the "no", "s", "S" and "s" given above, and each password is
    // asked for twice because the first try is wrong.
    QList<Visto> attesi{
        {false, titolo, "TEST ricevuto dal server correttamente..."},
        {true, titolo, "Digita la PASSWORD per iniziare TEST...", false, true},
        {true, titolo, "Digita la PASSWORD per iniziare TEST...", false, true},
        {true, titolo, conferma},
        {true, titolo, conferma},
        {true, titolo, conferma},
        {true, titolo, conferma},
        {true, titolo, gate, false, true},
        {true, titolo, gate, false, true},
        {false, titolo, "Clicca ORA su bottone [INVIO AL SERVER!]"},
    };
    // One right out of three gives 33.3333333333333, and the second blank before it is the one
    // numero_in_testo puts in place of a sign.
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
    // The sizes are compared first, because the loop indexes both lists.
    QCOMPARE(studente.visti.size(), attesi.size());
    for (int i = 0; i < attesi.size(); ++i)
        QVERIFY2(studente.visti[i] == attesi[i],
                 qPrintable(QStringLiteral("dialog %1: %2\nexpected %3")
                                .arg(i)
                                .arg(descrivi(studente.visti[i]), descrivi(attesi[i]))));
    // The eleven fields of 80 characters make 880, and the headings, underscores, arrow and line
    // ends add 184.
    QCOMPARE(passaggio[1].testo.size(), 1064);
}

// The widgets and dialogs need a QApplication, which this macro creates, unlike the APPLESS and
// GUILESS forms.
QTEST_MAIN(TestProvaCompleta)
#include "test_prova_completa.moc"
