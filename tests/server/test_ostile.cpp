// The teacher's server under a hostile classroom: one address holding connections, junk and
// names full of control characters, forged and repeated deliveries, a results file deleted,
// locked, read-only or corrupted under it, links planted for pack-media, and root given up.
// Everything over real loopback sockets; every wait is bounded.

#include "banco_server.h"
#include "core/esiti.h"
#include "core/testo_sicuro.h"
#include "server/esiti/archivio_esiti.h"
#include "server/questionario/pacchetto_media.h"
#include "server/rapporti/verifiche.h"
#include "server/rapporti/viste_classe.h"
#include "server/servizio/server_quadrivo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <source_location>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prova;

namespace {

const Testo codice = "qv7k2m9x4p";
const Testo campo_consegna = "consegna    ";

QByteArray questionario()
{
    QByteArray t = "inizio\nconsegna\ncorreggi\n100\nlibera\n0\n";
    for (int d = 1; d <= 3; ++d)
        t += "Domanda " + QByteArray::number(d) + "\nQuanto fa " + QByteArray::number(d) +
             "+1?\n\n\n\n\n\nuno\ndue\ntre\nquattro\n\n2\n";
    return t;
}

Testo esiti_di(const Testo& nome, const Testo& ip = "127.0.0.1")
{
    EsitoStudente e;
    e.nome = nome;
    e.ip_messaggio = ip;
    e.esatte = 3;
    e.totale = 3;
    return componi_esiti(campo_consegna, e);
}

// A client socket from `sorgente` (any address of 127/8 is the loopback) to 127.0.0.1.
std::unique_ptr<QTcpSocket> connetti_da(const QString& sorgente, quint16 porta)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(sorgente));
    s->connectToHost(QHostAddress::LocalHost, porta);
    return s;
}

// Delivers `messaggio` from `sorgente`; true when the server acknowledged it.
bool consegna_da(const QString& sorgente, quint16 porta, const Testo& messaggio)
{
    auto s = connetti_da(sorgente, porta);
    QByteArray ricevuto;
    QObject::connect(s.get(), &QTcpSocket::readyRead, s.get(), [&] { ricevuto += s->readAll(); });
    if (!QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 10000))
        return false;
    s->write(cifra(messaggio));
    QTest::qWaitFor([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 15000);
    return ricevuto == cifra(risposta_conferma);
}

bool scarica_da(const QString& sorgente, quint16 porta, const Testo& atteso)
{
    auto s = connetti_da(sorgente, porta);
    QByteArray ricevuto;
    QObject::connect(s.get(), &QTcpSocket::readyRead, s.get(), [&] { ricevuto += s->readAll(); });
    if (!QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 10000))
        return false;
    s->write(cifra(codice));
    QTest::qWaitFor([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 15000);
    return ricevuto == cifra(atteso);
}

struct Contenuto
{
    QList<EsitoRegistrato> esiti;
    QList<Scartato> scartati;
    QList<QPair<QString, qint64>> non_conservati;
};

Contenuto leggi(const QString& percorso,
               const std::source_location& dove = std::source_location::current())
{
    Contenuto c;
    ArchivioEsiti a;
    QString errore;
    if (!a.apri(percorso, Sincronia::Normale, true, errore) || !a.leggi_esiti(c.esiti, errore) ||
        !a.leggi_scartati(c.scartati, errore) || !a.leggi_non_conservati(c.non_conservati, errore))
        lettura_fallita(percorso, errore, dove);
    return c;
}

