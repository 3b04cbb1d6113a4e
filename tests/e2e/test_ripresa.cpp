// A test interrupted by a killed client and resumed from its journal: the first client runs as a
// process of its own and is killed mid-test; the second finds the journal, asks the teacher's
// password through the real dialog, and finishes. The loopback server sees the results.

#include "../link/banco.h"

#include "core/cp1252.h"
#include "link/consegna.h"
#include "link/diario_file.h"
#include "model/diario.h"
#include "scramble/cripto.h"
#include "support/finestra.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

QStringList opzioni_piattaforma;

// Every question answered wrong, with the answer after the right one.
int risposta_sbagliata(int domanda)
{
    return risposta_giusta(domanda) % 3 + 1;
}

// The first client: loads from the server at `porta`, answers `risposte` questions (a minute of
// its clock each) and, with `invia`, sends the result. It prints the draw and "pronto", then
// keeps running until it is killed.
int primo_client(const QStringList& argomenti)
{
    const quint16 porta = quint16(argomenti.value(2).toUInt());
    const int risposte = argomenti.value(3).toInt();
    const bool invia = argomenti.value(4) == QStringLiteral("invia");
    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz w(finti.servizi(), Impostazioni{});
    w.apri_diario(nome_file_diario);
    controllo<QLineEdit>(w, "TxtNomealunno")->setText(QStringLiteral("VERDI ANNA"));
    FineFinestra fine(finti.orologio, 7000, [&] { return byte_scaricati(w) > 0; });
    if (!carica_da(w, QStringLiteral("127.0.0.1[%1]").arg(porta))) return 2;

    QByteArray estratti = "estratti";
    for (int k = 1; k <= w.prova().numero_quiz; ++k)
        estratti += ' ' + QByteArray::number(w.prova().estratti(k).numero);
    std::printf("%s\n", estratti.constData());
    for (int p = 1; p <= risposte; ++p) {
        const int d = domanda_a_schermo(w);
        const int k = posizione_della_risposta(w, d, risposta_sbagliata(d));
        if (k == 0) return 3;
        opzione(w, k)->setChecked(true);
        finti.orologio.avanza(60);
        finti.dialoghi.risposte.enqueue("s");
        if (p == w.prova().numero_quiz) finti.dialoghi.risposte.enqueue("corr");
        controllo<QPushButton>(w, "Cmdconferma")->click();
    }
    std::printf("pronto\n");
    std::fflush(stdout);
    if (invia) {
        // The review waits at its first dialog until the process is killed.
        finti.dialoghi.durante = [](const DialogoVisto&) {
            attendi_che([] { return false; }, 60000);
        };
        controllo<QPushButton>(w, "Cmdinvio")->click();
    }
    return QApplication::exec();
}

// The window with the program's real dialogs, shown; the other services are doubles.
struct ClientVero
{
    ClientVero() : w(Servizi{dialoghi, f.orologio, f.casuale, f.processi, f.terminazione}, {})
    {
        dialoghi.imposta_genitore(&w);
        w.show();
    }
    ServiziFinti f;
    DialoghiQt dialoghi;
    quizz w;
};

} // namespace

class TestRipresa : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void uccisa_e_ripresa_data();
    void uccisa_e_ripresa();
    void ripresa_negata_data();
    void ripresa_negata();
    void diario_non_scritto_data();
    void diario_non_scritto();

  private:
    std::optional<QTemporaryDir> cartella_;
};

void TestRipresa::init()
{
    cartella_.emplace();
    QVERIFY(cartella_->isValid());
    QVERIFY(QDir::setCurrent(cartella_->path()));
}

void TestRipresa::uccisa_e_ripresa_data()
{
    QTest::addColumn<int>("risposte_prima");
    QTest::addColumn<bool>("inviato_prima");

    QTest::newRow("uccisa alla terza domanda") << 2 << false;
    QTest::newRow("uccisa dopo l'invio, prima della conferma") << 3 << true;
}

