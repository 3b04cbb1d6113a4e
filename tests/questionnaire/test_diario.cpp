// The journal of a running test: written and read back to the same test, and refused whole when
// any part of it was changed, cut, signed with other secrets or does not fit together.

#include "core/impostazioni.h"
#include "model/diario.h"
#include "scramble/cripto.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Reproducible values for the draw.
class CasualeRipetibile : public Casuale
{
  public:
    void semina(quint32 seme) override { generatore_.seed(seme); }
    float prossimo() override { return float(generatore_.bounded(1 << 24)) / float(1 << 24); }

  private:
    QRandomGenerator generatore_{7};
};

Testo questionario(int domande)
{
    Testo t = "via\ncons\ncorr\n100\n-\n      1\n";
    for (int d = 1; d <= domande; ++d) {
        const Testo n = Testo::number(d);
        t += "Domanda " + n + "\nTesto " + n + "\n\n\n\n\n-\n";
        t += "Uno " + n + "\nDue " + n + "\nTre " + n + "\n";
        // The last question has only two answers, so not every draw is alike.
        t += (d == domande ? Testo() : "Quattro " + n) + "\n\n" + Testo::number(d % 3 + 1) + "\n";
    }
    cripto_testo(t, Impostazioni{}.chiave_iniziale_testo);
    return t;
}

// A test run as the client runs it: read, drawn, and `risposte` questions answered.
struct Corsa
{
    Diario diario;
    Prova prova;
};
Corsa corsa(int domande, int risposte)
{
    Corsa c;
    c.diario.questionario = questionario(domande);
    c.diario.nome = "ROSSI MARIO";
    c.diario.ip = "192.0.2.7";
    c.diario.host = "aula3";
    c.diario.porta = 100;
    c.diario.limite_s = 1800;
    c.diario.usati_ms = 754321;
    Testo dati = c.diario.questionario;
    qint32 cursore = 1;
    esamina_questionario(dati, qint32(dati.size()), 173, c.prova.testata, cursore);
    azzera_scelte(c.prova);
    carica_quiz(c.prova, dati, cursore);
    CasualeRipetibile casuale;
    mischiatutto(c.prova, casuale, c.diario.nome, c.prova.numero_quiz);
    for (int k = 1; k <= c.prova.numero_quiz; ++k)
        c.diario.estratti.append(c.prova.estratti(k));
    for (int k = 1; k <= risposte; ++k) {
        const int scelta = (k * 2) % 6; // 0 (none checked) and every option
        c.prova.corrente = qint16(k + 1);
        registra_risposta(c.prova, scelta);
        c.diario.scelte.append(qint8(scelta));
    }
    c.prova.corrente = qint16(risposte + 1);
    return c;
}

bool uguali(const Prova& a, const Prova& b)
{
    return a.quiz == b.quiz && a.numero_quiz == b.numero_quiz && a.estratti == b.estratti &&
           a.errati == b.errati && a.nerrati == b.nerrati && a.esatte == b.esatte &&
           a.corrente == b.corrente && a.durata == b.durata &&
           a.testata.pwd_correzione.get() == b.testata.pwd_correzione.get() &&
           a.testata.pwd_consegna.get() == b.testata.pwd_consegna.get();
}

} // namespace

class TestDiario : public QObject
{
    Q_OBJECT

  private slots:
    void ripreso_com_era_data();
    void ripreso_com_era();
    void rifiutato_data();
    void rifiutato();
};

void TestDiario::ripreso_com_era_data()
{
    QTest::addColumn<int>("domande");
    QTest::addColumn<int>("risposte");

    QTest::newRow("appena iniziata") << 5 << 0;
    QTest::newRow("a meta'") << 5 << 3;
    QTest::newRow("tutte risposte") << 5 << 5;
    QTest::newRow("questionario pieno") << 299 << 150;
}

void TestDiario::ripreso_com_era()
{
    QFETCH(int, domande);
    QFETCH(int, risposte);

    const Corsa c = corsa(domande, risposte);
    const Testo byte = componi_diario(c.diario, Impostazioni{});
    // The questionnaire is kept scrambled: no password is in the file in clear.
    QVERIFY(!byte.contains("corr\n"));
    const std::optional<Ripresa> r = leggi_diario(byte, Impostazioni{});
    QVERIFY(r);
    QVERIFY(r->diario == c.diario);
    QVERIFY(uguali(r->prova, c.prova));
    QCOMPARE(r->prova.nerrati + r->prova.esatte, risposte);
    QCOMPARE(messaggio_esiti(r->prova, "X", "1.2.3.4", " 0"),
             messaggio_esiti(c.prova, "X", "1.2.3.4", " 0"));
}

void TestDiario::rifiutato_data()
{
    QTest::addColumn<int>("caso");

    QTest::newRow("vuoto") << 0;
    QTest::newRow("un byte del questionario cambiato") << 1;
    QTest::newRow("una scelta cambiata") << 2;
    QTest::newRow("marca cambiata") << 3;
    QTest::newRow("troncato") << 4;
    QTest::newRow("un byte in piu'") << 5;
    QTest::newRow("altro codice di accesso") << 6;
    QTest::newRow("estrazione che ripete una domanda") << 7;
    QTest::newRow("opzione fuori da A..E") << 8;
    QTest::newRow("piu' risposte che domande") << 9;
    QTest::newRow("risposta corretta spostata") << 10;
    QTest::newRow("questionario KILL") << 11;
}

// Cases 7 to 11 are signed properly: the mark is not all that stands between a journal and a
// test that cannot exist.
void TestDiario::rifiutato()
{
    QFETCH(int, caso);

    Corsa c = corsa(6, 3);
    Impostazioni impostazioni;
    if (caso == 7) c.diario.estratti[1].numero = c.diario.estratti[0].numero;
    if (caso == 8) c.diario.scelte[1] = 6;
    if (caso == 9) c.diario.scelte.append(QList<qint8>(4, 1));
    if (caso == 10)
        c.diario.estratti[0].pos_corretta = qint16(c.diario.estratti[0].pos_corretta % 3 + 1);
    if (caso == 11) {
        c.diario.questionario = "KILL";
        cripto_testo(c.diario.questionario, 173);
    }
    Testo byte = componi_diario(c.diario, impostazioni);
    QVERIFY(decodifica_diario(byte));
    if (caso == 0) byte.clear();
    if (caso == 1) byte[40] = char(byte[40] ^ 1);
    if (caso == 2) byte[byte.size() - 32 - 10 - 2] = char(byte[byte.size() - 32 - 10 - 2] ^ 1);
    if (caso == 3) byte[byte.size() - 1] = char(byte.back() ^ 0x80);
    if (caso == 4) byte.chop(1);
    if (caso == 5) byte.append('\0');
    if (caso == 6) impostazioni.codice_client = "aaaaaaaaaa";

    QVERIFY(!leggi_diario(byte, impostazioni));
}

QTEST_APPLESS_MAIN(TestDiario)
#include "test_diario.moc"
