/*
 * Checks the status messages that the PCs send during a test, from their text form up to the
 * orders the server sends back. Most tests come in pairs: a method ending in _data lays out the
 * rows, and its namesake runs once per row. Parser, composer and table checks call those functions
 * directly. The network tests call avvia to build a real server from config_, then exchange
 * scrambled text through scambia over a connection or through datagrammi over UDP. They judge the
 * replies together with the server's table, its signals, its log and the stored results. Changes
 * to config_ therefore have to come before avvia.
 */
#include "banco_server.h"
#include "questionario_prova.h"

#include "core/esiti.h"
#include "core/messaggio_stato.h"
#include "server/servizio/server_quadrivo.h"
#include "server/servizio/stato_pc.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

using namespace prova;

// The PCs' statuses: the message read byte by byte, the server telling it from an access code
// and a results message on real loopback connections, the table's limits, and the order that
// ends the test for everyone.
class TestStatoPc : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs init and cleanup around each data row, not just around each method, so no row
    // sees the server, the log or the results file of another.
    void init();
    void cleanup();
    void analizza_data();
    void analizza();
    void ogni_inizio_attende();
    void dopo_tempo_e_righe_nuove_data();
    void dopo_tempo_e_righe_nuove();
    void mai_codice_ne_esiti();
    void lo_stato_arriva_data();
    void lo_stato_arriva();
    void stati_falsi_non_toccano_i_risultati();
    void fine_per_tutti();
    void per_datagramma_data();
    void per_datagramma();
    void datagrammi_per_indirizzo();
    void limiti_della_tabella();
    void righe_della_pagina_data();
    void righe_della_pagina();
    void avvisi_data();
    void avvisi();
    void ordini_autenticati_data();
    void ordini_autenticati();
    void ordini_a_un_pc();

  private:
    quint16 avvia();
    // The reply comes back as plain text. The cuts in tagli are handed on to Cliente::invia and
    // decide how the message is split when sent; with none it goes as a whole.
    Testo scambia(quint16 porta, const Testo& chiaro, const QList<int>& tagli = {});
    // Sends each in one datagram from one socket; the replies that came, unscrambled.
    QList<Testo> datagrammi(quint16 porta, const QList<Testo>& chiari, int attesi);

    // Holds the folder of the results file. Replacing the pointer deletes the old folder, so the
    // server that uses the file has to be gone by then.
    std::unique_ptr<QTemporaryDir> dir_;
    // Rebuilt by init and read by avvia when it constructs the server; a test that needs another
    // limit or allowance sets it between the two.
    ConfigurazioneServer config_;
    std::unique_ptr<ServerQuadrivo> server_;
    // The lines the server logs, filled through the callback in config_ and searched by the tests
    // that expect a line about an order or a limit.
    QStringList registro_;
};

namespace {

const Testo codice = "qv7k2m9x4p";
const Testo consegna = "C0ns3gna#";

// A valid status that the tests alter one field at a time. Its numbers all differ, so a value read
// into the wrong field shows. Its address is deliberately not the loopback one, which lets
// lo_stato_arriva tell the address written in the message from that of the connection. It has no
// nonce, so the plain replies apply to it.
MessaggioStato stato_tipico()
{
    MessaggioStato s;
    s.nome = "Rossi Mario";
    s.ip = "192.0.2.7";
    s.stato = StatoProva::InCorso;
    s.domanda = 4;
    s.domande = 12;
    s.confermate = 3;
    s.secondi_rimasti = 1534;
    s.uscite = 2;
    s.secondi_fuori = 75;
    return s;
}

// Works on its own copy, since replace changes the text in place and the rows share one original.
// It replaces each occurrence and leaves the text as it was when da is not found, so a row
// expecting a complete message should be checked for a pattern that really occurs in it.
Testo sostituisci(Testo t, const Testo& da, const Testo& a)
{
    return t.replace(da, a);
}

} // namespace

// Prepares the folder, the log and the configuration but starts no server, which leaves each test
// free to adjust config_ first. A failed check here makes Qt Test skip the test method for that
// row.
void TestStatoPc::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    registro_.clear();
    // Starts from the defaults again, because some tests lower the cap per address or add time
    // allowances.
    config_ = {};
    // Three questions whose right answers are the first, the second and the third. The results
    // built in the tests give 3 as their total to agree with this.
    config_.questionario = prepara_questionario(
        testata(consegna) + domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
            domanda("Domanda 2", {"Capitale d'Italia?"}, {"Milano", "Roma"}, "2") +
            domanda("Domanda 3", {"Scegli c"}, {"a", "b", "c", "d"}, "3"),
        codice);
    QVERIFY(!config_.questionario.ha_errori());
    config_.nome_questionario = QStringLiteral("prova.txt");
    config_.percorso_esiti = dir_->filePath(QStringLiteral("esiti.sqlite"));
    // The callback keeps a pointer to this object and writes into registro_, so it must not be
    // called after registro_ is gone.
    config_.registro = [this](const QString& riga) { registro_.append(riga); };
}

// Ends the server before anything it uses. Without this the members would be destroyed in reverse
// order, registro_ before server_, and a line logged while closing would reach a list that no
// longer exists; the next init would also delete the folder under a running server.
void TestStatoPc::cleanup()
{
    server_.reset();
}

// Returns the port the server listens on; the callers take 0 as a failure to start. Signal spies
// have to be made after this call, because the server they watch is created here.
quint16 TestStatoPc::avvia()
{
    server_ = std::make_unique<ServerQuadrivo>(config_);
    return ascolta_su_loopback(*server_);
}

// Sends one message on its own connection and returns the server's reply, unscrambled.
Testo TestStatoPc::scambia(quint16 porta, const Testo& chiaro, const QList<int>& tagli)
{
    Cliente c(porta);
    // The two failures come back as texts that no reply is compared with, so the caller's
    // comparison fails and prints the reason. An empty result means something else: the server
    // closed the connection without answering.
    if (!c.connesso()) return "non connesso";
    c.invia(cifra(chiaro), tagli);
    if (!c.attendi_chiusura()) return "nessuna chiusura";
    return c.in_chiaro();
}