// The real quadrivo-server in a process of its own, in `cartella`, on a free port of 127.0.0.1,
// with the default settings (the access code and key above). QUADRIVO_SERVER_DA_PROVARE names
// another program to start in its place: the Windows stage gives one that runs the Windows
// server under Wine, so that the cases a Windows test process cannot drive are run from here.
struct ServerInProcesso
{
    explicit ServerInProcesso(const QString& cartella) : cartella(cartella) {}
    ~ServerInProcesso()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }

    // True once it listens; `log` says why not.
    bool avvia(const QStringList& opzioni = {})
    {
        QFile f(QDir(cartella).filePath(QStringLiteral("q.txt")));
        if (!f.open(QIODevice::WriteOnly) || f.write(questionario()) != questionario().size())
            return false;
        f.close();
        const QByteArray altro = qgetenv("QUADRIVO_SERVER_DA_PROVARE");
        p.setWorkingDirectory(cartella);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&p, &QProcess::readyReadStandardError, &p,
                         [this] { log += p.readAllStandardError(); });
        // Names relative to its folder: the Windows server reads them as well as the Linux one.
        p.start(altro.isEmpty() ? QStringLiteral(QUADRIVO_SERVER) : QString::fromLocal8Bit(altro),
                QStringList{QStringLiteral("serve"), QStringLiteral("q.txt"),
                            QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--results"), QStringLiteral("esiti.sqlite"),
                            QStringLiteral("--sync"), QStringLiteral("normal")} +
                    opzioni);
        static const QRegularExpression riga_porta(QStringLiteral("porta (\\d+)"));
        // Wine may need a while to start a program.
        (void)QTest::qWaitFor(
            [&] {
                const auto m = riga_porta.match(QString::fromLocal8Bit(log));
                if (m.hasMatch()) porta = quint16(m.captured(1).toUInt());
                return porta != 0 || p.state() == QProcess::NotRunning;
            },
            60000);
        return porta != 0;
    }
    // Ctrl+C, as the teacher stops it (Wine hands the signal to the console as its event); true
    // when it ended by itself, cleanly, and said so.
    bool ferma()
    {
        if (p.state() == QProcess::NotRunning) return false;
        ::kill(pid_t(p.processId()), SIGINT);
        if (!p.waitForFinished(30000)) return false;
        log += p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
               log.contains("fermato");
    }
    QString esiti() const { return QDir(cartella).filePath(QStringLiteral("esiti.sqlite")); }

    QString cartella;
    QProcess p;
    quint16 porta = 0;
    QByteArray log;
};

// Connections the server side of `porta` still holds open (established, or closed by the client
// and not yet by the server), from the kernel's table: it sees the sockets of a Windows server
// under Wine as well, since Wine's are the system's.
int aperte_dal_server(quint16 porta, const std::source_location& dove = std::source_location::current())
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) {
        lettura_fallita(f.fileName(), f.errorString(), dove);
        return -1;
    }
    int n = 0;
    for (const QByteArray& riga : f.readAll().split('\n')) {
        const QList<QByteArray> campi = riga.simplified().split(' ');
        if (campi.size() < 4) continue;
        const QByteArray locale = campi[1];
        const QByteArray stato = campi[3];
        if (locale.endsWith(':' + QByteArray::number(porta, 16).toUpper().rightJustified(4, '0')) &&
            (stato == "01" || stato == "08"))
            ++n;
    }
    return n;
}

} // namespace

class TestOstile : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void testo_visibile_data();
    void testo_visibile();
    void nome_con_caratteri_di_controllo_ovunque();
    void consegne_ripetute_e_falsificate_da_verificare();
    void oltre_il_massimo_le_connessioni_attendono();
    void un_indirizzo_che_tiene_le_connessioni();
    void spazzatura_conservata_fino_a_un_limite();
    void consegna_arrivata_a_pezzi();
    void file_cancellato_o_sostituito_mentre_serve_data();
    void file_cancellato_o_sostituito_mentre_serve();
    void copia_con_backup_mentre_serve();
    void file_bloccato_non_ferma_gli_scaricamenti();
    void file_inutilizzabile_all_avvio_data();
    void file_inutilizzabile_all_avvio();
    void pack_media_non_scrive_attraverso_i_link();
    void pack_media_rifiuta_un_originale_fuori_cartella();
    void root_lasciato_prima_di_leggere_dalla_rete();
    void mille_connessioni_a_un_server_vero();
    void un_megabyte_di_spazzatura_a_un_server_vero();

  private:
    quint16 avvia();

    std::unique_ptr<QTemporaryDir> dir_;
    ConfigurazioneServer config_;
    std::unique_ptr<ServerQuadrivo> server_;
    QStringList registro_;
};

void TestOstile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    config_ = {};
    config_.questionario = prepara_questionario(questionario(), codice);
    QVERIFY(!config_.questionario.ha_errori());
    config_.nome_questionario = QStringLiteral("ostile.txt");
    config_.percorso_esiti = dir_->filePath(QStringLiteral("esiti.sqlite"));
    config_.sincronia = Sincronia::Normale;
    config_.regole.quiete_ms = 300;
    config_.regole.attesa_ms = 3000;
    registro_.clear();
    config_.registro = [this](const QString& r) { registro_.append(r); };
}

void TestOstile::cleanup()
{
    server_.reset();
}

quint16 TestOstile::avvia()
{
    server_ = std::make_unique<ServerQuadrivo>(config_);
    return ascolta_su_loopback(*server_);
}

