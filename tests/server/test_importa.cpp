// `quadrivo-server import`: the rescue files of the clients, stored with the checks of a network
// delivery, once each however often they are imported.

#include "questionario_prova.h"

#include "scramble/cripto.h"
#include "server/archivio_esiti.h"
#include "server/comandi.h"
#include "server/esiti.h"
#include "server/importa.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestImporta : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void importato_una_volta_sola();
    void gia_consegnato_in_rete();

  private:
    QString scrivi(const QString& nome, const QByteArray& contenuto);
    // The scrambled message a client keeps for `nome`, as it would send it.
    static QByteArray file_esito(const Testo& consegna, const Testo& nome, Testo* chiaro = nullptr);
    QList<EsitoRegistrato> esiti();
    int importa_file(const QStringList& file);

    std::unique_ptr<QTemporaryDir> dir_;
    QString questionario_;
    QString archivio_;
};

QString TestImporta::scrivi(const QString& nome, const QByteArray& contenuto)
{
    const QString percorso = dir_->filePath(nome);
    QDir().mkpath(QFileInfo(percorso).path());
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly) || f.write(contenuto) != contenuto.size())
        qFatal("cannot write a fixture");
    return percorso;
}

QByteArray TestImporta::file_esito(const Testo& consegna, const Testo& nome, Testo* chiaro)
{
    EsitoStudente e;
    e.nome = nome;
    e.ip_messaggio = "10.0.0.7";
    e.esatte = 2;
    e.totale = 3;
    e.errate = {{2, 1}};
    Testo m = componi_esiti(consegna.leftJustified(12, ' '), e);
    if (chiaro) *chiaro = m;
    cripto_testo(m, 173);
    return m;
}

void TestImporta::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    questionario_ = scrivi(QStringLiteral("verifica.txt"), prova::questionario());
    scrivi(QStringLiteral("media-originali/foto.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    archivio_ = dir_->filePath(QStringLiteral("results.sqlite"));
}

QList<EsitoRegistrato> TestImporta::esiti()
{
    ArchivioEsiti a;
    QString errore;
    QList<EsitoRegistrato> letti;
    if (!a.apri(archivio_, Sincronia::Completa, true, errore) || !a.leggi_esiti(letti, errore))
        qWarning("%s", qPrintable(errore));
    return letti;
}

int TestImporta::importa_file(const QStringList& file)
{
    return esegui_comando(QStringList{QStringLiteral("import"), questionario_} + file +
                          QStringList{QStringLiteral("--results"), archivio_,
                                      QStringLiteral("--settings"),
                                      dir_->filePath(QStringLiteral("manca.ini"))});
}

// Must hold: a valid file is stored once, marked as imported, however often it is imported; a
// file that a network delivery would refuse (wrong delivery password, cut short) is refused.
void TestImporta::importato_una_volta_sola()
{
    const QString buono = scrivi(QStringLiteral("esiti-da-consegnare/20261216-101502_Rossi.esito"),
                                 file_esito("consegna", "Rossi Mario"));
    const QString sbagliato =
        scrivi(QStringLiteral("b.esito"), file_esito("altra", "Verdi Anna"));
    const QString tagliato =
        scrivi(QStringLiteral("c.esito"), file_esito("consegna", "Neri Luca").chopped(3));

    QCOMPARE(importa_file({buono, sbagliato, tagliato}), 1);
    QList<EsitoRegistrato> letti = esiti();
    QCOMPARE(letti.size(), 1);
    QCOMPARE(letti[0].nome, QStringLiteral("Rossi Mario"));
    QCOMPARE(letti[0].esatte, 2);
    QCOMPARE(letti[0].totale, 3);
    QCOMPARE(letti[0].errate, (QList<RispostaErrata>{{2, 1}}));
    QCOMPARE(letti[0].ip_messaggio, QStringLiteral("10.0.0.7"));
    QCOMPARE(letti[0].importato_da, QStringLiteral("20261216-101502_Rossi.esito"));
    QCOMPARE(letti[0].questionario, QStringLiteral("verifica.txt"));

    // Imported again, alone and beside a copy under another name: still one result.
    QCOMPARE(importa_file({buono}), 0);
    QCOMPARE(importa_file({buono, scrivi(QStringLiteral("copia.esito"),
                                         file_esito("consegna", "Rossi Mario"))}),
             0);
    QCOMPARE(esiti().size(), 1);
}

// Must hold: a result the server already has from the network (the acknowledgement was lost,
// the client kept its copy) is not stored a second time by the import.
void TestImporta::gia_consegnato_in_rete()
{
    Testo chiaro;
    const QString file = scrivi(QStringLiteral("a.esito"), file_esito("consegna", "Bruni Ada", &chiaro));
    {
        ArchivioEsiti a;
        QString errore;
        QVERIFY2(a.apri(archivio_, Sincronia::Completa, false, errore), qPrintable(errore));
        EsitoRegistrato e;
        e.ricevuto = QDateTime::currentDateTimeUtc();
        e.questionario = QStringLiteral("verifica.txt");
        e.nome = QStringLiteral("Bruni Ada");
        e.ip_messaggio = e.ip_connessione = QStringLiteral("10.0.0.7");
        e.esatte = 2;
        e.totale = 3;
        e.errate = {{2, 1}};
        e.impronta = impronta_esito(chiaro);
        QVERIFY2(a.registra_esiti({e}, errore), qPrintable(errore));
    }
    QCOMPARE(importa_file({file}), 0);
    const QList<EsitoRegistrato> letti = esiti();
    QCOMPARE(letti.size(), 1);
    QVERIFY(letti[0].importato_da.isEmpty());
}

QTEST_GUILESS_MAIN(TestImporta)
#include "test_importa.moc"
