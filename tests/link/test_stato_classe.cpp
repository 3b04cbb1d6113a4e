// Two students' clients against the teacher's real server: their statuses reach it while the
// test runs, and the order to end the test for everyone reaches both at their next status.

#include "classe_viva.h"

#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

class TestStatoClasse : public QObject
{
    Q_OBJECT

  private slots:
    void fine_per_tutti_a_due_client();
};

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

QTEST_MAIN(TestStatoClasse)
#include "test_stato_classe.moc"