void TestOstile::testo_visibile_data()
{
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("visibile");
    QTest::newRow("pulito") << QStringLiteral("Anna Rossi") << QStringLiteral("Anna Rossi");
    QTest::newRow("accenti") << QStringLiteral("Niccolò È") << QStringLiteral("Niccolò È");
    QTest::newRow("escape") << QStringLiteral("A\x1b[2KB") << QStringLiteral("A\\x1b[2KB");
    QTest::newRow("backspace e cr")
        << QStringLiteral("AB\b\b\rC") << QStringLiteral("AB\\x08\\x08\\x0dC");
    QTest::newRow("del e c1") << QStringLiteral("x\x7f\u009by") << QStringLiteral("x\\x7f\\x9by");
    QTest::newRow("bidi") << QStringLiteral("a\u202eb") << QStringLiteral("a\\u202eb");
    QTest::newRow("barra") << QStringLiteral("a\\x1b") << QStringLiteral("a\\\\x1b");
}

// Must hold: nothing that drives a terminal survives, and different texts stay different.
void TestOstile::testo_visibile()
{
    QFETCH(QString, testo);
    QFETCH(QString, visibile);
    QCOMPARE(::testo_visibile(testo), visibile);
}

// Must hold: a name with ESC, backspace and carriage return is stored as received and shown
// escaped by `results`, the log and the CSV.
void TestOstile::nome_con_caratteri_di_controllo_ovunque()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    const Testo nome = "FALSO\x1b[2K\x08\x08\x7fVERO\x07";
    QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), porta, esiti_di(nome)));
    server_.reset();
    const Contenuto c = leggi(config_.percorso_esiti);
    QCOMPARE(c.esiti.size(), 1);
    QCOMPARE(c.esiti[0].nome.toLatin1(), nome); // stored as received
    DatiRaccolti dati;
    dati.esiti = c.esiti;
    const QString tabella = tabella_risultati(dati, {});
    const QString csv = csv_risultati(c.esiti, {});
    const QString log = registro_.join(QLatin1Char('\n'));
    for (const QString& visto : {tabella, csv, log}) {
        QVERIFY2(!visto.contains(QChar(0x1b)) && !visto.contains(QChar(0x08)) &&
                     !visto.contains(QChar(0x07)) && !visto.contains(QChar(0x7f)),
                 qPrintable(visto));
        QVERIFY2(visto.contains(QStringLiteral("FALSO\\x1b[2K\\x08\\x08\\x7fVERO\\x07")),
                 qPrintable(visto));
    }
}

// Must hold: a second delivery for a name, one from an address that never downloaded, one whose
// written address differs from the connecting one are "da verificare"; an honest one is not.
void TestOstile::consegne_ripetute_e_falsificate_da_verificare()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QVERIFY(scarica_da(QStringLiteral("127.0.0.1"), porta, config_.questionario.testo));
    QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), porta, esiti_di("ANNA")));
    QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), porta, esiti_di("BRUNO")));
    // A classmate, never downloaded, writes another address and Anna's name.
    QVERIFY(consegna_da(QStringLiteral("127.0.0.9"), porta, esiti_di("anna ", "192.0.2.5")));
    server_.reset();

    ArchivioEsiti a;
    QString errore;
    QList<EsitoRegistrato> esiti;
    QSet<QString> scaricato;
    QVERIFY(a.apri(config_.percorso_esiti, Sincronia::Normale, true, errore));
    QVERIFY(a.leggi_esiti(esiti, errore) && a.leggi_chi_ha_scaricato(scaricato, errore));
    QCOMPARE(esiti.size(), 3);
    const QList<QStringList> avvisi = da_verificare(esiti, scaricato);
    QCOMPARE(avvisi[0], QStringList());
    QCOMPARE(avvisi[1], QStringList());
    QCOMPARE(avvisi[2].size(), 3);
    QVERIFY(avvisi[2][0].contains(QStringLiteral("già consegnato (consegna 2 di 2")));
    QVERIFY(avvisi[2][1].contains(QStringLiteral("127.0.0.9 non ha mai scaricato")));
    QVERIFY(avvisi[2][2].contains(QStringLiteral("192.0.2.5")));
    DatiRaccolti dati;
    dati.esiti = esiti;
    dati.avvisi = avvisi;
    const QString tabella = tabella_risultati(dati, {});
    QVERIFY(tabella.contains(QStringLiteral("Risultati da verificare: 1")));
    QCOMPARE(tabella.count(QStringLiteral("da verificare: nome già consegnato")), 1);
    QVERIFY(csv_risultati(esiti, {}, avvisi).contains(QStringLiteral("non ha mai scaricato")));
}