// Replies are returned in the order they arrive, and a timeout gives a shorter list instead of a
// failure. datagrammi_per_indirizzo relies on that: it asks for six and expects fewer.
QList<Testo> TestStatoPc::datagrammi(quint16 porta, const QList<Testo>& chiari, int attesi)
{
    QUdpSocket u;
    for (const Testo& c : chiari)
        u.writeDatagram(cifra(c), QHostAddress(QHostAddress::LocalHost), porta);
    QList<Testo> risposte;
    const auto leggi = [&] {
        // Empties the socket at each poll, since several replies may have arrived between two
        // calls. The same cifra that scrambles the outgoing text turns the reply back into plain
        // text.
        while (u.hasPendingDatagrams())
            risposte.append(cifra(u.receiveDatagram().data()));
        return risposte.size() >= attesi;
    };
    // What must not come is given a moment to show that it does not.
    if (!QTest::qWaitFor(leggi, attesi > 0 ? 5000 : 300)) leggi();
    return risposte;
}

// Each row alters the composed message in one respect and names the verdict. Incompleto is for
// text that more bytes could still complete, Errato for text that no continuation can mend.
void TestStatoPc::analizza_data()
{
    QTest::addColumn<Testo>("chiaro");
    QTest::addColumn<int>("esito");
    const Testo buono = componi_stato(stato_tipico());
    const int incompleto = int(AnalisiStato::Esito::Incompleto);
    const int completo = int(AnalisiStato::Esito::Completo);
    const int errato = int(AnalisiStato::Esito::Errato);
    QTest::newRow("composto") << buono << completo;
    // The last line is "fine" and its newline, five bytes. Cutting 5 removes it whole, cutting 3
    // in the next row leaves "fi"; both are still good beginnings.
    QTest::newRow("senza la fine") << buono.chopped(5) << incompleto;
    QTest::newRow("a metà della riga finale") << buono.chopped(3) << incompleto;
    QTest::newRow("dopo la fine") << buono + "x" << errato;
    QTest::newRow("altra intestazione") << sostituisci(buono, "STATO 1", "STATO 2") << errato;
    QTest::newRow("chiave sconosciuta") << sostituisci(buono, "confermate", "confermata") << errato;
    QTest::newRow("righe scambiate")
        << sostituisci(sostituisci(buono, "ip 192", "XX"), "nome Rossi", "ip 192") << errato;
    QTest::newRow("stato sconosciuto") << sostituisci(buono, "in_corso", "in_fuga") << errato;
    // A number has a single spelling: no leading zero and no plus sign. This is what lets analizza
    // demand that a parsed message be composed again into the very same bytes.
    QTest::newRow("zero iniziale") << sostituisci(buono, "tempo 1534", "tempo 01534") << errato;
    QTest::newRow("segno") << sostituisci(buono, "tempo 1534", "tempo +1534") << errato;
    // A remaining time of -1 is the accepted way to say that it is not known, so a minus sign
    // alone is no reason to refuse the line.
    QTest::newRow("tempo sconosciuto") << sostituisci(buono, "tempo 1534", "tempo -1") << completo;
    QTest::newRow("numero troppo lungo")
        << sostituisci(buono, "tempo 1534", "tempo 1000000") << errato;
    // Here the value is well formed but contradicts its neighbour: question 13 of 12. The next row
    // does the same with 13 confirmed out of 12.
    QTest::newRow("domanda oltre il numero")
        << sostituisci(buono, "domanda 4 12", "domanda 13 12") << errato;
    QTest::newRow("più confermate che domande")
        << sostituisci(buono, "confermate 3", "confermate 13") << errato;
    QTest::newRow("carattere di controllo nel nome")
        << sostituisci(buono, "Rossi", Testo("Ro\x1bssi")) << errato;
    QTest::newRow("CR nel nome") << sostituisci(buono, "Rossi", "Ro\rssi") << errato;
    // The x's take the place of "Rossi" only, so with " Mario" after them the name is six bytes
    // over the limit.
    QTest::newRow("nome troppo lungo")
        << sostituisci(buono, "Rossi", Testo(massimo_byte_nome_stato, 'x')) << errato;
    // There is no end line, yet the verdict is not Incompleto: a message already past
    // massimo_byte_stato cannot be saved by waiting for more.
    QTest::newRow("troppo lungo") << buono.chopped(5) + Testo(massimo_byte_stato, 'x') << errato;
    QTest::newRow("ripreso 2") << sostituisci(buono, "ripreso 0", "ripreso 2") << errato;
    // The text stops inside a line, with no newline yet. "iq" can no longer grow into "ip ", so
    // the error is reported at once and the connection need not wait for the rest.
    QTest::newRow("riga interrotta che non torna")
        << buono.left(buono.indexOf("ip ")) + "iq" << errato;
    // What the PC could not save: one line before the end, left out when there is nothing.
    const Testo con_avvisi = sostituisci(buono, "fine\n", "avvisi copia_non_salvata\nfine\n");
    QTest::newRow("avvisi") << con_avvisi << completo;
    QTest::newRow("avvisi entrambi")
        << sostituisci(buono, "fine\n", "avvisi copia_non_salvata diario_non_scritto\nfine\n")
        << completo;
    // The two words have a fixed order and may not repeat, so each set of warnings has one
    // spelling, the one the composer writes.
    QTest::newRow("avvisi in disordine")
        << sostituisci(buono, "fine\n", "avvisi diario_non_scritto copia_non_salvata\nfine\n")
        << errato;
    QTest::newRow("avviso ripetuto")
        << sostituisci(buono, "fine\n", "avvisi copia_non_salvata copia_non_salvata\nfine\n")
        << errato;
    QTest::newRow("avviso sconosciuto")
        << sostituisci(buono, "fine\n", "avvisi incendio\nfine\n") << errato;
    QTest::newRow("avvisi vuoto") << sostituisci(buono, "fine\n", "avvisi \nfine\n") << errato;
    QTest::newRow("avvisi dopo la fine") << buono + "avvisi copia_non_salvata\n" << errato;
    QTest::newRow("avvisi senza la fine") << con_avvisi.chopped(5) << incompleto;
    // Stops after "avv", in the middle of the key: an optional line too can be cut anywhere and
    // must still be waited for.
    QTest::newRow("avvisi a metà")
        << con_avvisi.left(con_avvisi.indexOf("avvisi") + 3) << incompleto;
    // Refused although unknown lines are skipped further down: this key begins with a capital
    // letter, and those that are skipped are in lower case.
    QTest::newRow("altra riga al posto degli avvisi")
        << sostituisci(buono, "fine\n", "Avviso x\nfine\n") << errato;
    // Further lines: by key, in any order, each only when it has something to say; a key this
    // side does not know is skipped, so that a later client's fields reach it unharmed.
    QTest::newRow("ricominciata") << sostituisci(con_avvisi, "fine\n", "ricominciata 1\nfine\n")
                                  << completo;
    // The added lines stand in the composer's order, because analizza also composes this row again
    // and compares the bytes. The nonce is sixteen lower-case hexadecimal digits; the rows below
    // try fifteen and capitals.
    QTest::newRow("ricominciata, tempo in più, ordini")
        << sostituisci(buono, "fine\n",
                       "ricominciata 1\nextra 600\nordini 0123456789abcdef\nfine\n")
        << completo;
    QTest::newRow("ignorata: riga sconosciuta")
        << sostituisci(buono, "fine\n", "disegno 3 4 5\nfine\n") << completo;
    QTest::newRow("ignorata: riga sconosciuta fra le note")
        << sostituisci(buono, "fine\n", "extra 60\nposizioni 1-2\nfine\n") << completo;
    QTest::newRow("riga sconosciuta a metà")
        << sostituisci(buono, "fine\n", "disegno 3 4 5\nfi") << incompleto;
    QTest::newRow("ricominciata 2")
        << sostituisci(buono, "fine\n", "ricominciata 2\nfine\n") << errato;
    // Zero is an error and not a harmless value: with no time added the line is simply left out,
    // as with an empty list of warnings.
    QTest::newRow("tempo in più zero") << sostituisci(buono, "fine\n", "extra 0\nfine\n") << errato;
    QTest::newRow("nonce corto") << sostituisci(buono, "fine\n", "ordini 0123456789abcde\nfine\n")
                                 << errato;
    QTest::newRow("nonce maiuscolo")
        << sostituisci(buono, "fine\n", "ordini 0123456789ABCDEF\nfine\n") << errato;
    // Skipping an unknown key does not mean skipping the checks on its line: it still needs a
    // value, and the value may not contain control characters.
    QTest::newRow("riga senza valore") << sostituisci(buono, "fine\n", "disegno\nfine\n") << errato;
    QTest::newRow("valore con controllo")
        << sostituisci(buono, "fine\n", Testo("disegno \x1b\nfine\n")) << errato;
    QTest::newRow("avvisi dopo una riga in più")
        << sostituisci(buono, "fine\n", "extra 60\navvisi copia_non_salvata\nfine\n") << completo;
}