void TestRipresa::uccisa_e_ripresa()
{
    QFETCH(int, risposte_prima);
    QFETCH(bool, inviato_prima);

    QuestionarioProva q; // start "via", delivery "cons", correction "corr", 3 questions
    const Testo questionario = testo_questionario(q);
    ServerProva server;
    QVERIFY(server.ascolta());
    QList<Testo> consegne; // the results that came, unscrambled
    bool conferma = !inviato_prima;
    // A results message is whole once it has its three wrong-answer lines.
    const auto intero = [](const Testo& cifrato) {
        return xor_a_scalare(cifrato, 173).count("\r\n") == 7;
    };
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0) {
            if (tutto.size() == 10) invia_subito(s, xor_a_scalare(questionario, 173));
            return;
        }
        if (!intero(tutto)) return;
        consegne.append(xor_a_scalare(tutto, 173));
        // The first delivery of the killed client is never acknowledged.
        if (conferma) invia_subito(s, xor_a_scalare("OK", 173));
        conferma = true;
    };

    QProcess primo;
    primo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    primo.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--primo-client"), QString::number(server.porta()),
                            QString::number(risposte_prima),
                            inviato_prima ? QStringLiteral("invia") : QStringLiteral("-")} +
                    opzioni_piattaforma);
    Testo uscita;
    const auto pronto = [&] {
        // Windows writes a line end as CR LF.
        uscita += primo.readAllStandardOutput().replace('\r', "");
        return uscita.contains("pronto\n") && (!inviato_prima || consegne.size() == 1);
    };
    QVERIFY2(attendi_che(pronto, 60000), uscita.constData());
    primo.kill();
    QVERIFY(primo.waitForFinished(10000));
    QVERIFY(QFile::exists(nome_file_diario));
    QList<qint16> estratti;
    for (const Testo& n : uscita.split('\n').value(0).split(' ').mid(1))
        estratti.append(qint16(n.toInt()));
    QCOMPARE(estratti.size(), 3);

    // The second client, on another clock: the teacher mistypes, then types the password.
    ClientVero secondo;
    ServiziFinti& f = secondo.f;
    quizz& w = secondo.w;
    f.orologio.ora = QDateTime(QDate(2026, 3, 2), QTime(11, 0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Risponditore risponditore;
    QStringList da_digitare{QStringLiteral("Corr"), QStringLiteral("corr")};
    risponditore.regola = [&](const Risponditore::Visto& v) -> std::optional<QString> {
        if (v.testo.startsWith(QStringLiteral("Prova interrotta"))) return da_digitare.takeFirst();
        if (v.testo.startsWith(QStringLiteral("Confermi"))) return QStringLiteral("s");
        if (v.testo.startsWith(QStringLiteral("Digita la PASSWORD per CORREZIONE")))
            return QStringLiteral("corr");
        if (v.testo.startsWith(QStringLiteral("[INVIO]"))) {
            // The review ends once the server has acknowledged.
            if (QFile::exists(nome_file_diario)) return std::nullopt;
            return QStringLiteral("corr");
        }
        return QString();
    };
    w.apri_diario(nome_file_diario);
    QVERIFY(w.ripresa());
    QCOMPARE(f.casuale.consumati, 0); // no new draw
    // The question reached: the third, whether or not it was answered.
    const QString attesa =
        QStringLiteral("Prova interrotta di VERDI ANNA, domanda 3 SU  3.\nDigita la PASSWORD per "
                       "CORREZIONE per riprenderla...");
    const auto prompt = std::count_if(risponditore.visti.begin(), risponditore.visti.end(),
                                      [](const Risponditore::Visto& v) {
                                          return v.testo.contains(QStringLiteral("interrotta"));
                                      });
    QCOMPARE(prompt, 2);
    for (const auto& v : risponditore.visti.mid(0, 2)) {
        QCOMPARE(v.testo, attesa);
        QCOMPARE(v.titolo, da_cp1252(titolo));
        QVERIFY(v.domanda);
    }
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(w.prova().estratti(k).numero, estratti[k - 1]);
    QCOMPARE(testo_di(w, "TxtNomealunno"), Testo("VERDI ANNA"));
    QVERIFY(!controllo(w, "TxtNomealunno")->isEnabled());
    QVERIFY(!controllo(w, "Cmdsock")->isEnabled());

    // The clock goes on from the minutes used: the panel's start moves back by them.
    const int usati = risposte_prima * 60;
    const Testo pannello = testo_di(w, "Lbl_tempo");
    QVERIFY2(pannello.contains("Inizio test:" +
                               Cronometro::ora_del_giorno(f.orologio.ora.addSecs(-usati))),
             pannello.constData());
    QVERIFY2(pannello.contains("Fine forzata:" +
                               Cronometro::ora_del_giorno(f.orologio.ora.addSecs(3600 - usati))),
             pannello.constData());

    if (risposte_prima == 2) {
        // The next unanswered question is on screen, with its counter; it is answered here.
        QCOMPARE(testo_di(w, "Txtnumquiz"), Testo(" 3 SU  3"));
        QCOMPARE(domanda_a_schermo(w), int(estratti[2]));
        QCOMPARE(w.prova().nerrati, 2);
        const int d = estratti[2];
        QTest::mouseClick(opzione(w, posizione_della_risposta(w, d, risposta_sbagliata(d))),
                          Qt::LeftButton);
        QTest::mouseClick(controllo(w, "Cmdconferma"), Qt::LeftButton);
    }
    QCOMPARE(w.prova().nerrati, 3);
    auto* invio = controllo<QPushButton>(w, "Cmdinvio");
    QTRY_VERIFY(invio->isEnabled());
    invio->click();
    QCOMPARE(f.terminazione.volte, 1);

    // One message per delivery, all alike, carrying every answer in the order given.
    Testo atteso = "cons        \r\nVERDI ANNA." + ip_mostrato(w) + "\r\n 0   3\r\n";
    for (const qint16 d : estratti)
        atteso += "\r\n " + Testo::number(d) + "  " + Testo::number(risposta_sbagliata(d));
    atteso += "\r\n";
    QCOMPARE(consegne.size(), inviato_prima ? 2 : 1);
    for (const Testo& c : consegne)
        QCOMPARE(c, atteso);
    // Acknowledged: nothing is left to resume.
    QVERIFY(!QFile::exists(nome_file_diario));
}

void TestRipresa::ripresa_negata_data()
{
    QTest::addColumn<QString>("digitato"); // what the teacher types; "<esc>" presses Escape
    QTest::addColumn<int>("guasto");       // byte of the journal changed; -1 none

    QTest::newRow("Escape: il programma termina") << QStringLiteral("<esc>") << -1;
    QTest::newRow("scartata dall'insegnante") << QStringLiteral("SCARTA:corr") << -1;
    QTest::newRow("diario modificato a mano") << QString() << 300;
    QTest::newRow("diario danneggiato nella marca") << QString() << -2;
    QTest::newRow("diario troncato") << QString() << -3;
}

void TestRipresa::ripresa_negata()
{
    QFETCH(QString, digitato);
    QFETCH(int, guasto);

    // A journal as a client leaves it one answer into a test of three.
    QuestionarioProva q;
    Diario d;
    d.questionario = xor_a_scalare(testo_questionario(q), 173);
    d.nome = "BIANCHI LUCA";
    d.ip = "10.0.0.9";
    d.host = "127.0.0.1";
    d.porta = 100;
    for (const qint16 n : {2, 3, 1}) {
        Estrazione e;
        e.numero = n;
        e.nrisp = 3;
        e.ordine(1) = 1;
        e.ordine(2) = 2;
        e.ordine(3) = 3;
        e.pos_corretta = qint16(risposta_giusta(n));
        d.estratti.append(e);
    }
    d.scelte = {1};
    d.limite_s = 3600;
    d.usati_ms = 90000;
    Testo byte = componi_diario(d, Impostazioni{});
    QVERIFY(leggi_diario(byte, Impostazioni{}));
    if (guasto >= 0) byte[guasto] = char(byte[guasto] ^ 0x20);
    if (guasto == -2) byte[byte.size() - 1] = char(byte.back() ^ 1);
    if (guasto == -3) byte.chop(40);
    QString errore;
    QVERIFY(scrivi_file_diario(nome_file_diario, byte, errore));

    ClientVero client;
    ServiziFinti& f = client.f;
    quizz& w = client.w;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Risponditore risponditore;
    risponditore.regola = [&](const Risponditore::Visto& v) -> std::optional<QString> {
        if (!v.domanda) return QString();
        if (digitato == QStringLiteral("<esc>")) {
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
            return std::nullopt;
        }
        return digitato;
    };
    w.apri_diario(nome_file_diario);

    QVERIFY(!w.ripresa());
    const QString assoluto =
        QDir::toNativeSeparators(QDir::current().absoluteFilePath(nome_file_diario));
    if (guasto != -1) {
        // Never resumed and never in the way: one dialog, the file set aside under a dated name
        // with its bytes, and the window ready for a new test.
        QCOMPARE(risponditore.visti.size(), 1);
        QVERIFY(!risponditore.visti[0].domanda);
        QCOMPARE(f.terminazione.volte, 0);
        QVERIFY(w.ricominciata());
        QVERIFY(!QFile::exists(nome_file_diario));
        const QStringList messi =
            QDir().entryList({nome_file_diario + QStringLiteral(".scartato-*")}, QDir::Files);
        QCOMPARE(messi.size(), 1);
        const QString messo = QDir::toNativeSeparators(QDir::current().absoluteFilePath(messi[0]));
        QCOMPARE(risponditore.visti[0].testo,
                 QStringLiteral("La prova interrotta salvata nel file\n%1\nè danneggiata o è "
                                "stata modificata e non può essere recuperata. Il file è "
                                "conservato come\n%2\nOra inizia una nuova prova.")
                     .arg(assoluto, messo));
        QFile f_messo(messi[0]);
        QVERIFY(f_messo.open(QIODevice::ReadOnly));
        QCOMPARE(f_messo.readAll(), byte);
        QVERIFY(controllo(w, "TxtNomealunno")->isEnabled());
        QVERIFY(!controllo(w, "Cmdconferma")->isEnabled());
        return;
    } else if (digitato == QStringLiteral("<esc>")) {
        QCOMPARE(risponditore.visti.size(), 1);
        QVERIFY(risponditore.visti[0].testo.contains(QStringLiteral(" 2 SU  3")));
        QCOMPARE(f.terminazione.volte, 1);
    } else {
        // Moved aside under a dated name, and the window starts afresh.
        QCOMPARE(f.terminazione.volte, 0);
        QVERIFY(!QFile::exists(nome_file_diario));
        const QStringList messi =
            QDir().entryList({nome_file_diario + QStringLiteral(".scartato-*")}, QDir::Files);
        QCOMPARE(messi.size(), 1);
        QVERIFY(risponditore.visti.last().testo.contains(messi[0]));
        QFile messo(messi[0]);
        QVERIFY(messo.open(QIODevice::ReadOnly));
        QCOMPARE(messo.readAll(), byte);
        QVERIFY(controllo(w, "TxtNomealunno")->isEnabled());
        QVERIFY(!controllo(w, "Cmdconferma")->isEnabled());
        return;
    }
    // The journal stays exactly as it was: the next start asks again.
    QString letto_errore;
    QCOMPARE(leggi_file_diario(nome_file_diario, letto_errore).value_or(Testo()), byte);
}

void TestRipresa::diario_non_scritto_data()
{
    QTest::addColumn<QString>("cartella");
    QTest::addColumn<bool>("intralcio"); // a file stands where the folder should be
    QTest::newRow("cartella che non c'è") << QStringLiteral("manca") << false;
    QTest::newRow("un file al posto della cartella") << QStringLiteral("intralcio") << true;
}

// The journal cannot be written when the first question comes: the student is told, before the
// question shows, to call the teacher; the status says so until a write succeeds again.
void TestRipresa::diario_non_scritto()
{
    QFETCH(QString, cartella);
    QFETCH(bool, intralcio);
    if (intralcio) {
        QFile f(cartella);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString percorso = cartella + QStringLiteral("/") + nome_file_diario;

    QuestionarioProva q;
    const Testo questionario = testo_questionario(q);
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == 10) invia_subito(s, xor_a_scalare(questionario, 173));
    };
    RicevitoreStati stati;
    QVERIFY(stati.ascolta(server.porta()));
    const auto ultimo = [&] { return stati.stati.value(stati.stati.size() - 1); };

    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz w(finti.servizi(), Impostazioni{});
    w.apri_diario(percorso);
    controllo<QLineEdit>(w, "TxtNomealunno")->setText(QStringLiteral("VERDI ANNA"));
    const Testo avviso =
        "Non \xE8 stato possibile salvare la prova in corso nel file\r\n" +
        a_cp1252(QDir::toNativeSeparators(QDir::current().absoluteFilePath(percorso))) +
        "\r\nSe il programma si interrompe, la prova non potr\xE0 essere ripresa: chiama "
        "l'insegnante.";
    Testo contatore_allora = "?";
    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo == avviso) contatore_allora = testo_di(w, "Txtnumquiz");
    };
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(w) >= questionario.size(); });
    QVERIFY(carica_da(w, server.indirizzo()));

    // Told once, right after the start password, before the first question showed.
    const auto& visti = finti.dialoghi.visti;
    QCOMPARE(visti.size(), 3);
    QVERIFY(visti[1].testo.startsWith("Digita la PASSWORD per iniziare"));
    QCOMPARE(visti[2].testo, avviso);
    QCOMPARE(visti[2].titolo, titolo);
    QCOMPARE(contatore_allora, Testo());
    // The test goes on, and the status says the journal is missing.
    QCOMPARE(testo_di(w, "Txtnumquiz"), Testo(" 1 SU  3"));
    QVERIFY(controllo(w, "Cmdconferma")->isEnabled());
    QVERIFY(attendi_che([&] { return ultimo().diario_non_scritto; }));
    QCOMPARE(ultimo().stato, StatoProva::InCorso);
    QVERIFY(!QFileInfo::exists(percorso));

    // The folder is there again: the next answer writes the journal, and the status clears.
    QFile::remove(cartella);
    QVERIFY(QDir().mkdir(cartella));
    finti.dialoghi.risposte.enqueue("s");
    controllo<QPushButton>(w, "Cmdconferma")->click();
    QVERIFY(QFile::exists(percorso));
    QVERIFY(attendi_che([&] { return !ultimo().diario_non_scritto && ultimo().domanda == 2; }));
    QCOMPARE(visti.size(), 4); // the confirmation only
}

int main(int argc, char* argv[])
{
    // The platform options, which QApplication takes out of argv, go on to the first client: under
    // Wine no QT_* variable reaches a program.
    for (int k = 1; k + 1 < argc; ++k) {
        if (qstrcmp(argv[k], "-platform") == 0 || qstrcmp(argv[k], "-platformpluginpath") == 0)
            opzioni_piattaforma << QString::fromLocal8Bit(argv[k])
                                << QString::fromLocal8Bit(argv[k + 1]);
    }
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--primo-client") == 0) return primo_client(app.arguments());
    TestRipresa prova;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prova, argc, argv);
}

#include "test_ripresa.moc"
