#include "server/archivio_esiti.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QDateTime alle(int ora, int minuto)
{
    return QDateTime(QDate(2024, 5, 6), QTime(ora, minuto, 0));
}

EsitoRegistrato esito(const QString& nome, const QString& ip, int esatte, int totale,
                      QList<RispostaErrata> errate, const QDateTime& quando)
{
    EsitoRegistrato e;
    e.ricevuto = quando;
    e.questionario = QStringLiteral("verifica.txt");
    e.nome = nome;
    e.ip_messaggio = ip;
    e.ip_connessione = ip;
    e.esatte = esatte;
    e.totale = totale;
    e.errate = errate;
    return e;
}

} // namespace

class TestArchivio : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void registra_e_rilegge_dopo_la_riapertura();
    void csv_per_un_foglio_di_calcolo();
    void chi_ha_scaricato_e_non_ha_consegnato();
    void file_mancante_o_non_valido();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString percorso_;
};

void TestArchivio::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    percorso_ = dir_->filePath(QStringLiteral("risultati.sqlite"));
}

void TestArchivio::registra_e_rilegge_dopo_la_riapertura()
{
    QString errore;
    {
        ArchivioEsiti a;
        QVERIFY2(a.apri(percorso_, Sincronia::Completa, false, errore), qPrintable(errore));
        QVERIFY2(a.registra_esiti({esito(QStringLiteral("Anna Bianchi"), QStringLiteral("10.0.0.5"),
                                         1, 3, {{3, 2}, {1, 4}}, alle(9, 0)),
                                   esito(QStringLiteral("Carlo"), QStringLiteral("10.0.0.6"), 3, 3,
                                         {}, alle(9, 1))},
                                  errore),
                 qPrintable(errore));
        QVERIFY(a.registra_scartati(
            {{alle(9, 2), QStringLiteral("10.0.0.7"), QStringLiteral("password di consegna errata"),
              QByteArray("************\r\nX.1.2.3.4\r\n")}},
            errore));
    }
    ArchivioEsiti b;
    QVERIFY2(b.apri(percorso_, Sincronia::Completa, true, errore), qPrintable(errore));
    QList<EsitoRegistrato> esiti;
    QList<Scartato> scartati;
    QVERIFY(b.leggi_esiti(esiti, errore));
    QVERIFY(b.leggi_scartati(scartati, errore));
    QCOMPARE(esiti.size(), 2);
    QCOMPARE(esiti[0].nome, QStringLiteral("Anna Bianchi"));
    QCOMPARE(esiti[0].ricevuto, alle(9, 0));
    QCOMPARE(esiti[0].esatte, 1);
    QCOMPARE(esiti[0].totale, 3);
    // The order in which the wrong answers were given is kept.
    QCOMPARE(esiti[0].errate, (QList<RispostaErrata>{{3, 2}, {1, 4}}));
    QVERIFY(esiti[1].errate.isEmpty());
    QCOMPARE(scartati.size(), 1);
    QCOMPARE(scartati[0].motivo, QStringLiteral("password di consegna errata"));
    QVERIFY(scartati[0].contenuto.startsWith("************\r\n"));
}