// The questions confirmed after the time ran out, and the lines of a later client, skipped.
void TestStatoPc::dopo_tempo_e_righe_nuove_data()
{
    QTest::addColumn<Testo>("righe"); // between "uscite" and "fine"
    QTest::addColumn<bool>("valido");
    QTest::addColumn<QList<int>>("dopo_tempo"); // {-1}: not said
    const QList<int> non_detto{-1};
    // The value is a row of hexadecimal digits, each covering four questions, with the lowest bit
    // for the first of them. So 9, binary 1001, gives questions 1 and 4; in 18 the second digit
    // covers 5 to 8 and its top bit gives 8; in 018 the first four are empty, 1 gives 5 and 8
    // gives 12. A single 0 means that no question was confirmed late.
    QTest::newRow("nessuna") << Testo("dopo_tempo 0\n") << true << QList<int>{};
    QTest::newRow("1 e 4") << Testo("dopo_tempo 9\n") << true << QList<int>{1, 4};
    QTest::newRow("1 e 8") << Testo("dopo_tempo 18\n") << true << QList<int>{1, 8};
    QTest::newRow("5 e 12") << Testo("dopo_tempo 018\n") << true << QList<int>{5, 12};
    // A last digit of 0 adds no question, so 10 would be a second spelling of 1 and is refused;
    // only the lone 0 of the first row may end that way.
    QTest::newRow("zero in fondo") << Testo("dopo_tempo 10\n") << false << non_detto;
    QTest::newRow("maiuscola") << Testo("dopo_tempo 1F\n") << false << non_detto;
    QTest::newRow("vuota") << Testo("dopo_tempo \n") << false << non_detto;
    // Seventy-five zeros cover questions 1 to 300, so the final 1 would stand for question 301.
    QTest::newRow("oltre 300") << Testo("dopo_tempo ") + Testo(75, '0') + "1\n"
                               << false << non_detto;
    QTest::newRow("dopo gli avvisi")
        << Testo("avvisi copia_non_salvata\ndopo_tempo 2\n") << true << QList<int>{2};
    // Together with the row before, this shows that the optional lines are recognised by their key
    // and not by their place.
    QTest::newRow("prima degli avvisi")
        << Testo("dopo_tempo 2\navvisi copia_non_salvata\n") << true << QList<int>{2};
    QTest::newRow("ripetuta") << Testo("dopo_tempo 2\ndopo_tempo 2\n") << true << QList<int>{2};
    QTest::newRow("riga nuova saltata") << Testo("minuti_extra 10 +5\n") << true << non_detto;
    QTest::newRow("riga nuova in mezzo")
        << Testo("avvisi copia_non_salvata\nminuti_extra 10\ndopo_tempo 4\naltro x\n") << true
        << QList<int>{3};
    QTest::newRow("riga nuova con un controllo")
        << Testo("minuti_extra \x01\n") << false << non_detto;
}

// Puts the row's lines just before the end of a normal status. The text is also read as a finished
// message, and uscite is checked again to show that the extra lines did not disturb the fields
// before them.
void TestStatoPc::dopo_tempo_e_righe_nuove()
{
    QFETCH(Testo, righe);
    QFETCH(bool, valido);
    QFETCH(QList<int>, dopo_tempo);
    const Testo m = sostituisci(componi_stato(stato_tipico()), "fine\n", righe + "fine\n");
    // Tries every proper beginning, the empty one included, since a connection may deliver the
    // message cut at any byte. Refused rows are left out: their beginnings may turn into errors
    // before the end.
    for (qsizetype k = 0; valido && k < m.size(); ++k)
        QCOMPARE(analizza_stato(m.left(k), false).esito, AnalisiStato::Esito::Incompleto);
    const AnalisiStato a = analizza_stato(m, true);
    QCOMPARE(a.esito, valido ? AnalisiStato::Esito::Completo : AnalisiStato::Esito::Errato);
    if (!valido) return;
    // An absent line and an empty list are different answers: the first becomes -1 here, the
    // second stays empty and means the PC said that nothing was late.
    QCOMPARE(a.stato.dopo_tempo.value_or(QList<int>{-1}), dopo_tempo);
    QCOMPARE(a.stato.uscite, 2);
    if (a.stato.dopo_tempo) {
        // The composer writes what the parser reads, whatever order it is handed.
        MessaggioStato s = a.stato;
        std::reverse(s.dopo_tempo->begin(), s.dopo_tempo->end());
        QCOMPARE(analizza_stato(componi_stato(s), true).stato, a.stato);
    }
}