// Must hold: past the connection cap nobody is refused; the others wait and are all stored.
void TestOstile::oltre_il_massimo_le_connessioni_attendono()
{
    config_.massimo_connessioni = 20;
    config_.massimo_per_indirizzo = 0;
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    constexpr int n = 300;
    std::vector<std::unique_ptr<QTcpSocket>> clienti;
    std::vector<QByteArray> risposte(n);
    for (int i = 0; i < n; ++i) {
        clienti.push_back(connetti_da(QStringLiteral("127.0.0.1"), porta));
        QTcpSocket* s = clienti.back().get();
        const Testo m = cifra(esiti_di("STUDENTE " + QByteArray::number(i)));
        QObject::connect(s, &QTcpSocket::connected, s, [s, m] { s->write(m); });
        QObject::connect(s, &QTcpSocket::readyRead, s,
                         [s, &risposte, i] { risposte[i] += s->readAll(); });
    }
    QElapsedTimer t;
    t.start();
    const auto confermati = [&] {
        return std::count(risposte.begin(), risposte.end(), cifra(risposta_conferma));
    };
    QTRY_VERIFY_WITH_TIMEOUT(confermati() == n, 60000);
    qInfo("%d consegne insieme con al massimo %d connessioni: %lld confermate in %lld ms", n,
          config_.massimo_connessioni, qint64(confermati()), t.elapsed());
    server_.reset();
    QCOMPARE(leggi(config_.percorso_esiti).esiti.size(), n);
}

// Must hold: one address holding many connections open cannot keep the others out, and the log
// tells about it in a few lines.
void TestOstile::un_indirizzo_che_tiene_le_connessioni()
{
    config_.massimo_connessioni = 100;
    config_.massimo_per_indirizzo = 16;
    config_.regole.attesa_ms = 5000;
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    std::vector<std::unique_ptr<QTcpSocket>> prepotente;
    for (int i = 0; i < 400; ++i)
        prepotente.push_back(connetti_da(QStringLiteral("127.0.0.2"), porta));
    QTest::qWait(500);
    int riuscite = 0;
    for (int i = 0; i < 20; ++i)
        riuscite += consegna_da(QStringLiteral("127.0.1.%1").arg(10 + i), porta,
                                esiti_di("ONESTO " + QByteArray::number(i)))
                        ? 1
                        : 0;
    const qsizetype righe_prepotente = registro_.filter(QStringLiteral("127.0.0.2")).size();
    qInfo("400 connessioni tenute da 127.0.0.2: %d consegne oneste su 20 confermate; %lld righe "
          "di registro per 127.0.0.2",
          riuscite, qint64(righe_prepotente));
    QCOMPARE(riuscite, 20);
    QVERIFY2(righe_prepotente < 10, qPrintable(registro_.join(QLatin1Char('\n'))));
    prepotente.clear();
    server_.reset();
    QVERIFY(registro_.filter(QStringLiteral("altre ")).size() >= 1); // the summary at the end
}

// Must hold: refused messages are kept whole only up to the limits, the rest counted; a
// genuine result is still stored.
void TestOstile::spazzatura_conservata_fino_a_un_limite()
{
    config_.scartati_per_indirizzo = 5;
    config_.scartati_in_tutto = 8;
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    const QByteArray spazzatura(4096, 'z');
    for (const QString& da : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")})
        for (int i = 0; i < 20; ++i) {
            auto s = connetti_da(da, porta);
            QVERIFY(QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; },
                                    10000));
            s->write(spazzatura);
            QTest::qWaitFor([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 5000);
        }
    QVERIFY(consegna_da(QStringLiteral("127.0.0.4"), porta, esiti_di("VERO")));
    server_.reset();
    const Contenuto c = leggi(config_.percorso_esiti);
    qint64 contati = 0;
    for (const auto& n : c.non_conservati)
        contati += n.second;
    qInfo("40 messaggi di spazzatura: %lld conservati, %lld solo contati, file di %lld byte",
          qint64(c.scartati.size()), contati, QFileInfo(config_.percorso_esiti).size());
    QCOMPARE(c.scartati.size(), 8);
    QCOMPARE(c.scartati.size() + contati, 40);
    QCOMPARE(c.esiti.size(), 1);
    DatiRaccolti dati;
    dati.esiti = c.esiti;
    dati.scartati = c.scartati;
    dati.non_conservati = c.non_conservati;
    QVERIFY(tabella_risultati(dati, {}).contains(QStringLiteral("contati ma non conservati")));
}

