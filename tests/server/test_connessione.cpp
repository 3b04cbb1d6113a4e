// A connection's phases without a socket: what comes in, in pieces, with the quiet, the time
// limit and the client's close between them, and what the connection asks for each.

#include "core/esiti.h"
#include "core/impostazioni.h"
#include "core/messaggio_stato.h"
#include "scramble/cripto.h"
#include "server/rete/connessione.h"

#include <QTest>

// Plays a script of message pieces and events on a MacchinaConnessione and compares its answers,
// step by step, with the expected ones. passi_data gives the message in clear, the script, the
// kill_a_tutti flag and the answers in words; passi scrambles the message, calls the method that
// matches each step and lets descrivi put the returned Passo into words. The clock is a plain
// number that passi moves forward, so a time limit is reached by calling its event and not by
// waiting. At the end the text kept by the machine is compared with the message.
class TestConnessione : public QObject
{
    Q_OBJECT

  private slots:
    void passi_data();
    void passi();
};

namespace {

// The trailing spaces are part of the value. The rules and the message built by esiti() use this
// same constant, so the two agree.
const Testo consegna = "C0ns3gna#   ";

RegoleConnessione regole(bool kill_a_tutti)
{
    RegoleConnessione r;
    r.chiave = Impostazioni{}.chiave_iniziale_testo;
    r.codice = Impostazioni{}.codice_client;
    r.attesi.pwd_consegna = consegna;
    // Three entries, in step with totale = 3 in esiti() and domande = 3 in stato(). A change here
    // has to be carried over there.
    r.attesi.domande = {{3, 1}, {2, 2}, {4, 3}};
    r.kill_a_tutti = kill_a_tutti;
    return r;
}

// Two right out of three and one wrong answer: this is what the rows read back as "registra 2/3".
Testo esiti()
{
    EsitoStudente e;
    e.nome = "ROSSI MARIO";
    e.ip_messaggio = "192.0.2.7";
    e.esatte = 2;
    e.totale = 3;
    e.errate = {{2, 1}};
    return componi_esiti(consegna, e);
}

// Question 2 of 3. The row "stato errato" looks for the text "domanda 2 3" that comes from these
// two numbers.
Testo stato()
{
    MessaggioStato s;
    s.nome = "ROSSI MARIO";
    s.ip = "192.0.2.7";
    s.domanda = 2;
    s.domande = 3;
    return componi_stato(s);
}

// How a step reads in the table: the kind, and what matters beside it.
QString descrivi(const Passo& p)
{
    // Every case returns its own words except Chiudi, which leaves the switch because its reason
    // is in evento, read by the second one.
    switch (p.cosa) {
    case Passo::Cosa::Niente:
        return QStringLiteral("-");
    case Passo::Cosa::Questionario:
        return QStringLiteral("questionario");
    case Passo::Cosa::Kill:
        return p.forse_esiti ? QStringLiteral("kill, forse esiti") : QStringLiteral("kill");
    case Passo::Cosa::Registra:
        return QStringLiteral("registra %1/%2").arg(p.esiti.esito.esatte).arg(p.esiti.esito.totale);
    // The reason is cut at its first ";", so the rows of the table hold just the first part of a
    // longer message.
    case Passo::Cosa::Scarta:
        return (p.sempre ? QStringLiteral("scarta sempre: ") : QStringLiteral("scarta: ")) +
               p.motivo.section(QLatin1Char(';'), 0, 0);
    case Passo::Cosa::Stato:
        return QStringLiteral("stato domanda %1").arg(p.stato.domanda);
    case Passo::Cosa::StatoErrato:
        return QStringLiteral("stato errato");
    case Passo::Cosa::Chiudi:
        break;
    }
    switch (p.evento) {
    case Passo::Evento::Nessuno:
        return QStringLiteral("chiudi");
    case Passo::Evento::Muta:
        return QStringLiteral("chiudi: muta");
    case Passo::Evento::PochiByte:
        return QStringLiteral("chiudi: pochi byte");
    case Passo::Evento::ChiusaPochiByte:
        return QStringLiteral("chiudi: chiusa dopo pochi byte");
    case Passo::Evento::StatoIncompleto:
        return QStringLiteral("chiudi: stato incompleto");
    case Passo::Evento::RispostaNonLetta:
        return QStringLiteral("chiudi: risposta non letta");
    }
    return {};
}

} // namespace