void TestStatoPc::analizza()
{
    QFETCH(Testo, chiaro);
    QFETCH(int, esito);
    const AnalisiStato a = analizza_stato(chiaro, false);
    QCOMPARE(int(a.esito), esito);
    // Composing again gives the same bytes only for what the composer itself could have written.
    // The "ignorata" rows lose the skipped line, and in "avvisi dopo una riga in più" the warnings
    // come back in their usual place, before the added time.
    const bool ricomposto = !QByteArray(QTest::currentDataTag()).startsWith("ignorata") &&
                            !QByteArray(QTest::currentDataTag()).startsWith("avvisi dopo");
    if (a.esito == AnalisiStato::Esito::Completo && ricomposto) {
        QCOMPARE(componi_stato(a.stato), chiaro);
        QCOMPARE(int(analizza_stato(chiaro, true).esito), esito);
    }
    // The second argument says that no more bytes will come. A complete message is judged the same
    // either way, but one that was merely waiting for its rest becomes an error.
    if (a.esito == AnalisiStato::Esito::Incompleto)
        QCOMPARE(analizza_stato(chiaro, true).esito, AnalisiStato::Esito::Errato);
}

void TestStatoPc::ogni_inizio_attende()
{
    // Every beginning of a status waits for the rest; the whole of it reads back as composed,
    // also with a name in Windows-1252 and the largest numbers.
    MessaggioStato s = stato_tipico();
    s.nome = "Nicol\xf2 D'Agostino";
    s.ripreso = true;
    s.stato = StatoProva::ConsegnaFallita;
    // The limits of the ranges are allowed: question 0, and as many confirmed questions as there
    // are in the test.
    s.domanda = 0;
    s.domande = 299;
    s.confermate = 299;
    s.secondi_fuori = 99999;
    const Testo m = componi_stato(s);
    for (qsizetype k = 0; k < m.size(); ++k)
        QCOMPARE(analizza_stato(m.left(k), false).esito, AnalisiStato::Esito::Incompleto);
    const AnalisiStato a = analizza_stato(m, false);
    QCOMPARE(a.esito, AnalisiStato::Esito::Completo);
    QCOMPARE(a.stato, s);
    // The composer keeps its lines whatever it is given.
    s.nome = "A\nstato finito\r";
    s.secondi_rimasti = 1 << 30;
    QCOMPARE(analizza_stato(componi_stato(s), false).esito, AnalisiStato::Esito::Completo);
}

// Access codes, results and statuses reach the same port, so the server tells them apart by their
// first bytes. This checks that neither of the other two can be mistaken for a status, nor a
// status for them.
void TestStatoPc::mai_codice_ne_esiti()
{
    const Testo m = componi_stato(stato_tipico());
    // No access code (ten lower-case letters or digits) begins like a status.
    QVERIFY(!sembra_stato(codice, 0));
    QVERIFY(!QChar::fromLatin1(m[0]).isLetterOrNumber());
    // A results message has CR LF after its 12-byte password: a status never does.
    QVERIFY(m[12] != '\r');
    AttesiEsiti attesi;
    // Takes the status's own first twelve bytes as the expected password, so that the password
    // matches and the refusal has to come from what follows it.
    attesi.pwd_consegna = m.left(12);
    attesi.domande = config_.questionario.domande;
    QCOMPARE(analizza_esiti(m, attesi, true).stato, AnalisiEsiti::Stato::Errato);
    // Nor is a results message, or its beginning, taken for a status.
    EsitoStudente e;
    e.nome = "X";
    e.ip_messaggio = "1.2.3.4";
    e.totale = 3;
    e.errate = {{1, 2}, {2, 1}, {3, 1}};
    const Testo esiti = componi_esiti("C0ns3gna#   ", e);
    QVERIFY(!sembra_stato(esiti, 0));
    QCOMPARE(analizza_stato(esiti, false).esito, AnalisiStato::Esito::Errato);
}

void TestStatoPc::lo_stato_arriva_data()
{
    QTest::addColumn<QList<int>>("tagli");
    QTest::newRow("intero") << QList<int>{};
    // Ten bytes alone would be a wrong access code and get KILL: a status's do not.
    QTest::newRow("dieci byte soli") << QList<int>{10};
    // Twelve bytes are exactly the password field of a results message, the other kind the server
    // might think it is receiving.
    QTest::newRow("dodici byte soli") << QList<int>{12};
    QTest::newRow("byte per byte") << QList<int>{1, 5, 9, 10, 11, 13, 20, 40};
}

// However the bytes are split, the status must give one reply, one entry in the table and no sign
// of being handled as a wrong code or as something to discard.
void TestStatoPc::lo_stato_arriva()
{
    QFETCH(QList<int>, tagli);
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QSignalSpy ricevuti(server_.get(), &ServerQuadrivo::stato_ricevuto);
    QSignalSpy kill(server_.get(), &ServerQuadrivo::kill_inviato);
    QSignalSpy scartati(server_.get(), &ServerQuadrivo::messaggio_scartato);
    QCOMPARE(scambia(porta, componi_stato(stato_tipico()), tagli),
             componi_risposta_stato(RispostaStato::Ok));
    QCOMPARE(ricevuti.size(), 1);
    QCOMPARE(kill.size(), 0);
    QCOMPARE(scartati.size(), 0);
    const QList<PcVisto> pc = server_->pc().elenco();
    QCOMPARE(pc.size(), 1);
    QCOMPARE(pc[0].nome, QStringLiteral("Rossi Mario"));
    QCOMPARE(pc[0].indirizzo, QStringLiteral("127.0.0.1"));
    QCOMPARE(pc[0].stato, stato_tipico());
    // Downloads and results go on as before beside it.
    Cliente d(porta);
    QVERIFY(d.connesso());
    d.invia(cifra(codice));
    QVERIFY(d.attendi_chiusura());
    QVERIFY(accettato_dal_client(d.in_chiaro()));
}