// Must hold: a result whose first ten bytes came alone gets KILL, and what followed is kept as
// a refused message with its reason, the password blotted out.
void TestOstile::consegna_arrivata_a_pezzi()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    const Testo intero = cifra(esiti_di("DIVISA"));
    // A plain socket: the client's bytes are all on their way before the KILL is read, as when
    // the network delays the rest of a message sent at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    QCOMPARE(::send(fd, intero.constData(), 10, 0), ssize_t(10));
    QTest::qWait(config_.regole.quiete_ms + 300); // the server answers KILL meanwhile
    QCOMPARE(::send(fd, intero.constData() + 10, size_t(intero.size() - 10), MSG_NOSIGNAL),
             ssize_t(intero.size() - 10));
    QTest::qWait(100);
    char risposta[64] = {};
    const ssize_t letti = ::recv(fd, risposta, sizeof risposta, MSG_DONTWAIT);
    ::close(fd);
    QVERIFY(letti >= 4);
    QVERIFY(cifra(QByteArray(risposta, int(letti))).startsWith(prefisso_kill));
    QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 10000);
    server_.reset();
    const Contenuto r = leggi(config_.percorso_esiti);
    QCOMPARE(r.esiti.size(), 0);
    if (r.scartati.size() != 1) qInfo() << registro_;
    QCOMPARE(r.scartati.size(), 1);
    QVERIFY2(r.scartati[0].motivo.contains(QStringLiteral("a pezzi")) &&
                 r.scartati[0].motivo.contains(QStringLiteral("DIVISA")),
             qPrintable(r.scartati[0].motivo));
    QVERIFY(r.scartati[0].contenuto.startsWith("************"));
    QVERIFY(r.scartati[0].contenuto.contains("DIVISA"));
    QVERIFY(!r.scartati[0].contenuto.contains("consegna"));
    QVERIFY(!registro_.filter(QStringLiteral("a pezzi")).isEmpty());
}

void TestOstile::file_cancellato_o_sostituito_mentre_serve_data()
{
    QTest::addColumn<bool>("sostituito");
    QTest::newRow("cancellato") << false;
    QTest::newRow("sostituito") << true;
}

// Must hold: results acknowledged after the file was deleted or replaced are in the file at the
// path once the server stops, with every earlier one.
void TestOstile::file_cancellato_o_sostituito_mentre_serve()
{
    QFETCH(bool, sostituito);
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), porta, esiti_di("PRIMA")));
    const QString p = config_.percorso_esiti;
    QVERIFY(QFile::remove(p));
    if (sostituito) {
        QFile altro(dir_->filePath(QStringLiteral("altro")));
        QVERIFY(altro.open(QIODevice::WriteOnly));
        altro.write("non sono risultati");
        altro.close();
        QVERIFY(QFile::rename(altro.fileName(), p));
    }
    for (int i = 0; i < 5; ++i)
        QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), porta,
                            esiti_di("DOPO " + QByteArray::number(i))));
    server_.reset();
    QCOMPARE(leggi(p).esiti.size(), 6);
    QVERIFY(!registro_.filter(QStringLiteral("riscritto")).isEmpty());
    if (sostituito) {
        const QStringList da_parte =
            QDir(dir_->path()).entryList({QStringLiteral("esiti.sqlite.sostituito-*")});
        QCOMPARE(da_parte.size(), 1);
    }
}

// Must hold: `backup` while serving copies the results still in the write-ahead log.
void TestOstile::copia_con_backup_mentre_serve()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    for (int i = 0; i < 5; ++i)
        QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), porta,
                            esiti_di("COPIATO " + QByteArray::number(i))));
    QVERIFY(QFileInfo::exists(config_.percorso_esiti + QStringLiteral("-wal")));
    ArchivioEsiti a;
    QString errore;
    const QString copia = dir_->filePath(QStringLiteral("copia.sqlite"));
    QVERIFY(a.apri(config_.percorso_esiti, Sincronia::Completa, true, errore));
    QVERIFY2(a.copia_in(copia, errore), qPrintable(errore));
    QVERIFY(!a.copia_in(copia, errore)); // never over an existing file
    QVERIFY(errore.contains(QStringLiteral("esiste già")));
    QCOMPARE(leggi(copia).esiti.size(), 5);
}

