// `quadrivo-server import`: the rescue files of the clients, stored with the checks of a network
// delivery, once each however often they are imported.

#include "questionario_prova.h"

#include "core/esiti.h"
#include "scramble/cripto.h"
#include "server/comandi/comandi.h"
#include "server/comandi/comando_import.h"
#include "server/comandi/opzioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/questionario/file_questionario.h"
#include "server/rapporti/classe.h"
#include "server/rapporti/verifiche.h"
#include "server/rapporti/viste_classe.h"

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
    void banca_con_le_sue_password();
    void senza_questionario_con_il_test_ricordato();
    void ora_e_segni_di_un_importato();
    void nome_attribuito_a_uno_studente();
    void opzioni_in_italiano_data();
    void opzioni_in_italiano();
    void senza_postgresql_ne_utenti_su_windows_data();
    void senza_postgresql_ne_utenti_su_windows();

  private:
    QString scrivi(const QString& nome, const QByteArray& contenuto);
    // The scrambled message a client keeps for `nome`, as it would send it.
    static QByteArray file_esito(const Testo& consegna, const Testo& nome, Testo* chiaro = nullptr);
    void scaricato_da(const QString& indirizzo, const QDateTime& quando);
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
    const QString sbagliato = scrivi(QStringLiteral("b.esito"), file_esito("altra", "Verdi Anna"));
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
    const QString file =
        scrivi(QStringLiteral("a.esito"), file_esito("consegna", "Bruni Ada", &chiaro));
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

void TestImporta::scaricato_da(const QString& indirizzo, const QDateTime& quando)
{
    ArchivioEsiti a;
    QString errore;
    Scaricamento s;
    s.momento = quando;
    s.indirizzo = indirizzo;
    s.porta = 50000;
    if (!a.apri(archivio_, Sincronia::Completa, false, errore) ||
        !a.registra_scaricamenti({s}, errore))
        qFatal("%s", qPrintable(errore));
}

// Must hold: the GIFT bank that was served, with the passwords given as serve takes them, judges
// the rescue files; a file of another delivery password is still refused.
void TestImporta::banca_con_le_sue_password()
{
    const QString banca = scrivi(QStringLiteral("verifica.gift"),
                                 "::D1:: Quanto fa 2+2? {=4 ~3 ~5}\n\n"
                                 "::D2:: La capitale d'Italia è Milano? {~Sì =No}\n\n"
                                 "::D3:: Scegli la terza {~a ~b =c ~d}\n");
    const QString buono = scrivi(QStringLiteral("20261216-101502_Rossi.esito"),
                                 file_esito("consegna", "Rossi Mario"));
    const QString altro = scrivi(QStringLiteral("b.esito"), file_esito("altra", "Verdi Anna"));
    const QStringList opzioni{QStringLiteral("--results"),
                              archivio_,
                              QStringLiteral("--settings"),
                              dir_->filePath(QStringLiteral("manca.ini")),
                              QStringLiteral("--start-password"),
                              QStringLiteral("inizio"),
                              QStringLiteral("--delivery-password"),
                              QStringLiteral("consegna"),
                              QStringLiteral("--correction-password"),
                              QStringLiteral("correggi")};
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("import"), banca, buono, altro} + opzioni),
             1);
    const QList<EsitoRegistrato> letti = esiti();
    QCOMPARE(letti.size(), 1);
    QCOMPARE(letti[0].nome, QStringLiteral("Rossi Mario"));
    QCOMPARE(letti[0].questionario, QStringLiteral("verifica.gift"));
}

// Must hold: with no questionnaire, the test serve kept beside the results judges the files; that
// file is its owner's alone and holds no password; without it import asks for the questionnaire.
void TestImporta::senza_questionario_con_il_test_ricordato()
{
    const QString file = scrivi(QStringLiteral("a.esito"), file_esito("consegna", "Rossi Mario"));
    const QString sbagliato = scrivi(QStringLiteral("b.esito"), file_esito("altra", "Verdi Anna"));
    const QStringList opzioni{QStringLiteral("--results"), archivio_, QStringLiteral("--settings"),
                              dir_->filePath(QStringLiteral("manca.ini"))};
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("import"), file} + opzioni), 2);
    QVERIFY(esiti().isEmpty());

    const FileQuestionario f = leggi_questionario(questionario_, {}, "0123456789");
    QString errore;
    QVERIFY2(ricorda_verifica(archivio_,
                              identita_di(f.questionario, QStringLiteral("verifica.txt")), errore),
             qPrintable(errore));
    // Served again: still one test.
    QVERIFY(ricorda_verifica(archivio_, identita_di(f.questionario, QStringLiteral("verifica.txt")),
                             errore));
    QFile ricordo(file_identita(archivio_));
