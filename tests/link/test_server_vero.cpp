// The client against the teacher's real server, in-process on 127.0.0.1: the questionnaire comes
// down, the result goes up, the server stores it and acknowledges it.

#include "banco.h"

#include "server/comandi/comando_import.h"
#include "server/esiti/archivio_esiti.h"
#include "server/questionario/questionario.h"
#include "server/servizio/server_quadrivo.h"
#include "support/finestra.h"
#include "window/quizz.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// A client window downloads a three-question test from a server in the same process, gets two
// answers wrong, sends the result and receives the receipt. The server listens first, because the
// window needs the port it obtained. The outcome is then checked from several sides: the fake
// services on the client, the server's signal, and the archive reopened after the server closes.
// The wrong answers collected while answering become the expected content of the stored row.
class TestServerVero : public QObject
{
    Q_OBJECT

  private slots:
    void scarica_risponde_e_invia();
};

void TestServerVero::scarica_risponde_e_invia()
{
    QTemporaryDir cartella;
    QVERIFY(cartella.isValid());
    // The client keeps its rescue copy in the working directory.
    const QString prima = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cartella.path()));
    // Runs on the early return of a failed check too. Declared after the temporary folder, it is
    // destroyed first, so the process has left the folder before its removal.
    const auto ritorna = qScopeGuard([&] { QDir::setCurrent(prima); });

    QuestionarioProva prova; // start "via", delivery "cons", correction "corr", 3 questions
    ConfigurazioneServer config;
    config.questionario =
        prepara_questionario(testo_questionario(prova), config.impostazioni.codice_client);
    QVERIFY(!config.questionario.ha_errori());
    config.nome_questionario = QStringLiteral("prova.txt");
    config.percorso_esiti = cartella.filePath(QStringLiteral("results.sqlite"));
    config.sincronia = Sincronia::Normale;
    QStringList registro;
    config.registro = [&registro](const QString& riga) { registro << riga; };
    const qsizetype lunghezza = config.questionario.testo.size();

    ServerQuadrivo server(config);
    QString errore;
    // Port 0 lets the system pick a free port, so parallel runs do not collide; a returned 0 means
    // that listening failed.
    const quint16 porta = server.ascolta(QHostAddress(QHostAddress::LocalHost), 0, &errore);
    QVERIFY2(porta != 0, qPrintable(errore));
    QStringList registrati;
    connect(&server, &ServerQuadrivo::esito_registrato, this,
            [&registrati](const QString& nome) { registrati << nome; });

    ServiziProva finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("BIANCHI LUCA"));
    FineFinestra fine(finti.orologio, 7000, [&] { return byte_scaricati(finestra) >= lunghezza; });
    QVERIFY(carica_da(finestra, QStringLiteral("127.0.0.1[%1]").arg(porta)));
    QVERIFY2(controllo(finestra, "Cmdconferma")->isEnabled(),
             qPrintable(registro.join(QLatin1Char('\n'))));
    QCOMPARE(finestra.prova().numero_quiz, qint16(3));

    // Question 1 gets its right answer, 1; question 2 gets 3 and question 3 gets 1, both wrong.
    // That leaves one right out of three in the archive.
    const auto sbagliate = rispondi_a_tutte(
        finestra, finti.dialoghi, [](int d) { return d == 1   ? 1
                                                     : d == 2 ? 3
                                                              : 1; }, "corr");
    QCOMPARE(sbagliate.size(), 2);
    invia_e_rivedi(finestra, finti.dialoghi, "corr");

    QCOMPARE(finti.terminazione.volte, 1);
    QCOMPARE(dialoghi_con(finti.dialoghi, testo_ricevuta), 1);
    // Comparing the whole list also catches a result registered twice.
    QCOMPARE(registrati, QStringList{QStringLiteral("BIANCHI LUCA")});
    // Acknowledged: the rescue copy is gone.
    QVERIFY(QDir(QStringLiteral("esiti-da-consegnare")).isEmpty());

    server.chiudi();
    ArchivioEsiti archivio;
    QVERIFY2(archivio.apri(config.percorso_esiti, Sincronia::Normale, true, errore),
             qPrintable(errore));
    QList<EsitoRegistrato> esiti;
    QVERIFY2(archivio.leggi_esiti(esiti, errore), qPrintable(errore));
    // A failed comparison returns from the test, so the indexing below never touches an empty
    // list.
    QCOMPARE(esiti.size(), 1);
    QCOMPARE(esiti[0].nome, QStringLiteral("BIANCHI LUCA"));
    // This is the address written in the message, which need not be the loopback one the
    // connection uses.
    QCOMPARE(esiti[0].ip_messaggio, QString::fromLatin1(ip_mostrato(finestra)));
    QCOMPARE(esiti[0].esatte, 1);
    QCOMPARE(esiti[0].totale, 3);
    // List equality depends on order: the wrong answers must be stored as they were given, here
    // question 3 before question 2.
    QList<RispostaErrata> attese;
    for (const auto& [d, r] : sbagliate)
        attese.append({d, r});
    QCOMPARE(esiti[0].errate, attese);
    // The fingerprint that keeps a later import of the same result from storing it twice: the
    // SHA-256 of the message as it travelled,
    // "cons        \r\nBIANCHI LUCA.192.0.2.2\r\n 1   3\r\n\r\n 3  1\r\n 2  3\r\n".
    QCOMPARE(esiti[0].impronta,
             QStringLiteral("aabc38039a1c028d9b236f831d49f02bbab0d60eb5ca5b1bd8d7e1630af8396f"));
    QVERIFY(esiti[0].importato_da.isEmpty());
}

QTEST_MAIN(TestServerVero)
#include "test_server_vero.moc"