// Must hold: while another program keeps the file locked, downloads are served at once and a
// result is acknowledged only after it is committed, once the lock is gone.
void TestOstile::file_bloccato_non_ferma_gli_scaricamenti()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    {
        QSqlDatabase altro =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("altro"));
        altro.setDatabaseName(config_.percorso_esiti);
        QVERIFY(altro.open());
        QSqlQuery q(altro);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        auto s = connetti_da(QStringLiteral("127.0.0.1"), porta);
        QByteArray conferma;
        QObject::connect(s.get(), &QTcpSocket::readyRead, s.get(),
                         [&] { conferma += s->readAll(); });
        QVERIFY(
            QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 5000));
        s->write(cifra(esiti_di("BLOCCATO")));
        // The result has reached the server and met the lock: it said so.
        QTRY_VERIFY_WITH_TIMEOUT(
            !registro_.filter(QStringLiteral("bloccato da un altro programma")).isEmpty(), 10000);
        // Served while the lock is still held, each within its own bound.
        for (int i = 0; i < 5; ++i)
            QVERIFY(scarica_da(QStringLiteral("127.0.0.1"), porta, config_.questionario.testo));
        QVERIFY(conferma.isEmpty()); // not committed, not acknowledged
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        altro.close();
        QTRY_COMPARE_WITH_TIMEOUT(conferma, cifra(risposta_conferma), 5000);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("altro"));
    server_.reset();
    QCOMPARE(leggi(config_.percorso_esiti).esiti.size(), 1);
    QVERIFY(!registro_.filter(QStringLiteral("bloccato da un altro programma")).isEmpty());
}

void TestOstile::file_inutilizzabile_all_avvio_data()
{
    QTest::addColumn<QString>("guasto");
    QTest::addColumn<QString>("messaggio");
    QTest::newRow("danneggiato") << QStringLiteral("danneggiato") << QStringLiteral("danneggiato");
    QTest::newRow("non sqlite") << QStringLiteral("spazzatura") << QStringLiteral("esiti.sqlite");
    QTest::newRow("sola lettura") << QStringLiteral("sola lettura")
                                  << QStringLiteral("esiti.sqlite");
    QTest::newRow("bloccato") << QStringLiteral("bloccato") << QStringLiteral("bloccato");
}

// Must hold: `serve` refuses to start, naming the file, rather than finding out at the first
// result.
void TestOstile::file_inutilizzabile_all_avvio()
{
    QFETCH(QString, guasto);
    QFETCH(QString, messaggio);
    const QString p = config_.percorso_esiti;
    {
        // A real results file with a few pages of data.
        ArchivioEsiti a;
        QString e;
        QVERIFY(a.apri(p, Sincronia::Normale, false, e));
        QList<Scartato> molti;
        for (int i = 0; i < 200; ++i)
            molti.append({QDateTime::currentDateTimeUtc(), QStringLiteral("127.0.0.1"),
                          QStringLiteral("prova"), QByteArray(1000, char('a' + i % 26))});
        QVERIFY(a.registra_scartati(molti, e));
    }
    QSqlDatabase altro;
    QSqlQuery* blocco = nullptr;
    std::unique_ptr<QSqlQuery> q;
    bool euid_cambiato = false;
    if (guasto == QStringLiteral("danneggiato")) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 8 * 4096);
        for (qint64 pagina = 2; pagina * 4096 < f.size(); pagina += 2) {
            f.seek(pagina * 4096 + 100);
            f.write(QByteArray(200, '\xee'));
        }
    } else if (guasto == QStringLiteral("spazzatura")) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(20000, 'x'));
    } else if (guasto == QStringLiteral("sola lettura")) {
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (::geteuid() == 0) {
            // Root writes anything: look at it as an ordinary user would.
            const passwd* pw = ::getpwnam("nobody");
            if (!pw) QSKIP("no user nobody");
            QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadOther |
                                                            QFile::ExeOther));
            QVERIFY(::seteuid(pw->pw_uid) == 0);
            euid_cambiato = true;
        }
    } else {
        altro = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocco"));
        altro.setDatabaseName(p);
        QVERIFY(altro.open());
        q = std::make_unique<QSqlQuery>(altro);
        blocco = q.get();
        QVERIFY(blocco->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }
    server_ = std::make_unique<ServerQuadrivo>(config_);
    QString errore;
    const quint16 porta = server_->ascolta(QHostAddress::LocalHost, 0, &errore);
    if (euid_cambiato) QVERIFY(::seteuid(0) == 0);
    if (blocco) {
        blocco->exec(QStringLiteral("ROLLBACK"));
        q.reset();
        altro.close();
        altro = {};
        QSqlDatabase::removeDatabase(QStringLiteral("blocco"));
    }
    qInfo("%s: %s", qPrintable(guasto), qPrintable(errore));
    QCOMPARE(porta, quint16(0));
    QVERIFY2(errore.contains(messaggio), qPrintable(errore));
}