void TestArchivio::csv_per_un_foglio_di_calcolo()
{
    const QList<EsitoRegistrato> esiti = {
        esito(QStringLiteral("Rossi, Mario"), QStringLiteral("10.0.0.5"), 2, 3, {{2, 1}},
              alle(9, 30)),
        esito(QStringLiteral("Anna \"la rossa\" Neri"), QStringLiteral("10.0.0.6"), 29, 50,
              {{40, 2}, {7, 1}}, alle(9, 31)),
        esito(QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("-1.0.0.7"), 0, 3,
              {{1, 2}, {2, 1}, {3, 1}}, alle(9, 32)),
        esito(QStringLiteral("Luca Verdi"), QStringLiteral("10.0.0.8"), 3, 3, {}, alle(9, 33)),
    };
    const QString atteso = QStringLiteral(
        "ricevuto,nome,ip_messaggio,ip_connessione,esatte,totale,centesimi,domande_errate,"
        "risposte_date,questionario,da_verificare\r\n"
        "2024-05-06 09:30:00,\"Rossi, Mario\",10.0.0.5,10.0.0.5,2,3,66.6666666666667,2,2:1,"
        "verifica.txt,\r\n"
        "2024-05-06 09:31:00,\"Anna \"\"la rossa\"\" Neri\",10.0.0.6,10.0.0.6,29,50,58,7 40,"
        "40:2 7:1,verifica.txt,\r\n"
        "2024-05-06 09:32:00,\"'=HYPERLINK(\"\"x\"\")\",'-1.0.0.7,-1.0.0.7,0,3,0,1 2 3,"
        "1:2 2:1 3:1,verifica.txt,\r\n"
        "2024-05-06 09:33:00,Luca Verdi,10.0.0.8,10.0.0.8,3,3,100,,,verifica.txt,\r\n");
    // Exported as stored: through the file and back.
    QString errore;
    ArchivioEsiti a;
    QVERIFY2(a.apri(percorso_, Sincronia::Completa, false, errore), qPrintable(errore));
    QVERIFY2(a.registra_esiti(esiti, errore), qPrintable(errore));
    QList<EsitoRegistrato> letti;
    QVERIFY(a.leggi_esiti(letti, errore));
    QCOMPARE(esiti_in_csv(letti), atteso);
}

void TestArchivio::chi_ha_scaricato_e_non_ha_consegnato()
{
    QString errore;
    ArchivioEsiti a;
    QVERIFY(a.apri(percorso_, Sincronia::Normale, false, errore));
    QVERIFY(a.registra_scaricamenti({{alle(9, 0), QStringLiteral("10.0.0.5"), false},
                                     {alle(9, 0), QStringLiteral("10.0.0.6"), false},
                                     {alle(9, 0), QStringLiteral("10.0.0.9"), true}},
                                    errore));
    QVERIFY(a.registra_esiti(
        {esito(QStringLiteral("A"), QStringLiteral("10.0.0.5"), 1, 1, {}, alle(9, 20))}, errore));
    QList<InAttesa> attesa;
    QVERIFY(a.leggi_in_attesa(attesa, errore));
    QCOMPARE(attesa.size(), 1);
    QCOMPARE(attesa[0].indirizzo, QStringLiteral("10.0.0.6"));

    // A new download after the result: that machine is running a test again.
    QVERIFY(a.registra_scaricamenti({{alle(9, 40), QStringLiteral("10.0.0.5"), false}}, errore));
    attesa.clear();
    QVERIFY(a.leggi_in_attesa(attesa, errore));
    QCOMPARE(attesa.size(), 2);
    QCOMPARE(attesa[0].indirizzo, QStringLiteral("10.0.0.6"));
    QCOMPARE(attesa[1].indirizzo, QStringLiteral("10.0.0.5"));
    QCOMPARE(attesa[1].ultimo_scaricamento, alle(9, 40));

    const QString tabella = esiti_in_tabella({}, {}, attesa);
    QVERIFY(tabella.contains(QStringLiteral("non hanno ancora consegnato: 2")));
    QVERIFY(tabella.contains(QStringLiteral("2024-05-06 09:40:00  10.0.0.5")));
}

void TestArchivio::file_mancante_o_non_valido()
{
    QString errore;
    {
        ArchivioEsiti a;
        QVERIFY(!a.apri(percorso_, Sincronia::Completa, true, errore));
        QVERIFY(errore.contains(QStringLiteral("non trovato")));
        QVERIFY(!QFile::exists(percorso_));
    }
    QFile f(percorso_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    ArchivioEsiti a;
    QVERIFY(!a.apri(percorso_, Sincronia::Completa, true, errore));
    QVERIFY2(errore.contains(QStringLiteral("non è un file dei risultati")), qPrintable(errore));
}

QTEST_GUILESS_MAIN(TestArchivio)
#include "test_archivio.moc"
