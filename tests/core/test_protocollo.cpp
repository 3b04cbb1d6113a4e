/*
 * Pins the fixed words and the results message byte by byte, then feeds a composed message to the
 * analyser and composes it again. The two directions have to agree: what componi_esiti writes,
 * analizza_esiti must split into the same name, address and wrong answers.
 */
#include "core/esiti.h"
#include "core/protocollo.h"

#include <QTest>

// The words both programs take from one place: a change here would break every deployed peer,
// so the bytes are pinned as they travel.
class TestProtocollo : public QObject
{
    Q_OBJECT

  private slots:
    void parole_fisse();
    void esempio_dei_risultati();
    void risultati_ricomposti_dal_lettore();
};

void TestProtocollo::parole_fisse()
{
    QCOMPARE(lunghezza_codice, 10);
    QCOMPARE(larghezza_password, 12);
    QCOMPARE(porta_predefinita, 100);
    QCOMPARE(prefisso_kill, Testo("KILL"));
    QCOMPARE(risposta_kill, Testo("KILL\n\n\n\n\n0\n"));
    QCOMPARE(risposta_conferma, Testo("OK"));
    QCOMPARE(prefisso_media, '_');
}

// Five questions, four right, question 2 answered with its answer 3: 53 bytes.
void TestProtocollo::esempio_dei_risultati()
{
    // The password is padded to its 12 characters. Name, dot and address take 20, the score 6, the
    // wrong answer 5 and the five CR LF pairs 10, which makes 53.
    const Testo pwd = "consegna    ";
    const Testo m = componi_esiti(pwd, "ALUNNO UNO", "192.0.2.7", riga_punteggio(4, 5), {{2, 3}});
    QCOMPARE(m, pwd + "\r\nALUNNO UNO.192.0.2.7\r\n 4   5\r\n\r\n 2  3\r\n");
    QCOMPARE(m.size(), 53);
    QCOMPARE(componi_esiti(pwd, "A", "1.2.3.4", riga_punteggio(5, 5), {}),
             pwd + "\r\nA.1.2.3.4\r\n 5   5\r\n\r\n");
}

void TestProtocollo::risultati_ricomposti_dal_lettore()
{
    AttesiEsiti attesi;
    attesi.pwd_consegna = "consegna    ";
    attesi.domande = {{3, 1}, {4, 2}, {2, 2}};
    // The name holds dots and a dot also joins it to the address, so cutting at the first one
    // would lose part of the name.
    const Testo m = componi_esiti(attesi.pwd_consegna, "NOME.CON.PUNTI", "10.0.0.1",
                                  riga_punteggio(1, 3), {{3, 1}, {1, 2}});
    const AnalisiEsiti a = analizza_esiti(m, attesi, true);
    QCOMPARE(a.stato, AnalisiEsiti::Stato::Completo);
    QCOMPARE(a.esito.nome, Testo("NOME.CON.PUNTI"));
    QCOMPARE(a.esito.ip_messaggio, Testo("10.0.0.1"));
    QCOMPARE(a.esito.errate, (QList<RispostaErrata>{{3, 1}, {1, 2}}));
    // Composing the analysed result again must give the same bytes, so nothing was lost or
    // normalised on the way.
    QCOMPARE(componi_esiti(attesi.pwd_consegna, a.esito), m);
}

QTEST_GUILESS_MAIN(TestProtocollo)
#include "test_protocollo.moc"