// Must hold: symlinks planted where pack-media writes are replaced, never written through.
void TestOstile::pack_media_non_scrive_attraverso_i_link()
{
    const QDir d(dir_->path());
    QVERIFY(d.mkpath(QStringLiteral("originali")) && d.mkpath(QStringLiteral("client/media")));
    QFile o(d.filePath(QStringLiteral("originali/foto.png")));
    QVERIFY(o.open(QIODevice::WriteOnly));
    o.write("immagine finta");
    o.close();
    const QString bersaglio = d.filePath(QStringLiteral("bersaglio"));
    QFile b(bersaglio);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("da non toccare");
    b.close();
    QVERIFY(QFile::setPermissions(bersaglio, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(bersaglio, d.filePath(QStringLiteral("client/delmedia.sh"))));
    QVERIFY(QFile::link(bersaglio, d.filePath(QStringLiteral("client/media/_foto.png"))));

    EsitoPacchetto esito;
    QString errore;
    QVERIFY2(impacchetta_media(d.filePath(QStringLiteral("originali")),
                               d.filePath(QStringLiteral("client/media")), 87, esito, errore),
             qPrintable(errore));
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), QByteArray("da non toccare"));
    QCOMPARE(QFileInfo(bersaglio).permissions() & QFile::ExeOwner, QFileDevice::Permissions());
    for (const QString& f :
         {QStringLiteral("client/delmedia.sh"), QStringLiteral("client/media/_foto.png")}) {
        const QFileInfo i(d.filePath(f));
        QVERIFY2(i.isFile() && !i.isSymLink(), qPrintable(f));
    }
    QVERIFY(QFileInfo(d.filePath(QStringLiteral("client/delmedia.sh"))).isExecutable());
    QCOMPARE(QDir(d.filePath(QStringLiteral("client/media"))).entryList(QDir::Files),
             QStringList{QStringLiteral("_foto.png")}); // no temporary file left
}

// Must hold: an original that resolves outside the originals folder is refused by name, and
// nothing is packed.
void TestOstile::pack_media_rifiuta_un_originale_fuori_cartella()
{
    const QDir d(dir_->path());
    QVERIFY(d.mkpath(QStringLiteral("originali")) && d.mkpath(QStringLiteral("client/media")));
    QFile segreto(d.filePath(QStringLiteral("segreto.txt")));
    QVERIFY(segreto.open(QIODevice::WriteOnly));
    segreto.write("le soluzioni");
    segreto.close();
    QVERIFY(QFile::link(segreto.fileName(), d.filePath(QStringLiteral("originali/appunti.txt"))));
    EsitoPacchetto esito;
    QString errore;
    QVERIFY(!impacchetta_media(d.filePath(QStringLiteral("originali")),
                               d.filePath(QStringLiteral("client/media")), 87, esito, errore));
    QVERIFY2(errore.contains(QStringLiteral("appunti.txt")) &&
                 errore.contains(QStringLiteral("segreto.txt")),
             qPrintable(errore));
    QVERIFY(QDir(d.filePath(QStringLiteral("client/media"))).entryList(QDir::Files).isEmpty());
}

// Must hold: started as root with --user, the server runs as that user once it listens, serves
// the questionnaire (not a KILL) and stores a delivered result in the file it opened as root.
void TestOstile::root_lasciato_prima_di_leggere_dalla_rete()
{
    if (::geteuid() != 0) QSKIP("needs root");
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) QSKIP("no user nobody");
    const uid_t nobody = pw->pw_uid;
    QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
    ServerInProcesso server(dir_->path());
    QVERIFY2(server.avvia({QStringLiteral("--user"), QStringLiteral("nobody")}),
             server.log.constData());
    QVERIFY2(QTest::qWaitFor([&] { return server.log.contains("nobody"); }, 10000),
             server.log.constData());
    QFile stato(QStringLiteral("/proc/%1/status").arg(server.p.processId()));
    QVERIFY(stato.open(QIODevice::ReadOnly));
    const QByteArray s = stato.readAll();
    const QByteArray uid = s.mid(s.indexOf("Uid:")).split('\n').value(0);
    const QByteArray n = QByteArray::number(nobody);
    QCOMPARE(uid.simplified(), "Uid: " + n + ' ' + n + ' ' + n + ' ' + n);

    // The whole questionnaire, which a KILL reply is not; then a result, acknowledged only once
    // it is committed.
    QVERIFY(scarica_da(QStringLiteral("127.0.0.1"), server.porta, config_.questionario.testo));
    QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), server.porta, esiti_di("DOPO ROOT")));
    QVERIFY2(server.ferma(), server.log.constData());
    QVERIFY2(!server.log.contains("ERRORE"), server.log.constData());
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(server.esiti()).constData(), &st) == 0);
    QCOMPARE(st.st_uid, nobody);
    const Contenuto c = leggi(server.esiti());
    QCOMPARE(c.esiti.size(), 1);
    QCOMPARE(c.esiti[0].nome, QStringLiteral("DOPO ROOT"));
    QCOMPARE(c.esiti[0].esatte, 3);
    ArchivioEsiti a;
    QString errore;
    QSet<QString> scaricato;
    QVERIFY2(a.apri(server.esiti(), Sincronia::Normale, true, errore) &&
                 a.leggi_chi_ha_scaricato(scaricato, errore),
             qPrintable(errore));
    QCOMPARE(scaricato, QSet<QString>{QStringLiteral("127.0.0.1")});
}