// Follows one PC through a broken status, a good one, its results and then a status with other
// figures, to show which of them leaves a trace in the results file.
void TestStatoPc::stati_falsi_non_toccano_i_risultati()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QSignalSpy scartati(server_.get(), &ServerQuadrivo::messaggio_scartato);
    // A status gone wrong is closed without a reply and stored nowhere.
    Testo guasto = componi_stato(stato_tipico());
    guasto.replace("tempo 1534", "tempo x");
    QCOMPARE(scambia(porta, guasto), Testo());
    QCOMPARE(server_->pc().quanti(), 0);

    // The result takes the departures its own PC reported from its own address.
    MessaggioStato s = stato_tipico();
    s.nome = "ALUNNO UNO";
    s.stato = StatoProva::Finito;
    s.dopo_tempo = QList<int>{3};
    QCOMPARE(scambia(porta, componi_stato(s)), componi_risposta_stato(RispostaStato::Ok));
    EsitoStudente e;
    e.nome = "ALUNNO UNO";
    e.ip_messaggio = "192.0.2.7";
    e.esatte = 1;
    e.totale = 3;
    e.errate = {{2, 1}, {3, 4}};
    QCOMPARE(scambia(porta, componi_esiti("C0ns3gna#   ", e)), Testo("OK"));
    // A status forged afterwards changes what the page shows, never what was stored.
    s.uscite = 0;
    s.secondi_fuori = 0;
    s.dopo_tempo = QList<int>{};
    s.stato = StatoProva::Consegnato;
    QCOMPARE(scambia(porta, componi_stato(s)), componi_risposta_stato(RispostaStato::Ok));
    // The server is closed before its file is opened from here. The signal spy outlives it and
    // keeps its count, which is why scartati can still be read afterwards.
    server_.reset();
    const QList<EsitoRegistrato> esiti = esiti_registrati(config_.percorso_esiti);
    QCOMPARE(esiti.size(), 1);
    QCOMPARE(esiti[0].uscite, 2);
    QCOMPARE(esiti[0].secondi_fuori, 75);
    // And which questions it confirmed after the time ran out, kept beside them.
    QCOMPARE(esiti[0].dopo_tempo, std::optional<QList<int>>(QList<int>{3}));
    QCOMPARE(scartati.size(), 0);
    // Looks into the file itself as well: the refused status must be neither among the discarded
    // messages nor among the downloads.
    ArchivioEsiti a;
    QString errore;
    QList<Scartato> nel_file;
    QVERIFY(a.apri(config_.percorso_esiti, Sincronia::Normale, true, errore));
    QVERIFY(a.leggi_scartati(nel_file, errore));
    QVERIFY(nel_file.isEmpty());
    QList<Scaricamento> scaricati;
    QVERIFY(a.leggi_scaricamenti(scaricati, errore));
    QVERIFY(scaricati.isEmpty());
}

// The end is not pushed to the PCs. The server remembers it and gives it as the reply to the next
// status, so it also reaches a PC that was not in the table when the order was given. A PC that
// has already delivered still gets Ok, having nothing left to end.
void TestStatoPc::fine_per_tutti()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    MessaggioStato in_corso = stato_tipico();
    MessaggioStato consegnato = stato_tipico();
    consegnato.nome = "Bianchi Anna";
    consegnato.stato = StatoProva::Consegnato;
    QCOMPARE(scambia(porta, componi_stato(in_corso)), componi_risposta_stato(RispostaStato::Ok));
    server_->termina_per_tutti(QStringLiteral("la prova"));
    QVERIFY(server_->pc().fine_ordinata());
    QVERIFY(registro_.join('\n').contains(QRegularExpression(
        QStringLiteral("test terminato per tutti alle \\d\\d:\\d\\d:\\d\\d \\(la prova\\)"))));
    QCOMPARE(scambia(porta, componi_stato(in_corso)), componi_risposta_stato(RispostaStato::Fine));
    QCOMPARE(scambia(porta, componi_stato(consegnato)), componi_risposta_stato(RispostaStato::Ok));
    // A client that starts later is told as well.
    in_corso.nome = "Verdi Luca";
    QCOMPARE(scambia(porta, componi_stato(in_corso)), componi_risposta_stato(RispostaStato::Fine));
}

// Passes the time in by hand, in milliseconds, so that the limits can be checked to the instant
// without waiting.
void TestStatoPc::limiti_della_tabella()
{
    OpzioniTabellaPc o;
    o.massimo_pc = 3;
    o.raffica = 2;
    o.ricarica_ms = 1000;
    o.scadenza_ms = 60000;
    TabellaPc t(o);
    OrdinePc r;
    MessaggioStato s = stato_tipico();
    // A burst passes, a flood does not; time earns statuses back.
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.1"), 1000, r), TabellaPc::Esito::Registrato);
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.1"), 1001, r), TabellaPc::Esito::Registrato);
    s.domanda = 5;
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.1"), 1002, r), TabellaPc::Esito::TroppoFrequente);
    QCOMPARE(t.elenco()[0].stato.domanda, 4);
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.1"), 2100, r), TabellaPc::Esito::Registrato);
    QCOMPARE(t.elenco()[0].stato.domanda, 5);
    // The same name from another address is another PC; past the cap nobody new gets in.
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.2"), 3000, r), TabellaPc::Esito::Registrato);
    s.nome = "Terzo";
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.3"), 3000, r), TabellaPc::Esito::Registrato);
    s.nome = "Quarto";
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.4"), 3000, r), TabellaPc::Esito::TabellaPiena);
    QCOMPARE(t.quanti(), 3);
    // Silent PCs expire, which makes room.
    s.nome = "Terzo";
    // Terzo was last heard at 3000, 59 seconds earlier, and so is still within the 60 seconds.
    // This call renews it, which is why it survives the next step.
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.3"), 62000, r), TabellaPc::Esito::Registrato);
    s.nome = "Quarto";
    // At 64000 the two Rossi entries, last heard at 2100 and 3000, have been silent for over 60
    // seconds. They go, Quarto enters, and with Terzo the table holds two.
    QCOMPARE(t.aggiorna(s, QStringLiteral("10.0.0.4"), 64000, r), TabellaPc::Esito::Registrato);
    QCOMPARE(t.quanti(), 2);
    // An expired PC has no departures to give, which is different from a PC that reported zero.
    QVERIFY(!t.uscite(QStringLiteral("Rossi Mario"), QStringLiteral("10.0.0.1")));
    QCOMPARE(t.uscite(QStringLiteral("Quarto"), QStringLiteral("10.0.0.4"))->secondi, 75);
}