#ifdef Q_OS_UNIX
    // On Windows the folder's access list decides, which Qt's permissions do not show.
    QCOMPARE(ricordo.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    QVERIFY(ricordo.open(QIODevice::ReadOnly));
    const QByteArray contenuto = ricordo.readAll();
    for (const QByteArray segreto : {"consegna", "inizio", "correggi"})
        QVERIFY2(!contenuto.contains(segreto), segreto.constData());
    QList<IdentitaVerifica> verifiche;
    QVERIFY(leggi_verifiche(archivio_, verifiche, errore));
    QCOMPARE(verifiche.size(), 1);

    QCOMPARE(esegui_comando(QStringList{QStringLiteral("import"), file, sbagliato} + opzioni), 1);
    const QList<EsitoRegistrato> letti = esiti();
    QCOMPARE(letti.size(), 1);
    QCOMPARE(letti[0].nome, QStringLiteral("Rossi Mario"));
    QCOMPARE(letti[0].questionario, QStringLiteral("verifica.txt"));
    QCOMPARE(letti[0].errate, (QList<RispostaErrata>{{2, 1}}));

    // A backup carries the test along, so the copy takes imports as well.
    const QString copia = dir_->filePath(QStringLiteral("copia.sqlite"));
    QCOMPARE(
        esegui_comando({QStringLiteral("backup"), copia, QStringLiteral("--results"), archivio_}),
        0);
    verifiche.clear();
    QVERIFY(leggi_verifiche(copia, verifiche, errore));
    QCOMPARE(verifiche.size(), 1);
#ifdef Q_OS_UNIX
    QCOMPARE(QFile(file_identita(copia)).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
#endif
}

// Must hold: an imported result is dated when the client wrote its file (the name, else the
// modification time), is tied to its PC's download, and carries no connection warning; the class
// then counts the student as delivered and nobody as still working.
void TestImporta::ora_e_segni_di_un_importato()
{
    const QDateTime scaricato = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0)).toUTC();
    scaricato_da(QStringLiteral("10.0.0.7"), scaricato);
    const QString dal_nome = scrivi(QStringLiteral("20261216-101502_Rossi_Mario.esito"),
                                    file_esito("consegna", "Rossi Mario"));
    const QString senza_ora =
        scrivi(QStringLiteral("copia di Bruni.esito"), file_esito("consegna", "Bruni Ada"));
    const QDateTime modificato = QDateTime(QDate(2026, 12, 16), QTime(10, 20, 7));
    {
        QFile f(senza_ora);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modificato, QFileDevice::FileModificationTime));
    }
    QCOMPARE(importa_file({dal_nome, senza_ora}), 0);
    const QList<EsitoRegistrato> letti = esiti();
    QCOMPARE(letti.size(), 2);
    QCOMPARE(letti[0].ricevuto, QDateTime(QDate(2026, 12, 16), QTime(10, 15, 2)).toUTC());
    QCOMPARE(letti[1].ricevuto, modificato.toUTC());
    QVERIFY(letti[0].importato());

    QSet<QString> hanno_scaricato{QStringLiteral("10.0.0.7")};
    const QList<QStringList> avvisi = da_verificare(letti, hanno_scaricato);
    QCOMPARE(avvisi[0], QStringList());
    QCOMPARE(avvisi[1], QStringList());
    QVERIFY(!da_verificare(letti, {}).value(0).join(' ').contains(QStringLiteral("connessione")));

    ArchivioEsiti a;
    QString errore;
    QList<Scaricamento> scaricamenti;
    QVERIFY(a.apri(archivio_, Sincronia::Completa, true, errore) &&
            a.leggi_scaricamenti(scaricamenti, errore));
    ElencoClasse elenco;
    elenco.studenti = {QStringLiteral("Rossi Mario"), QStringLiteral("Bruni Ada"),
                       QStringLiteral("Neri Luca")};
    const SituazioneClasse s = situazione_classe(elenco, letti, scaricamenti);
    QCOMPARE(s.studenti[0].stato, StatoStudente::Consegnato);
    QCOMPARE(s.studenti[1].stato, StatoStudente::Consegnato);
    QCOMPARE(s.studenti[2].stato, StatoStudente::Assente);
    QVERIFY(s.aperti.isEmpty());
    DatiRaccolti dati;
    dati.esiti = letti;
    const QString tabella = tabella_risultati(dati, {});
    QVERIFY2(!tabella.contains(QStringLiteral("da importato")) &&
                 tabella.contains(QStringLiteral("importato")),
             qPrintable(tabella));
    QVERIFY(csv_risultati(letti, {}).contains(
        QStringLiteral(",sì (20261216-101502_Rossi_Mario.esito)")));
}