// Each step is a piece of the message ("+N": its next N bytes, "+": the rest) or an event:
// "quiete" (the quiet after ten bytes is over), "attesa" (the time is up), "fine" (the client
// closed), "dopo kill" (the sending side was closed after a KILL). The message is scrambled
// whole, as a client sends it.
void TestConnessione::passi_data()
{
    QTest::addColumn<Testo>("messaggio");
    // passi and attesi go in pairs: each step adds one entry to what was seen, so the two lists of
    // a row must have the same length.
    QTest::addColumn<QStringList>("passi");
    QTest::addColumn<bool>("kill_a_tutti");
    QTest::addColumn<QStringList>("attesi");
    const Testo codice = Impostazioni{}.codice_client;

    QTest::newRow("codice") << codice << QStringList{"+"} << false << QStringList{"questionario"};
    QTest::newRow("codice a pezzi")
        << codice << QStringList{"+4", "+"} << false << QStringList{"-", "questionario"};
    QTest::newRow("codice con kill a tutti")
        << codice << QStringList{"+"} << true << QStringList{"kill"};
    // Ten bytes that are not the code get no answer at once; the KILL comes when the quiet ends.
    QTest::newRow("codice errato, poi la quiete")
        << Testo("xxxxxxxxxx") << QStringList{"+", "quiete"} << false
        << QStringList{"-", "kill, forse esiti"};
    QTest::newRow("risposta non letta")
        << codice << QStringList{"+", "attesa"} << false
        << QStringList{"questionario", "chiudi: risposta non letta"};
    QTest::newRow("esiti") << esiti() << QStringList{"+"} << false << QStringList{"registra 2/3"};
    QTest::newRow("esiti, dieci byte soli e poi il resto")
        << esiti() << QStringList{"+10", "+"} << false << QStringList{"-", "registra 2/3"};
    // The first 30 bytes stop in the middle of a line. This row and the next differ in how the
    // wait ends: a close by the client is named in the reason, an expired time is not.
    QTest::newRow("esiti troncati e chiusi")
        << esiti().left(30) << QStringList{"+", "fine"} << false
        << QStringList{"-",
                       "scarta: connessione chiusa dal client: messaggio interrotto a metà riga"};
    QTest::newRow("esiti troncati e scaduti")
        << esiti().left(30) << QStringList{"+", "attesa"} << false
        << QStringList{"-", "scarta: messaggio interrotto a metà riga"};
    // The bytes that come after the KILL are still taken in, each with "-" as the answer, and the
    // verdict is given when the client closes.
    QTest::newRow("esiti dopo un kill")
        << esiti() << QStringList{"+10", "quiete", "dopo kill", "+", "fine"} << false
        << QStringList{"-", "kill, forse esiti", "-", "-",
                       "scarta sempre: consegna arrivata a pezzi: i primi 10 byte sono arrivati "
                       "soli e hanno avuto KILL, il resto dopo"};
    // 9000 bytes exceed the limit of 8192, and the refusal comes with the piece itself, without
    // waiting for an event.
    QTest::newRow("troppi byte") << Testo(9000, 'a') << QStringList{"+"} << false
                                 << QStringList{
                                        "scarta: più di 8192 byte: non è un messaggio dei client"};
    QTest::newRow("stato") << stato() << QStringList{"+"} << false
                           << QStringList{"stato domanda 2"};
    // The same ten-byte start that leads to a KILL for results must not start a quiet when it
    // belongs to a status message.
    QTest::newRow("stato a pezzi, dieci byte soli")
        << stato() << QStringList{"+10", "quiete", "+"} << false
        << QStringList{"-", "nessuna quiete", "stato domanda 2"};
    QTest::newRow("stato errato") << Testo(stato()).replace("domanda 2 3", "domanda x 3")
                                  << QStringList{"+"} << false << QStringList{"stato errato"};
    QTest::newRow("stato incompleto") << stato().left(40) << QStringList{"+", "attesa"} << false
                                      << QStringList{"-", "chiudi: stato incompleto"};
    QTest::newRow("muta") << Testo() << QStringList{"attesa"} << false
                          << QStringList{"chiudi: muta"};
    QTest::newRow("pochi byte") << Testo("abc") << QStringList{"+", "attesa"} << false
                                << QStringList{"-", "chiudi: pochi byte"};
    QTest::newRow("pochi byte e chiusa") << Testo("abc") << QStringList{"+", "fine"} << false
                                         << QStringList{"-", "chiudi: chiusa dopo pochi byte"};
}

void TestConnessione::passi()
{
    QFETCH(Testo, messaggio);
    QFETCH(QStringList, passi);
    QFETCH(bool, kill_a_tutti);
    QFETCH(QStringList, attesi);
    const RegoleConnessione r = regole(kill_a_tutti);
    // A copy is scrambled in place; messaggio stays in clear for the comparison at the end.
    Testo cifrato = messaggio;
    cripto_testo(cifrato, r.chiave);
    qint64 ora = 1000;
    MacchinaConnessione m(r, ora);
    // Before anything arrives, the deadline is counted from the moment of creation.
    QCOMPARE(m.scadenza(), ora + r.attesa_ms);
    qsizetype letti = 0;
    QStringList visti;
    for (const QString& passo : std::as_const(passi)) {
        // Time moves at each step, so a deadline counted from a later moment differs from the
        // first one.
        ora += 10;
        if (passo.startsWith(QLatin1Char('+'))) {
            // "+10" takes ten bytes and a bare "+" takes what is left after letti: "+10", "+"
            // splits the message at offset 10.
            const qsizetype n = passo.size() > 1 ? passo.mid(1).toInt() : cifrato.size() - letti;
            visti << descrivi(m.ricevuti(cifrato.mid(letti, n), ora));
            letti += n;
        } else if (passo == QStringLiteral("quiete")) {
            // Only a quiet that was started ends.
            visti << (m.quiete() == 0 ? QStringLiteral("nessuna quiete")
                                      : descrivi(m.fine_quiete(ora)));
        } else if (passo == QStringLiteral("attesa")) {
            visti << descrivi(m.fine_attesa());
        } else if (passo == QStringLiteral("fine")) {
            visti << descrivi(m.chiusa_dal_client());
        } else if (passo == QStringLiteral("dopo kill")) {
            // From here a different limit applies, counted from this moment. The call gives no
            // Passo to describe, so "-" is added by hand to keep visti in step with passi.
            m.dopo_kill(ora);
            QCOMPARE(m.scadenza(), ora + r.attesa_dopo_kill_ms);
            visti << QStringLiteral("-");
        }
    }
    QCOMPARE(visti, attesi);
    // Everything kept is the message unscrambled, never past the limit.
    QCOMPARE(m.chiaro(), messaggio.left(qMin<qsizetype>(letti, r.massimo_byte)));
}

QTEST_GUILESS_MAIN(TestConnessione)
#include "test_connessione.moc"