void TestStatoPc::righe_della_pagina_data()
{
    QTest::addColumn<int>("stato");
    QTest::addColumn<bool>("ripreso");
    QTest::addColumn<int>("silenzio_ms");
    QTest::addColumn<QString>("atteso");
    const int in_corso = int(StatoProva::InCorso);
    QTest::newRow("in corso") << in_corso << false << 4000 << QStringLiteral("in corso");
    // The limit itself still counts as answering: 15000 ms is fine, 15001 is not.
    QTest::newRow("due intervalli persi")
        << in_corso << false << 15000 << QStringLiteral("in corso");
    QTest::newRow("tre intervalli persi")
        << in_corso << false << 15001 << QStringLiteral("non risponde");
    QTest::newRow("ripreso") << in_corso << true << 0 << QStringLiteral("in corso (ripreso)");
    QTest::newRow("finito") << int(StatoProva::Finito) << false << 0 << QStringLiteral("finito");
    // Silence hides the state of a PC that has finished but not delivered, since its results are
    // still to come. Once they are delivered it may be switched off, so the next row keeps
    // "consegnato" even after ten minutes.
    QTest::newRow("finito e muto")
        << int(StatoProva::Finito) << false << 60000 << QStringLiteral("non risponde");
    QTest::newRow("consegnato e muto")
        << int(StatoProva::Consegnato) << false << 600000 << QStringLiteral("consegnato");
    QTest::newRow("consegna fallita")
        << int(StatoProva::ConsegnaFallita) << false << 0 << QStringLiteral("consegna fallita");
}

void TestStatoPc::righe_della_pagina()
{
    QFETCH(int, stato);
    QFETCH(bool, ripreso);
    QFETCH(int, silenzio_ms);
    QFETCH(QString, atteso);
    PcVisto pc;
    pc.stato.stato = StatoProva(stato);
    pc.stato.ripreso = ripreso;
    QCOMPARE(stato_visibile(pc, silenzio_ms), atteso);
    // No departures give an empty text and one takes the singular. Seconds are always two digits:
    // 125 is 2:05, and 1534 is 25 times 60 plus 34.
    QCOMPARE(testo_uscite(0, 0), QString());
    QCOMPARE(testo_uscite(1, 42), QStringLiteral("1 uscita, 0:42"));
    QCOMPARE(testo_uscite(3, 125), QStringLiteral("3 uscite, 2:05"));
    QCOMPARE(testo_tempo(1534), QStringLiteral("25:34"));
}

void TestStatoPc::per_datagramma_data()
{
    QTest::addColumn<Testo>("chiaro");
    QTest::addColumn<bool>("preso");
    QTest::newRow("stato") << componi_stato(stato_tipico()) << true;
    // The same text over a connection would be waited for; a datagram is the whole message, so an
    // incomplete one is simply not a status.
    QTest::newRow("incompleto") << componi_stato(stato_tipico()).chopped(5) << false;
    // This one does end with "fine", so it is not a truncated message: the line of x's alone takes
    // it past the limit.
    QTest::newRow("troppo lungo") << sostituisci(componi_stato(stato_tipico()), "\nfine\n",
                                                 "\n" + Testo(massimo_byte_stato, 'x') + "\nfine\n")
                                  << false;
    // Codes and results are served over connections only. The same bytes in a datagram get no
    // answer.
    QTest::newRow("codice") << codice << false;
    EsitoStudente e;
    e.nome = "ALUNNO UNO";
    e.totale = 3;
    QTest::newRow("risultato") << componi_esiti("C0ns3gna#   ", e) << false;
    QTest::newRow("vuoto") << Testo() << false;
}

void TestStatoPc::per_datagramma()
{
    // The client's way: one datagram to the port of the downloads, one datagram back. Anything
    // else gets no reply at all and is stored nowhere.
    QFETCH(Testo, chiaro);
    QFETCH(bool, preso);
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QSignalSpy scartati(server_.get(), &ServerQuadrivo::messaggio_scartato);
    const QList<Testo> r = datagrammi(porta, {chiaro}, preso ? 1 : 0);
    QCOMPARE(r, preso ? QList<Testo>{componi_risposta_stato(RispostaStato::Ok)} : QList<Testo>{});
    QCOMPARE(server_->pc().quanti(), preso ? 1 : 0);
    if (preso) QCOMPARE(server_->pc().elenco().value(0).stato, stato_tipico());
    // The same status sent again after the order must bring back the end, as it does over a
    // connection in fine_per_tutti.
    server_->termina_per_tutti(QStringLiteral("prova"));
    if (preso)
        QCOMPARE(datagrammi(porta, {chiaro}, 1),
                 QList<Testo>{componi_risposta_stato(RispostaStato::Fine)});
    server_.reset();
    QCOMPARE(scartati.size(), 0);
    QVERIFY(esiti_registrati(config_.percorso_esiti).isEmpty());
}

void TestStatoPc::datagrammi_per_indirizzo()
{
    // The per-address cap holds for datagrams too: so many a second from one address.
    config_.massimo_per_indirizzo = 3;
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QList<Testo> stati;
    // Six different names make six different PCs, so the limit on each single PC cannot be what
    // stops them; only the shared address can.
    for (int k = 0; k < 6; ++k) {
        MessaggioStato s = stato_tipico();
        s.nome = "Studente " + Testo::number(k);
        stati.append(componi_stato(s));
    }
    const QList<Testo> r = datagrammi(porta, stati, 6);
    // A range and not exactly 3, because the allowance is counted over time and more may pass
    // while the six are being handled. What must hold exactly is that each reply matches one PC in
    // the table.
    QVERIFY2(r.size() >= 3 && r.size() < 6, qPrintable(QString::number(r.size())));
    QCOMPARE(server_->pc().quanti(), int(r.size()));
    QVERIFY(registro_.join(QLatin1Char('\n')).contains(QStringLiteral("stati troppo spesso")));
}