// Must hold, for the server in a process of its own (in the Windows stage, the Windows server
// under Wine): a thousand connections opened at once and dropped leave none open on its side,
// and it serves and stores as before, twice over.
void TestOstile::mille_connessioni_a_un_server_vero()
{
    // A thousand sockets here besides the test's own.
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
    ServerInProcesso server(dir_->path());
    QVERIFY2(server.avvia(), server.log.constData());
    for (int giro = 0; giro < 2; ++giro) {
        std::vector<std::unique_ptr<QTcpSocket>> folla;
        for (int i = 0; i < 1000; ++i) {
            folla.push_back(std::make_unique<QTcpSocket>());
            folla.back()->connectToHost(QHostAddress::LocalHost, server.porta);
        }
        const auto connessi = [&] {
            return std::count_if(folla.begin(), folla.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(connessi() == 1000, 60000);
        // Half of them with a reset, half with a plain close; some after a byte or two.
        for (int i = 0; i < 1000; ++i) {
            if (i % 3 == 0) folla[i]->write(cifra(codice).left(i % 7));
            if (i % 2)
                folla[i]->abort();
            else
                folla[i]->disconnectFromHost();
        }
        folla.clear();
        QTRY_COMPARE_WITH_TIMEOUT(aperte_dal_server(server.porta), 0, 60000);
        QVERIFY(scarica_da(QStringLiteral("127.0.0.1"), server.porta, config_.questionario.testo));
        QVERIFY(consegna_da(QStringLiteral("127.0.0.1"), server.porta,
                            esiti_di("DOPO LA FOLLA " + QByteArray::number(giro))));
    }
    QVERIFY2(server.ferma(), server.log.constData());
    const Contenuto c = leggi(server.esiti());
    QCOMPARE(c.esiti.size(), 2);
    QCOMPARE(c.esiti[1].nome, QStringLiteral("DOPO LA FOLLA 1"));
}

// Must hold, for the server in a process of its own (in the Windows stage, the Windows server
// under Wine): a megabyte that starts like a result and never ends its line is cut off without
// a reply, kept as one refused message within the limit, and a genuine result follows.
void TestOstile::un_megabyte_di_spazzatura_a_un_server_vero()
{
    ServerInProcesso server(dir_->path());
    QVERIFY2(server.avvia(), server.log.constData());
    Testo chiaro = campo_consegna + "\r\n";
    while (chiaro.size() < 1024 * 1024) {
        const char b = char(QRandomGenerator::global()->bounded(256));
        if (b != '\n') chiaro += b;
    }
    auto s = connetti_da(QStringLiteral("127.0.0.3"), server.porta);
    QByteArray ricevuto;
    QObject::connect(s.get(), &QTcpSocket::readyRead, s.get(), [&] { ricevuto += s->readAll(); });
    QVERIFY(QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 10000));
    s->write(cifra(chiaro));
    // Cut off by the server: this side never closes.
    QVERIFY(QTest::qWaitFor([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 60000));
    QVERIFY(ricevuto.isEmpty());
    QVERIFY(consegna_da(QStringLiteral("127.0.0.4"), server.porta, esiti_di("VERO")));
    QVERIFY2(server.ferma(), server.log.constData());
    const Contenuto c = leggi(server.esiti());
    QCOMPARE(c.esiti.size(), 1);
    QCOMPARE(c.esiti[0].nome, QStringLiteral("VERO"));
    QCOMPARE(c.scartati.size(), 1);
    QVERIFY2(c.scartati[0].motivo.contains(QStringLiteral("più di 8192 byte")),
             qPrintable(c.scartati[0].motivo));
    QCOMPARE(c.scartati[0].ip_connessione, QStringLiteral("127.0.0.3"));
    QVERIFY(c.scartati[0].contenuto.size() <= 4096);
}

QTEST_GUILESS_MAIN(TestOstile)
#include "test_ostile.moc"