// Must hold: a mistyped name is attached to a listed student as a correction beside it; the typed
// name stays as delivered; a name not in the list, or typed by nobody, is refused.
void TestImporta::nome_attribuito_a_uno_studente()
{
    QCOMPARE(importa_file({scrivi(QStringLiteral("a.esito"), file_esito("consegna", "Veri Luca"))}),
             0);
    const QString elenco = scrivi(QStringLiteral("elenco.txt"), "Verdi Luca\nRossi Mario\n");
    const auto results = [&](const QString& assegna) {
        return esegui_comando({QStringLiteral("results"), QStringLiteral("--results"), archivio_,
                               QStringLiteral("--class"), elenco, QStringLiteral("--assign"),
                               assegna});
    };
    QCOMPARE(results(QStringLiteral("Veri Luca=Bianchi Anna")), 1);
    QCOMPARE(results(QStringLiteral("Nessuno=Verdi Luca")), 1);
    QCOMPARE(results(QStringLiteral("senza uguale")), 2);
    QCOMPARE(results(QStringLiteral("veri  LUCA=verdi luca")), 0);

    ArchivioEsiti a;
    QString errore;
    QList<EsitoRegistrato> letti;
    QList<QPair<QString, QString>> assegnati;
    QVERIFY(a.apri(archivio_, Sincronia::Completa, true, errore) && a.leggi_esiti(letti, errore) &&
            a.leggi_nomi_assegnati(assegnati, errore));
    QCOMPARE(letti[0].nome, QStringLiteral("Veri Luca"));
    QCOMPARE(assegnati.size(), 1);
    QCOMPARE(assegnati[0].second, QStringLiteral("Verdi Luca")); // as the list writes it
    applica_nomi_assegnati(letti, assegnati);
    ElencoClasse classe;
    QVERIFY(leggi_file_elenco_classe(elenco, classe, errore));
    const SituazioneClasse s = situazione_classe(classe, letti, {});
    QCOMPARE(s.studenti[0].stato, StatoStudente::Consegnato);
    QVERIFY(s.fuori_elenco.isEmpty());
    DatiRaccolti dati;
    dati.esiti = letti;
    QVERIFY(tabella_classe(s, dati, {}).contains(QStringLiteral("(digitato: Veri Luca)")));

    // Taken back: the delivery is outside the list again.
    QCOMPARE(results(QStringLiteral("Veri Luca=")), 0);
    assegnati.clear();
    QVERIFY(a.leggi_nomi_assegnati(assegnati, errore));
    QVERIFY(assegnati.isEmpty());
}

void TestImporta::opzioni_in_italiano_data()
{
    QTest::addColumn<QStringList>("argomenti");
    QTest::addColumn<QString>("messaggio");
    QTest::newRow("sconosciuta") << QStringList{QStringLiteral("--clas"), QStringLiteral("x")}
                                 << QStringLiteral(
                                        "opzione sconosciuta: --clas (--help per l'elenco)");
    QTest::newRow("due sconosciute")
        << QStringList{QStringLiteral("--clas"), QStringLiteral("--csw")}
        << QStringLiteral("opzioni sconosciute: --clas, --csw (--help per l'elenco)");
    QTest::newRow("manca il valore")
        << QStringList{QStringLiteral("--class")} << QStringLiteral("manca il valore dopo --class");
    QTest::newRow("valore di troppo")
        << QStringList{QStringLiteral("--csv=1")} << QStringLiteral("--csv non vuole un valore");
}

// Must hold: the parser's complaints reach the teacher in Italian.
void TestImporta::opzioni_in_italiano()
{
    QFETCH(QStringList, argomenti);
    QFETCH(QString, messaggio);
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOption({QStringLiteral("class"), QString(), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("csv"), QString()});
    QVERIFY(!p.parse(QStringList{QStringLiteral("quadrivo-server")} + argomenti));
    QCOMPARE(errore_opzioni(p), messaggio);
}

void TestImporta::senza_postgresql_ne_utenti_su_windows_data()
{
    QTest::addColumn<QStringList>("opzioni");
    QTest::newRow("--central") << QStringList{QStringLiteral("--central"),
                                              QStringLiteral("host=db dbname=quadrivo"),
                                              QStringLiteral("--room"), QStringLiteral("lab3")};
    QTest::newRow("--user") << QStringList{QStringLiteral("--user"), QStringLiteral("nobody")};
}

// Must hold on Windows: the options it cannot honour are refused before anything is served
// or asked, instead of being ignored.
void TestImporta::senza_postgresql_ne_utenti_su_windows()
{
#ifndef Q_OS_WIN
    QSKIP("Windows only: elsewhere these options serve");
#else
    QFETCH(QStringList, opzioni);
    QCOMPARE(esegui_comando(QStringList{QStringLiteral("serve"), questionario_,
                                        QStringLiteral("--results"), archivio_} +
                            opzioni),
             2);
    QVERIFY(!QFile::exists(archivio_));
#endif
}

QTEST_GUILESS_MAIN(TestImporta)
#include "test_importa.moc"