void TestStatoPc::avvisi_data()
{
    QTest::addColumn<bool>("copia");
    QTest::addColumn<bool>("diario");
    QTest::addColumn<int>("silenzio_ms");
    QTest::addColumn<QString>("atteso");
    QTest::newRow("nessuno") << false << false << 0 << QStringLiteral("in corso (ripreso)");
    QTest::newRow("copia") << true << false << 0
                           << QStringLiteral("in corso (ripreso) (copia di riserva non salvata)");
    QTest::newRow("diario") << false << true << 0
                            << QStringLiteral("in corso (ripreso) (diario non scritto)");
    // The warnings are added after whatever state is shown, so silence replaces "in corso
    // (ripreso)" but not them.
    QTest::newRow("entrambi, e muto")
        << true << true << 60000
        << QStringLiteral("non risponde (copia di riserva non salvata) (diario non scritto)");
}

// A status that says the rescue copy or the journal could not be written reads back whole from
// every beginning on, and the page's row says so, also once the PC is silent.
void TestStatoPc::avvisi()
{
    QFETCH(bool, copia);
    QFETCH(bool, diario);
    QFETCH(int, silenzio_ms);
    QFETCH(QString, atteso);
    MessaggioStato s = stato_tipico();
    s.ripreso = true;
    s.copia_non_salvata = copia;
    s.diario_non_scritto = diario;
    const Testo m = componi_stato(s);
    // The line is written only when at least one of the two has something to report; an empty one
    // would be refused by the parser.
    QCOMPARE(m.contains("\navvisi "), copia || diario);
    for (qsizetype k = 0; k < m.size(); ++k)
        QCOMPARE(analizza_stato(m.left(k), false).esito, AnalisiStato::Esito::Incompleto);
    const AnalisiStato a = analizza_stato(m, true);
    QCOMPARE(a.esito, AnalisiStato::Esito::Completo);
    QCOMPARE(a.stato, s);

    PcVisto pc;
    pc.stato = a.stato;
    QCOMPARE(stato_visibile(pc, silenzio_ms), atteso);
}

// Builds two genuine replies, an end and 600 seconds of added time, then changes one thing in each
// of the other rows. The status here must be the same as in ordini_autenticati, nonce included, or
// even the genuine ones would fail.
void TestStatoPc::ordini_autenticati_data()
{
    // What arrives, made from the right reply; whether the client takes it.
    QTest::addColumn<Testo>("chiaro");
    QTest::addColumn<bool>("preso");
    MessaggioStato s = stato_tipico();
    s.nonce = "00112233aabbccdd";
    const QByteArray chiave = chiave_ordini(consegna.leftJustified(12, ' '));
    const Testo fine = componi_ordine({RispostaStato::Fine, 0}, s, chiave);
    const Testo tempo = componi_ordine({RispostaStato::Ok, 600}, s, chiave);
    QTest::newRow("fine") << fine << true;
    QTest::newRow("tempo in più") << tempo << true;
    // A plain end, without a mark, is not enough once the status carries a nonce.
    QTest::newRow("fine semplice") << componi_risposta_stato(RispostaStato::Fine) << false;
    QTest::newRow("altra chiave") << componi_ordine({RispostaStato::Fine, 0}, s,
                                                    chiave_ordini("Altra       "))
                                  << false;
    // Only the last digit of the nonce differs, as in a reply to another status of the same PC.
    MessaggioStato altro = s;
    altro.nonce = "00112233aabbccde";
    QTest::newRow("altro stato") << componi_ordine({RispostaStato::Fine, 0}, altro, chiave)
                                 << false;
    // Here the nonce is the right one and the name is not: the mark covers more of the status than
    // its nonce.
    altro = s;
    altro.nome = "Bianchi Anna";
    QTest::newRow("altro PC") << componi_ordine({RispostaStato::Ok, 600}, altro, chiave) << false;
    QTest::newRow("tempo cambiato") << sostituisci(tempo, "extra 600", "extra 900") << false;
    QTest::newRow("OK al posto di FINE") << sostituisci(fine, "FINE", "OK") << false;
    // Drops the newline and the last two characters of the mark, then puts the newline back, so
    // that only the length of the mark is wrong.
    QTest::newRow("marca tagliata") << fine.left(fine.size() - 3) + "\n" << false;
    QTest::newRow("senza la fine della riga") << fine.chopped(1) << false;
    QTest::newRow("marca maiuscola")
        << fine.left(fine.indexOf("mac ") + 4) + fine.mid(fine.indexOf("mac ") + 4).toUpper()
        << false;
}

// An order counts only with this test's key, for this very status: a reply copied from another
// PC or from an earlier exchange, or made without the key, is no order.
void TestStatoPc::ordini_autenticati()
{
    QFETCH(Testo, chiaro);
    QFETCH(bool, preso);
    MessaggioStato s = stato_tipico();
    s.nonce = "00112233aabbccdd";
    const QByteArray chiave = chiave_ordini(consegna.leftJustified(12, ' '));
    // The key is the password's, whatever blanks pad its field.
    QCOMPARE(chiave, chiave_ordini(consegna));
    const OrdineStato o = analizza_ordine(chiaro, s, chiave);
    // A refused reply does not raise an error; it comes back as Nessuna, which the client can
    // treat as no answer at all.
    QCOMPARE(o.risposta != RispostaStato::Nessuna, preso);
    if (preso) QCOMPARE(componi_ordine(o, s, chiave), chiaro);
    // Shorter than the shortest status that asks for it: no amplifier.
    MessaggioStato corto;
    corto.nonce = s.nonce;
    // massimo_byte_risposta has to lie between the two: no shorter than an end with 99999 seconds,
    // and shorter than a status with empty fields and a nonce. A longer reply format would have to
    // respect both checks.
    QVERIFY(componi_ordine({RispostaStato::Fine, 99999}, s, chiave).size() <=
            massimo_byte_risposta);
    QVERIFY(componi_stato(corto).size() > massimo_byte_risposta);
    // A status without a nonce takes no authenticated order.
    QCOMPARE(
        analizza_ordine(componi_ordine({RispostaStato::Fine, 0}, s, chiave), stato_tipico(), chiave)
            .risposta,
        RispostaStato::Nessuna);
}

