// Two students' clients against the teacher's real server: their statuses reach it while the
// test runs, and the order to end the test for everyone reaches both at their next status.

#include "classe_viva.h"

#include "core/cp1252.h"
#include "link/diario_file.h"
#include "model/diario.h"
#include "scramble/cripto.h"
#include "server/rapporti/verifiche.h"
#include "testrun/cronometro.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

class TestStatoClasse : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void fine_per_tutti_a_due_client();
    void tempo_e_fine_a_un_client();
    void ordini_falsi_ignorati();
    void diario_danneggiato_sulla_pagina();

  private:
    std::optional<QTemporaryDir> cartella_;
};

namespace {

// The forced end the clock panel shows, `secondi` from the fake clock's now.
Testo fine_forzata(ServiziProva& finti, qint64 secondi)
{
    return "Fine forzata:" + Cronometro::ora_del_giorno(finti.orologio.ora.addSecs(secondi));
}

QByteArray bytes_del_file(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestStatoClasse::init()
{
    // Each test in a folder of its own: the journals are written in the working folder.
    cartella_.emplace();
    QVERIFY(cartella_->isValid());
    QVERIFY(QDir::setCurrent(cartella_->path()));
}

void TestStatoClasse::fine_per_tutti_a_due_client()
{
    ServerInClasse classe;
    QVERIFY(classe.porta != 0);
    StudenteInClasse rossi(classe, QStringLiteral("ROSSI MARIO"));
    StudenteInClasse neri(classe, QStringLiteral("NERI ANNA"));
    QVERIFY(rossi.caricato && neri.caricato);
    // From the first question on, each PC is on the teacher's side.
    QVERIFY(attendi_che([&] { return classe.server->pc().quanti() == 2; }));
    PcVisto p = pc_di(classe, QStringLiteral("ROSSI MARIO"));
    QCOMPARE(p.stato.stato, StatoProva::InCorso);
    QCOMPARE(p.stato.domanda, 1);
    QCOMPARE(p.stato.domande, 3);
    QCOMPARE(p.stato.confermate, 0);
    QVERIFY2(p.stato.secondi_rimasti > 3500 && p.stato.secondi_rimasti <= 3600,
             qPrintable(QString::number(p.stato.secondi_rimasti)));
    QCOMPARE(p.stato.ip, ip_mostrato(rossi.finestra));

    // One confirmed answer is a change: it goes at once.
    rossi.finti.dialoghi.risposte.enqueue("s");
    controllo<QPushButton>(rossi.finestra, "Cmdconferma")->click();
    QVERIFY(attendi_che(
        [&] { return pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.confermate == 1; }));
    QCOMPARE(pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.domanda, 2);
    QVERIFY(rossi.finestra.tempo_disponibile());
    QVERIFY(neri.finestra.tempo_disponibile());

    classe.server->termina_per_tutti(QStringLiteral("la prova"));
    // At their next status, within the 5-second interval, both reach their time limit.
    QVERIFY(attendi_che(
        [&] { return !rossi.finestra.tempo_disponibile() && !neri.finestra.tempo_disponibile(); },
        12000));
    QVERIFY(classe.registro.join('\n').contains(QRegularExpression(
        QStringLiteral("test terminato per tutti alle \\d\\d:\\d\\d:\\d\\d \\(la prova\\)"))));
    QVERIFY(pc_di(classe, QStringLiteral("NERI ANNA")).fine_ordinata);
    // As when the time is up: the panel says so, no confirmation is asked and the next
    // question offers option A only.
    rossi.finestra.mostra_tempo();
    QCOMPARE(testo_di(rossi.finestra, "Lbl_tempo"), Testo(" Tempo Scaduto"));
    const qsizetype visti = rossi.finti.dialoghi.visti.size();
    controllo<QPushButton>(rossi.finestra, "Cmdconferma")->click();
    QCOMPARE(rossi.finti.dialoghi.visti.size(), visti);
    QCOMPARE(rossi.finestra.prova().corrente, qint16(4));
    QVERIFY(opzione(rossi.finestra, 1)->isEnabled());
    for (int k = 2; k <= 5; ++k)
        QVERIFY(!opzione(rossi.finestra, k)->isEnabled());
    // No dialog told the students anything about it.
    for (StudenteInClasse* s : {&rossi, &neri})
        for (const DialogoVisto& d : std::as_const(s->finti.dialoghi.visti))
            QVERIFY2(d.testo == "TEST ricevuto dal server correttamente..." ||
                         d.testo == "Digita la PASSWORD per iniziare TEST..." ||
                         d.testo == "Confermi scelta ? ['s' per SI ]",
                     d.testo.constData());

    // Once the questions are over, the status tells which were confirmed after the time ran
    // out: here the second and third drawn, never the first, chosen in time.
    QVERIFY(!pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.dopo_tempo.has_value());
    QList<int> attese{rossi.finestra.prova().estratti(2).numero,
                      rossi.finestra.prova().estratti(3).numero};
    std::sort(attese.begin(), attese.end());
    rossi.finti.dialoghi.risposte.enqueue("corr");
    controllo<QPushButton>(rossi.finestra, "Cmdconferma")->click();
    QVERIFY(attendi_che([&] {
        return pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.stato == StatoProva::Finito;
    }));
    QCOMPARE(pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.dopo_tempo,
             std::optional<QList<int>>(attese));
    // A test still running says nothing of it.
    QVERIFY(!pc_di(classe, QStringLiteral("NERI ANNA")).stato.dopo_tempo.has_value());
}

// Time added to one student, from the class list and from the page, reaches that PC with the
// reply to its next status: its clock panel shows the later forced end, its journal keeps it
// across a crash, and the result records it. Then that PC alone is ended.
void TestStatoClasse::tempo_e_fine_a_un_client()
{
    ServerInClasse classe([](ConfigurazioneServer& c) {
        c.tempo_extra.insert(chiave_nome(QStringLiteral("Neri Anna")), TempoExtra{0, 10});
    });
    QVERIFY(classe.porta != 0);
    auto primo =
        std::make_unique<StudenteInClasse>(classe, QStringLiteral("ROSSI MARIO"), nome_file_diario);
    StudenteInClasse& rossi = *primo;
    StudenteInClasse neri(classe, QStringLiteral("NERI ANNA"));
    QVERIFY(rossi.caricato && neri.caricato);
    QVERIFY(attendi_che([&] { return classe.server->pc().quanti() == 2; }));
    const QString id_rossi = pc_di(classe, QStringLiteral("ROSSI MARIO")).id();

    // The class list's 10% of the hour, with the reply to Neri's first status.
    QVERIFY(attendi_che(
        [&] { return pc_di(classe, QStringLiteral("NERI ANNA")).stato.extra_s == 360; }, 12000));
    QVERIFY(testo_di(neri.finestra, "Lbl_tempo").contains(fine_forzata(neri.finti, 3600 + 360)));
    QVERIFY(testo_di(rossi.finestra, "Lbl_tempo").contains(fine_forzata(rossi.finti, 3600)));

    QVERIFY(classe.server->aggiungi_tempo(id_rossi, 300, QStringLiteral("la prova")));
    QVERIFY(classe.server->aggiungi_tempo(id_rossi, 600, QStringLiteral("la prova")));
    // Within one status interval the panel shows the forced end a quarter of an hour later, and
    // the PC reports it applied.
    QVERIFY(attendi_che(
        [&] { return pc_di(classe, QStringLiteral("ROSSI MARIO")).stato.extra_s == 900; }, 12000));
    rossi.finestra.mostra_tempo();
    const Testo pannello = testo_di(rossi.finestra, "Lbl_tempo");
    QVERIFY2(pannello.contains(fine_forzata(rossi.finti, 3600 + 900)), pannello.constData());
    QVERIFY(testo_di(neri.finestra, "Lbl_tempo").contains(fine_forzata(neri.finti, 3600 + 360)));
    // The journal holds the grown limit at once.
    QString errore;
    const auto ripresa =
        leggi_diario(leggi_file_diario(nome_file_diario, errore).value_or(Testo()), Impostazioni{});
    QVERIFY(ripresa);
    QCOMPARE(ripresa->diario.limite_s, qint16(3600 + 900));

    // The client dies; started again, it resumes with the grown limit, and the same order
    // repeated adds nothing more.
    primo.reset();
    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("corr");
    quizz seconda(finti.servizi(), Impostazioni{});
    seconda.apri_diario(nome_file_diario);
    QVERIFY(seconda.ripresa());
    QVERIFY(testo_di(seconda, "Lbl_tempo").contains(fine_forzata(finti, 3600 + 900)));
    QVERIFY(attendi_che(
        [&] {
            const PcVisto p = pc_di(classe, QStringLiteral("ROSSI MARIO"));
            return p.stato.ripreso && p.stato.extra_s == 900;
        },
        12000));
    // Another full interval: still the same limit.
    QTest::qWait(5500);
    seconda.mostra_tempo();
    QVERIFY(testo_di(seconda, "Lbl_tempo").contains(fine_forzata(finti, 3600 + 900)));
    QCOMPARE(
        leggi_diario(leggi_file_diario(nome_file_diario, errore).value_or(Testo()), Impostazioni{})
            ->diario.limite_s,
        qint16(3600 + 900));

    // One PC ended: its time is up at its next status, the other goes on; the log and the row
    // say who and when.
    QVERIFY(classe.server->termina_uno(id_rossi, QStringLiteral("la prova")));
    QVERIFY(attendi_che([&] { return !seconda.tempo_disponibile(); }, 12000));
    QVERIFY(neri.finestra.tempo_disponibile());
    seconda.mostra_tempo();
    QCOMPARE(testo_di(seconda, "Lbl_tempo"), Testo(" Tempo Scaduto"));
    QVERIFY(classe.registro.join('\n').contains(
        QRegularExpression(QStringLiteral("test terminato per ROSSI MARIO \\(127\\.0\\.0\\.1\\) "
                                          "alle \\d\\d:\\d\\d:\\d\\d \\(la prova\\)"))));
    QVERIFY(pc_di(classe, QStringLiteral("ROSSI MARIO")).fine_ordinata);
    QVERIFY(!pc_di(classe, QStringLiteral("NERI ANNA")).fine_ordinata);
    // Time added after the end opens nothing.
    QVERIFY(!classe.server->aggiungi_tempo(id_rossi, 300, QStringLiteral("la prova")));

    // The result records the time the PC had. With the time up each question takes option A
    // without asking.
    finti.dialoghi.risposte.enqueue("corr");
    for (int k = 0; k < 3; ++k)
        controllo<QPushButton>(seconda, "Cmdconferma")->click();
    QVERIFY(attendi_che([&] { return controllo(seconda, "Cmdinvio")->isEnabled(); }));
    invia_e_rivedi(seconda, finti.dialoghi, "corr");
    QVERIFY(attendi_che([&] { return !QFile::exists(nome_file_diario); }));
    classe.server.reset();
    ArchivioEsiti a;
    QList<EsitoRegistrato> esiti;
    QVERIFY(a.apri(classe.cartella.filePath(QStringLiteral("results.sqlite")), Sincronia::Normale,
                   true, errore));
    QVERIFY(a.leggi_esiti(esiti, errore));
    QCOMPARE(esiti.size(), 1);
    QCOMPARE(esiti[0].secondi_extra, 900);
    QCOMPARE(esiti[0].ricominciata, false);
}

// What a classmate can send changes nothing: the client's port gets a perfect order from another
// socket, and from the server's own address it gets a plain end, an order made without the
// test's key and one copied from an earlier exchange, before the true reply. The server here is
// played by the test, which knows the key, so that the true orders show the client listening.
void TestStatoClasse::ordini_falsi_ignorati()
{
    const QuestionarioProva q; // delivery password "cons"
    const Testo questionario = testo_questionario(q);
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int, QTcpSocket* s, const Testo& tutto) {
        if (tutto.size() == 10) invia_subito(s, xor_a_scalare(questionario, 173));
    };
    QUdpSocket porta_stati;
    QVERIFY(porta_stati.bind(QHostAddress(QHostAddress::LocalHost), server.porta()));
    QUdpSocket compagno;
    const QByteArray chiave = chiave_ordini("cons");
    const auto cifra = [](Testo t) {
        cripto_testo(t, 173);
        return t;
    };
    QList<MessaggioStato> stati;
    // What each status gets back after the forgeries: the true order, or nothing.
    std::function<std::optional<OrdineStato>(int)> vero;
    connect(&porta_stati, &QUdpSocket::readyRead, this, [&] {
        while (porta_stati.hasPendingDatagrams()) {
            const QNetworkDatagram d = porta_stati.receiveDatagram();
            Testo chiaro = d.data();
            cripto_testo(chiaro, 173);
            const AnalisiStato a = analizza_stato(chiaro, true);
            if (a.esito != AnalisiStato::Esito::Completo) continue;
            const MessaggioStato& s = a.stato;
            MessaggioStato vecchio = s;
            vecchio.nonce = stati.isEmpty() ? "0123456789abcdef" : stati.last().nonce;
            stati.append(s);
            // A perfect order, from another socket to the client's port.
            compagno.writeDatagram(cifra(componi_ordine({RispostaStato::Fine, 3000}, s, chiave)),
                                   d.senderAddress(), d.senderPort());
            // From the server's address: a plain end, no key, an old exchange's order.
            porta_stati.writeDatagram(
                d.makeReply(cifra(componi_risposta_stato(RispostaStato::Fine))));
            porta_stati.writeDatagram(d.makeReply(cifra(
                componi_ordine({RispostaStato::Fine, 3000}, s, chiave_ordini("indovinata")))));
            porta_stati.writeDatagram(
                d.makeReply(cifra(componi_ordine({RispostaStato::Fine, 3000}, vecchio, chiave))));
            if (const auto o = vero(int(stati.size())))
                porta_stati.writeDatagram(d.makeReply(cifra(componi_ordine(*o, s, chiave))));
        }
    });
    int da_concedere = 0;
    vero = [&](int) -> std::optional<OrdineStato> {
        return OrdineStato{RispostaStato::Ok, da_concedere};
    };

    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz w(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(w, "TxtNomealunno")->setText(QStringLiteral("VERDI ANNA"));
    {
        FineFinestra fine(finti.orologio, 7000, [&] { return byte_scaricati(w) > 0; });
        QVERIFY(carica_da(w, server.indirizzo()));
    }
    QVERIFY(attendi_che([&] { return stati.size() >= 2; }, 15000));
    QVERIFY(!stati[0].nonce.isEmpty());
    QVERIFY(stati[0].nonce != stati[1].nonce);
    // Nothing changed: the time runs, the limit is the questionnaire's.
    QVERIFY(w.tempo_disponibile());
    const qint64 restano = stati.last().secondi_rimasti;
    w.mostra_tempo();
    QVERIFY(testo_di(w, "Lbl_tempo").contains(fine_forzata(finti, restano)));
    QCOMPARE(stati.last().extra_s, 0);

    // The true server's order: five minutes more, and the panel shows it.
    da_concedere = 300;
    const qsizetype visti = stati.size();
    QVERIFY(attendi_che([&] { return stati.size() > visti + 1; }, 15000));
    QVERIFY(w.tempo_disponibile());
    w.mostra_tempo();
    QVERIFY2(testo_di(w, "Lbl_tempo").contains(fine_forzata(finti, restano + 300)),
             testo_di(w, "Lbl_tempo").constData());
    QVERIFY(testo_di(w, "Lbl_tempo").startsWith("Tempo max  65 minuti"));
    QCOMPARE(stati.last().extra_s, 300);
    // Only the old exchange's plain status, never a downgrade: every status asked for orders.
    for (const MessaggioStato& s : std::as_const(stati))
        QVERIFY(!s.nonce.isEmpty());
    QTest::qWait(0);
    if (!qEnvironmentVariableIsEmpty("QUADRIVO_SCHERMATA")) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(300);
        std::printf("schermata: pronta\n");
        std::fflush(stdout);
        QTest::qWait(qEnvironmentVariableIntValue("QUADRIVO_SCHERMATA") * 1000);
    }
}

// A journal with one byte changed: set aside, a new test starts, and the teacher's page shows
// it on that PC's row; the result delivered afterwards is "da verificare".
void TestStatoClasse::diario_danneggiato_sulla_pagina()
{
    ServerInClasse classe;
    QVERIFY(classe.porta != 0);
    // A journal as a client leaves it, then one byte changed.
    Diario d;
    d.questionario = xor_a_scalare(testo_questionario(QuestionarioProva{}), 173);
    d.nome = "BIANCHI LUCA";
    d.ip = "10.0.0.9";
    d.host = "127.0.0.1";
    d.porta = classe.porta;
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
    byte[byte.size() / 2] = char(byte[byte.size() / 2] ^ 1);
    QString errore;
    QVERIFY(scrivi_file_diario(nome_file_diario, byte, errore));

    StudenteInClasse bianchi(classe, QStringLiteral("BIANCHI LUCA"), nome_file_diario);
    QVERIFY(bianchi.caricato);
    QVERIFY(bianchi.finestra.ricominciata());
    QCOMPARE(bianchi.finti.terminazione.volte, 0);
    const QStringList messi =
        QDir().entryList({nome_file_diario + QStringLiteral(".scartato-*")}, QDir::Files);
    QCOMPARE(messi.size(), 1);
    QCOMPARE(bytes_del_file(messi[0]), byte);
    QVERIFY(bianchi.finti.dialoghi.visti.value(0).testo.contains("Ora inizia una nuova prova."));
    // The new test keeps a journal of its own.
    QVERIFY(QFile::exists(nome_file_diario));

    QVERIFY(attendi_che([&] { return classe.server->pc().quanti() == 1; }));
    const PcVisto p = pc_di(classe, QStringLiteral("BIANCHI LUCA"));
    QVERIFY(p.stato.ricominciata);
    QCOMPARE(stato_visibile(p, 0),
             QStringLiteral("in corso (prova interrotta non recuperabile: ricominciata)"));
    QVERIFY(
        classe.server->pc().json(0).contains("prova interrotta non recuperabile: ricominciata"));

    // Delivered: the result carries it, and the table lists it under "da verificare".
    rispondi_a_tutte(
        bianchi.finestra, bianchi.finti.dialoghi, [](int d) { return risposta_giusta(d); }, "corr");
    QVERIFY(attendi_che([&] { return controllo(bianchi.finestra, "Cmdinvio")->isEnabled(); }));
    invia_e_rivedi(bianchi.finestra, bianchi.finti.dialoghi, "corr");
    QVERIFY(attendi_che([&] { return !QFile::exists(nome_file_diario); }));
    classe.server.reset();
    ArchivioEsiti a;
    QList<EsitoRegistrato> esiti;
    QVERIFY(a.apri(classe.cartella.filePath(QStringLiteral("results.sqlite")), Sincronia::Normale,
                   true, errore));
    QVERIFY(a.leggi_esiti(esiti, errore));
    QCOMPARE(esiti.size(), 1);
    QVERIFY(esiti[0].ricominciata);
    const QList<QStringList> motivi = da_verificare(esiti, {esiti[0].ip_connessione});
    QVERIFY2(
        motivi.value(0).contains(QStringLiteral("prova interrotta non recuperabile: ricominciata")),
        qPrintable(motivi.value(0).join('|')));
}

QTEST_MAIN(TestStatoClasse)
#include "test_stato_classe.moc"