// Time added and a single end: through the real server's datagram port, each reply
// authenticated for the status it answers; a client from before orders still gets its end,
// never the time it could not apply. The class list's allowance comes with the first status.
void TestStatoPc::ordini_a_un_pc()
{
    // The allowances are looked up by a normalised name, so the list's "Verdi Luca" also covers
    // the "VERDI  luca" sent below, with capitals and a double blank. The first number is in
    // minutes, the second is a percentage.
    config_.tempo_extra.insert(chiave_nome(QStringLiteral("Verdi Luca")), TempoExtra{0, 30});
    config_.tempo_extra.insert(chiave_nome(QStringLiteral("Neri Carla")), TempoExtra{10, 0});
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    const QByteArray chiave = chiave_ordini(consegna);
    // Sends one status and reads the reply as the client would: with a nonce the mark is verified,
    // without one only the plain answer is read and the time is given as 0. No reply yields -1
    // seconds, which none of the expected orders has. The status is a copy, so the nonce does not
    // stay on the caller's.
    const auto manda = [&](MessaggioStato s, const Testo& nonce) {
        s.nonce = nonce;
        const QList<Testo> r = datagrammi(porta, {componi_stato(s)}, 1);
        if (r.size() != 1) return OrdineStato{RispostaStato::Nessuna, -1};
        return nonce.isEmpty() ? OrdineStato{analizza_risposta_stato(r[0]), 0}
                               : analizza_ordine(r[0], s, chiave);
    };
    MessaggioStato rossi = stato_tipico();
    MessaggioStato verdi = stato_tipico();
    verdi.nome = "VERDI  luca";
    MessaggioStato neri = stato_tipico();
    neri.nome = "Neri Carla";
    QCOMPARE(manda(rossi, "0000000000000001"), (OrdineStato{RispostaStato::Ok, 0}));
    // 30% of the client's default hour; ten minutes.
    QCOMPARE(manda(verdi, "0000000000000002"), (OrdineStato{RispostaStato::Ok, 1080}));
    QCOMPARE(manda(neri, "0000000000000003"), (OrdineStato{RispostaStato::Ok, 600}));
    QCOMPARE(manda(neri, {}), (OrdineStato{RispostaStato::Ok, 0}));

    // A PC is identified by its address and name with a newline between them, a character that a
    // name in a valid status cannot contain.
    const QString id_rossi = QStringLiteral("127.0.0.1\nRossi Mario");
    QVERIFY(
        !server_->aggiungi_tempo(QStringLiteral("127.0.0.1\nNessuno"), 300, QStringLiteral("t")));
    QVERIFY(server_->aggiungi_tempo(id_rossi, 300, QStringLiteral("la prova")));
    QVERIFY(server_->aggiungi_tempo(id_rossi, 600, QStringLiteral("la prova")));
    // The reply carries the total, 300 plus 600, and not the latest addition. The same total is
    // repeated in later replies, so a lost datagram costs nothing and a repeated one does not add
    // time twice.
    QCOMPARE(manda(rossi, "0000000000000004"), (OrdineStato{RispostaStato::Ok, 900}));
    PcVisto p =
        server_->pc().trova(QStringLiteral("Rossi Mario"), QStringLiteral("127.0.0.1")).value();
    QCOMPARE(p.extra_s, 900);
    QVERIFY(registro_.join('\n').contains(QRegularExpression(
        QStringLiteral("10 minuti in più a Rossi Mario \\(127\\.0\\.0\\.1\\) alle "
                       "\\d\\d:\\d\\d:\\d\\d \\(la prova\\)"))));
    // The row tells it is on its way until the PC reports it applied.
    QVERIFY2(QString::fromUtf8(p.json).contains(QStringLiteral(", in arrivo al PC")),
             p.json.constData());
    // The PC now reports 900 seconds, equal to the total granted, and the row changes from "in
    // arrivo al PC" to the time added: 900 seconds are 15 minutes.
    rossi.extra_s = 900;
    QCOMPARE(manda(rossi, "0000000000000005"), (OrdineStato{RispostaStato::Ok, 900}));
    p = server_->pc().trova(QStringLiteral("Rossi Mario"), QStringLiteral("127.0.0.1")).value();
    QVERIFY2(QString::fromUtf8(p.json).contains(
                 QRegularExpression(QStringLiteral("\"extra\":\"\\+15 min alle \\d\\d:\\d\\d\""))),
             p.json.constData());

    // One PC ended: that one only, and for good.
    QVERIFY(
        server_->termina_uno(QStringLiteral("127.0.0.1\nNeri Carla"), QStringLiteral("la prova")));
    // A second end for the same PC is refused and so does not replace the time and the reason
    // already recorded, which the row still shows below.
    QVERIFY(
        !server_->termina_uno(QStringLiteral("127.0.0.1\nNeri Carla"), QStringLiteral("ancora")));
    QVERIFY(registro_.join('\n').contains(
        QRegularExpression(QStringLiteral("test terminato per Neri Carla \\(127\\.0\\.0\\.1\\) "
                                          "alle \\d\\d:\\d\\d:\\d\\d \\(la prova\\)"))));
    // The end comes together with the 600 seconds granted earlier; the client without a nonce gets
    // the plain end. Rossi, at the same address, carries on with his 900.
    QCOMPARE(manda(neri, "0000000000000006"), (OrdineStato{RispostaStato::Fine, 600}));
    QCOMPARE(manda(neri, {}), (OrdineStato{RispostaStato::Fine, 0}));
    QCOMPARE(manda(rossi, "0000000000000007"), (OrdineStato{RispostaStato::Ok, 900}));
    QVERIFY(!server_->aggiungi_tempo(QStringLiteral("127.0.0.1\nNeri Carla"), 300,
                                     QStringLiteral("t")));
    p = server_->pc().trova(QStringLiteral("Neri Carla"), QStringLiteral("127.0.0.1")).value();
    QVERIFY2(QString::fromUtf8(p.json).contains(QRegularExpression(QStringLiteral(
                 "\"terminata\":\"terminata alle \\d\\d:\\d\\d:\\d\\d \\(la prova\\)\""))),
             p.json.constData());
    // Delivered: no more orders for it.
    neri.stato = StatoProva::Consegnato;
    // The end gives way to Ok once the PC has delivered, but the total of added time stays in the
    // reply.
    QCOMPARE(manda(neri, "0000000000000008"), (OrdineStato{RispostaStato::Ok, 600}));
}

// Provides a main with an event loop, which the sockets need, but without a graphical session. The
// moc include after it is required because a class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestStatoPc)
#include "test_stato_pc.moc"
