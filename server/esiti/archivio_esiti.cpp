#include "server/esiti/archivio_esiti.h"

#include "server/esiti/righe_esiti.h"
#include "server/esiti/schema_esiti.h"
#include "server/esiti/sql_comune.h"
#include "server/esiti/uscita_centrale.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

enum class Identita { Trovata, Assente, Ignota };

// Which file is at `percorso`: its volume and its number there. Assente when nothing is at the
// path; Ignota when the path cannot be looked into.
Identita identita_file(const QString& percorso, quint64& dispositivo, quint64& numero)
{
#ifdef Q_OS_WIN
    // Opened for no access, sharing everything: it neither disturbs nor waits for SQLite.
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(percorso.utf16()), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Identita::Assente
                                                                      : Identita::Ignota;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return Identita::Ignota;
    dispositivo = info.dwVolumeSerialNumber;
    numero = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return Identita::Trovata;
#else
    struct stat st = {};
    if (::stat(QFile::encodeName(percorso).constData(), &st) != 0)
        return errno == ENOENT ? Identita::Assente : Identita::Ignota;
    dispositivo = quint64(st.st_dev);
    numero = quint64(st.st_ino);
    return Identita::Trovata;
#endif
}

// A result and its wrong answers are written the same way whether delivered or imported.
bool prepara_inserimento(QSqlQuery& esito, QSqlQuery& errata, Errore& errore)
{
    return prepara(esito, inserimento_esito(), errore) &&
           prepara(errata,
                   QStringLiteral("INSERT INTO risposte_errate (esito, ordine, domanda, risposta) "
                                  "VALUES (:esito, :ordine, :domanda, :risposta)"),
                   errore);
}

bool inserisci_esito(QSqlQuery& esito, const EsitoRegistrato& e, qlonglong& id, Errore& errore)
{
    lega_esito(esito, e);
    if (!esegui(esito, errore)) return false;
    id = esito.lastInsertId().toLongLong();
    return true;
}

bool inserisci_errate(QSqlQuery& errata, qlonglong id, const QList<RispostaErrata>& errate,
                      Errore& errore)
{
    for (int i = 0; i < errate.size(); ++i) {
        errata.bindValue(QStringLiteral(":esito"), id);
        errata.bindValue(QStringLiteral(":ordine"), i + 1);
        errata.bindValue(QStringLiteral(":domanda"), errate[i].domanda);
        errata.bindValue(QStringLiteral(":risposta"), errate[i].risposta);
        if (!esegui(errata, errore)) return false;
    }
    return true;
}

// The message-only form of a write.
template <typename F> bool solo_messaggio(QString& errore, F scrivi)
{
    Errore e;
    if (scrivi(e)) return true;
    errore = e.messaggio;
    return false;
}

} // namespace

ArchivioEsiti::ArchivioEsiti()
    : connessione_(QStringLiteral("quadrivo-esiti-%1").arg(quintptr(this), 0, 16))
{
}

ArchivioEsiti::~ArchivioEsiti() = default;

bool ArchivioEsiti::apri(const QString& percorso, Sincronia sincronia, bool solo_esistente,
                         QString& errore)
{
    aperto_ = false;
    Errore e;
    if (!connessione_.apri_sqlite(percorso, solo_esistente, e)) {
        errore = e.messaggio;
        return false;
    }
    QSqlDatabase db = connessione_.db();
    const auto fallito = [&](const QString& cosa) {
        errore =
            QStringLiteral("%1 non è un file dei risultati utilizzabile: %2").arg(percorso, cosa);
        db.close();
        return false;
    };

    // WAL: a commit appends to the log instead of rewriting pages, and readers (`results`)
    // never block the server.
    QSqlQuery wal(db);
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next())
        return fallito(wal.lastError().text());
    wal.finish();
    const QString sincro =
        sincronia == Sincronia::Completa ? QStringLiteral("FULL") : QStringLiteral("NORMAL");
    if (!esegui(db, QStringLiteral("PRAGMA synchronous=%1").arg(sincro), e) ||
        !esegui(db, QStringLiteral("PRAGMA busy_timeout=5000"), e) ||
        !esegui(db, QStringLiteral("PRAGMA foreign_keys=ON"), e) || !aggiorna_schema_esiti(db, e))
        return fallito(e.messaggio);
    percorso_ = percorso;
    sincronia_ = sincronia;
    aperto_ = true;
    return true;
}

bool ArchivioEsiti::controlla_per_il_servizio(QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery integrita(db);
    if (!integrita.exec(QStringLiteral("PRAGMA quick_check")) || !integrita.next()) {
        errore = QStringLiteral("il file dei risultati %1 è danneggiato: %2")
                     .arg(percorso_, integrita.lastError().text());
        return false;
    }
    const QString esito = integrita.value(0).toString();
    integrita.finish();
    if (esito != QStringLiteral("ok")) {
        errore = QStringLiteral("il file dei risultati %1 è danneggiato (%2): mettilo da parte e "
                                "riavvia il server, che ne crea uno nuovo")
                     .arg(percorso_, esito.left(200));
        return false;
    }
    // A write now rather than when the first result arrives. Another program's lock gets a
    // couple of seconds at start.
    Errore e;
    if (!esegui(db, QStringLiteral("PRAGMA busy_timeout=2000"), e) || !in_transazione(db, e, [&] {
            return esegui(db, QStringLiteral("PRAGMA user_version=%1").arg(versione_schema_esiti()),
                          e);
        })) {
        errore = bloccato(e)
                     ? QStringLiteral("il file dei risultati %1 è bloccato da un altro programma "
                                      "(un altro server, un editor di database?): chiudilo e "
                                      "riavvia (%2)")
                           .arg(percorso_, e.messaggio)
                     : QStringLiteral("non posso scrivere nel file dei risultati %1: controlla i "
                                      "permessi del file e della sua cartella (%2)")
                           .arg(percorso_, e.messaggio);
        return false;
    }
    // Serving never waits on a lock: a refused write is tried again by the caller.
    if (!esegui(db, QStringLiteral("PRAGMA busy_timeout=20"), e)) {
        errore = e.messaggio;
        return false;
    }
    if (!identifica_file()) {
        errore = QStringLiteral("non trovo più il file dei risultati %1").arg(percorso_);
        return false;
    }
    in_servizio_ = true;
    return true;
}

bool ArchivioEsiti::identifica_file()
{
    return identita_file(percorso_, dispositivo_, inode_) == Identita::Trovata;
}

bool ArchivioEsiti::verifica_file(QString& avviso, QString& errore)
{
    if (!in_servizio_ || !aperto_) return true;
    quint64 dispositivo = 0;
    quint64 numero = 0;
    const Identita identita = identita_file(percorso_, dispositivo, numero);
    const bool presente = identita == Identita::Trovata;
    // A folder the server may no longer look into (root given up) tells nothing: only a file
    // that is gone or is another file counts.
    if (identita == Identita::Ignota) return true;
    if (presente && dispositivo == dispositivo_ && numero == inode_) return true;

    const auto fallito = [&](const QString& cosa) {
        errore =
            QStringLiteral("il file dei risultati %1 è stato %2 e non riesco a riscriverlo: "
                           "%3")
                .arg(percorso_,
                     presente ? QStringLiteral("sostituito") : QStringLiteral("cancellato"), cosa);
        return false;
    };
    // The open connection still reads the old file: copy it all, then put the copy in place.
    const QString nuovo = percorso_ + QStringLiteral(".ricostruito");
    QFile::remove(nuovo);
    QString e;
    if (!copia_in(nuovo, e)) return fallito(e);
    QString da_parte;
    if (presente) {
        da_parte = percorso_ + QStringLiteral(".sostituito-") +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(percorso_, da_parte))
            return fallito(QStringLiteral("non riesco a "
                                          "spostare il file "
                                          "che l'ha "
                                          "sostituito"));
    }
    connessione_.chiudi();
    aperto_ = false;
    in_servizio_ = false;
    // The old log must never be replayed onto the new file.
    QFile::remove(percorso_ + QStringLiteral("-wal"));
    QFile::remove(percorso_ + QStringLiteral("-shm"));
    if (!QFile::rename(nuovo, percorso_))
        return fallito(QStringLiteral("non riesco a rinominare %1").arg(nuovo));
    if (!apri(percorso_, sincronia_, true, e) || !controlla_per_il_servizio(e)) return fallito(e);
    avviso = presente
                 ? QStringLiteral("ATTENZIONE: il file dei risultati %1 era stato sostituito da "
                                  "un altro file (messo da parte come %2): riscritto con tutto "
                                  "ciò che era stato salvato")
                       .arg(percorso_, da_parte)
                 : QStringLiteral("ATTENZIONE: il file dei risultati %1 era stato cancellato: "
                                  "riscritto con tutto ciò che era stato salvato")
                       .arg(percorso_);
    return true;
}

bool ArchivioEsiti::copia_in(const QString& destinazione, QString& errore)
{
    if (QFileInfo::exists(destinazione)) {
        errore = QStringLiteral("%1 esiste già: scegli un altro nome").arg(destinazione);
        return false;
    }
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    // One read transaction: the copy holds every commit up to its start, the log's included.
    if (!prepara(q, QStringLiteral("VACUUM INTO :destinazione"), errore)) return false;
    q.bindValue(QStringLiteral(":destinazione"), destinazione);
    if (!esegui(q, errore)) {
        errore = QStringLiteral("copia in %1 non riuscita: %2").arg(destinazione, errore);
        return false;
    }
    return true;
}

bool ArchivioEsiti::conta_scartati(QHash<QString, int>& per_indirizzo, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT ip_connessione, COUNT(*) AS numero FROM scartati GROUP BY "
                                "ip_connessione"),
                 errore) ||
        !esegui(q, errore))
        return false;
    const int ip = colonna(q, "ip_connessione");
    const int numero = colonna(q, "numero");
    while (q.next())
        per_indirizzo.insert(q.value(ip).toString(), q.value(numero).toInt());
    return true;
}

bool ArchivioEsiti::registra_non_conservati(const QHash<QString, qint64>& per_indirizzo,
                                            Errore& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!prepara(q,
                     QStringLiteral("INSERT INTO scartati_non_conservati (ip_connessione, numero) "
                                    "VALUES (:ip_connessione, :numero) ON CONFLICT "
                                    "(ip_connessione) DO UPDATE SET numero = numero + "
                                    "excluded.numero"),
                     errore))
            return false;
        for (auto it = per_indirizzo.begin(); it != per_indirizzo.end(); ++it) {
            q.bindValue(QStringLiteral(":ip_connessione"), it.key());
            q.bindValue(QStringLiteral(":numero"), it.value());
            if (!esegui(q, errore)) return false;
        }
        return true;
    });
}

bool ArchivioEsiti::registra_non_conservati(const QHash<QString, qint64>& per_indirizzo,
                                            QString& errore)
{
    return solo_messaggio(errore,
                          [&](Errore& e) { return registra_non_conservati(per_indirizzo, e); });
}

bool ArchivioEsiti::leggi_non_conservati(QList<QPair<QString, qint64>>& per_indirizzo,
                                         QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT ip_connessione, numero FROM scartati_non_conservati "
                                "ORDER BY numero DESC, ip_connessione"),
                 errore) ||
        !esegui(q, errore))
        return false;
    const int ip = colonna(q, "ip_connessione");
    const int numero = colonna(q, "numero");
    while (q.next())
        per_indirizzo.append({q.value(ip).toString(), q.value(numero).toLongLong()});
    return true;
}

bool ArchivioEsiti::assegna_nome(const QString& chiave, const QString& digitato,
                                 const QString& studente, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!prepara(q,
                     studente.isEmpty()
                         ? QStringLiteral("DELETE FROM nomi_assegnati WHERE chiave = :chiave")
                         : QStringLiteral("INSERT INTO nomi_assegnati (chiave, digitato, studente, "
                                          "quando) VALUES (:chiave, :digitato, :studente, "
                                          ":quando) ON CONFLICT (chiave) DO UPDATE SET digitato = "
                                          "excluded.digitato, studente = excluded.studente, "
                                          "quando = excluded.quando"),
                     errore))
            return false;
        q.bindValue(QStringLiteral(":chiave"), chiave);
        if (!studente.isEmpty()) {
            q.bindValue(QStringLiteral(":digitato"), digitato);
            q.bindValue(QStringLiteral(":studente"), studente);
            q.bindValue(QStringLiteral(":quando"), data_db(QDateTime::currentDateTimeUtc()));
        }
        return esegui(q, errore);
    });
}

bool ArchivioEsiti::leggi_nomi_assegnati(QList<QPair<QString, QString>>& assegnati, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT digitato, studente FROM nomi_assegnati ORDER BY digitato"),
                 errore) ||
        !esegui(q, errore))
        return false;
    const int digitato = colonna(q, "digitato");
    const int studente = colonna(q, "studente");
    while (q.next())
        assegnati.append({q.value(digitato).toString(), q.value(studente).toString()});
    return true;
}

bool ArchivioEsiti::registra_rettifiche(const QList<RettificaDomanda>& rettifiche,
                                        QString& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!prepara(q,
                     QStringLiteral("INSERT INTO rettifiche (%1) VALUES (:domanda, :tipo, "
                                    ":chiavi, :chiave_originale, :impronta_questionario, :chi, "
                                    ":da_dove, :quando, :motivo, :chiave)")
                         .arg(colonne_rettifica()),
                     errore))
            return false;
        for (RettificaDomanda r : rettifiche) {
            if (r.chiave_centrale.isEmpty())
                r.chiave_centrale = QUuid::createUuid().toString(QUuid::Id128);
            lega_rettifica(q, r, data_db(r.quando));
            if (!esegui(q, errore)) return false;
        }
        return true;
    });
}

bool ArchivioEsiti::leggi_rettifiche(QList<RettificaDomanda>& rettifiche, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return prepara(q,
                   QStringLiteral("SELECT %1 FROM rettifiche ORDER BY id").arg(colonne_rettifica()),
                   errore) &&
           esegui(q, errore) &&
           leggi_righe_rettifiche(
               q, rettifiche, [](const QVariant& v) { return da_data_db(v.toString()); }, errore);
}

bool ArchivioEsiti::leggi_impronte_questionari(QStringList& impronte, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT DISTINCT impronta FROM uscita_centrale WHERE impronta <> "
                                "'' ORDER BY impronta"),
                 errore) ||
        !esegui(q, errore))
        return false;
    while (q.next())
        impronte.append(q.value(0).toString());
    return true;
}

bool ArchivioEsiti::leggi_chi_ha_scaricato(QSet<QString>& indirizzi, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q, QStringLiteral("SELECT DISTINCT indirizzo FROM scaricamenti WHERE kill = 0"),
                 errore) ||
        !esegui(q, errore))
        return false;
    const int indirizzo = colonna(q, "indirizzo");
    while (q.next())
        indirizzi.insert(q.value(indirizzo).toString());
    return true;
}

bool ArchivioEsiti::registra_esiti(const QList<EsitoRegistrato>& esiti, Errore& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery esito(db);
        QSqlQuery errata(db);
        QSqlQuery uscita(db);
        if (!prepara_uscita(uscita, errore)) return false;
        if (!prepara_inserimento(esito, errata, errore)) return false;
        for (const EsitoRegistrato& e : esiti) {
            qlonglong id = 0;
            if (!inserisci_esito(esito, e, id, errore) || !metti_in_uscita(uscita, id, e, errore) ||
                !inserisci_errate(errata, id, e.errate, errore))
                return false;
        }
        return true;
    });
}

bool ArchivioEsiti::registra_esiti(const QList<EsitoRegistrato>& esiti, QString& errore)
{
    return solo_messaggio(errore, [&](Errore& e) { return registra_esiti(esiti, e); });
}

bool ArchivioEsiti::importa_esito(const EsitoRegistrato& e, bool& gia_presente, QString& errore)
{
    gia_presente = false;
    if (e.impronta.isEmpty()) {
        errore = QStringLiteral("risultato senza impronta");
        return false;
    }
    QSqlDatabase db = connessione_.db();
    Errore guasto;
    // Looked up and stored in one transaction: a server delivering at the same moment waits.
    const bool ok = in_transazione(
        db, guasto,
        [&] {
            QSqlQuery cerca(db);
            if (!prepara(cerca, QStringLiteral("SELECT 1 FROM esiti WHERE impronta = :impronta"),
                         guasto))
                return false;
            cerca.bindValue(QStringLiteral(":impronta"), e.impronta);
            if (!esegui(cerca, guasto)) return false;
            gia_presente = cerca.next();
            cerca.finish();
            if (gia_presente) return true;
            QSqlQuery esito(db);
            QSqlQuery errata(db);
            QSqlQuery uscita(db);
            qlonglong id = 0;
            // Never empty here (checked above), so the fingerprint is stored as given. A rescued
            // result goes to the school's central database like a delivered one.
            return prepara_inserimento(esito, errata, guasto) && prepara_uscita(uscita, guasto) &&
                   inserisci_esito(esito, e, id, guasto) &&
                   metti_in_uscita(uscita, id, e, guasto) &&
                   inserisci_errate(errata, id, e.errate, guasto);
        },
        Transazione::Immediata);
    if (!ok) errore = guasto.messaggio;
    return ok;
}

bool ArchivioEsiti::registra_scartati(const QList<Scartato>& scartati, Errore& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!prepara(q,
                     QStringLiteral("INSERT INTO scartati (ricevuto, ip_connessione, motivo, "
                                    "contenuto) VALUES (:ricevuto, :ip_connessione, :motivo, "
                                    ":contenuto)"),
                     errore))
            return false;
        for (const Scartato& s : scartati) {
            q.bindValue(QStringLiteral(":ricevuto"), data_db(s.ricevuto));
            q.bindValue(QStringLiteral(":ip_connessione"), s.ip_connessione);
            q.bindValue(QStringLiteral(":motivo"), s.motivo);
            q.bindValue(QStringLiteral(":contenuto"), s.contenuto);
            if (!esegui(q, errore)) return false;
        }
        return true;
    });
}

bool ArchivioEsiti::registra_scartati(const QList<Scartato>& scartati, QString& errore)
{
    return solo_messaggio(errore, [&](Errore& e) { return registra_scartati(scartati, e); });
}

bool ArchivioEsiti::registra_scaricamenti(const QList<Scaricamento>& scaricamenti, Errore& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!prepara(q,
                     QStringLiteral("INSERT INTO scaricamenti (momento, indirizzo, kill, porta) "
                                    "VALUES (:momento, :indirizzo, :kill, :porta)"),
                     errore))
            return false;
        for (const Scaricamento& s : scaricamenti) {
            q.bindValue(QStringLiteral(":momento"), data_db(s.momento));
            q.bindValue(QStringLiteral(":indirizzo"), s.indirizzo);
            q.bindValue(QStringLiteral(":kill"), s.kill ? 1 : 0);
            q.bindValue(QStringLiteral(":porta"), s.porta);
            if (!esegui(q, errore)) return false;
        }
        return true;
    });
}

bool ArchivioEsiti::registra_scaricamenti(const QList<Scaricamento>& scaricamenti, QString& errore)
{
    return solo_messaggio(errore,
                          [&](Errore& e) { return registra_scaricamenti(scaricamenti, e); });
}

bool ArchivioEsiti::leggi_esiti(QList<EsitoRegistrato>& esiti, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    QSqlQuery errate(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT id, %1 FROM esiti ORDER BY id").arg(elenco_colonne_esito()),
                 errore))
        return false;
    if (!esegui(q, errore)) return false;
    if (!prepara_errate(errate, errore)) return false;
    const int id = colonna(q, "id");
    LettoreEsito lettore;
    while (q.next()) {
        EsitoRegistrato e;
        lettore.leggi(q, e);
        if (!leggi_errate(errate, q.value(id).toLongLong(), e.errate, errore)) return false;
        esiti.append(e);
    }
    if (q.lastError().isValid()) {
        errore = q.lastError().text();
        return false;
    }
    return true;
}

bool ArchivioEsiti::leggi_questionari_serviti(QList<EsitoRegistrato>& esiti, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT u.impronta AS impronta, u.titolo AS titolo FROM esiti e "
                                "LEFT JOIN uscita_centrale u ON u.esito = e.id ORDER BY e.id"),
                 errore) ||
        !esegui(q, errore))
        return false;
    const int impronta = colonna(q, "impronta");
    const int titolo = colonna(q, "titolo");
    for (EsitoRegistrato& e : esiti) {
        if (!q.next()) {
            errore = q.lastError().isValid() ? q.lastError().text()
                                             : QStringLiteral("risultati cambiati durante la "
                                                              "lettura");
            return false;
        }
        e.impronta_questionario = q.value(impronta).toString();
        e.titolo_questionario = q.value(titolo).toString();
    }
    return true;
}

namespace {

Scartato scartato_da(const QSqlQuery& q, int ricevuto, int ip, int motivo, int contenuto)
{
    return {da_data_db(q.value(ricevuto).toString()), q.value(ip).toString(),
            q.value(motivo).toString(),
            contenuto < 0 ? QByteArray() : q.value(contenuto).toByteArray()};
}

Scaricamento scaricamento_da(const QSqlQuery& q, int momento, int indirizzo, int kill, int porta)
{
    return {da_data_db(q.value(momento).toString()), q.value(indirizzo).toString(),
            q.value(kill).toInt() != 0, quint16(q.value(porta).toUInt())};
}

} // namespace

bool ArchivioEsiti::leggi_scartati(QList<Scartato>& scartati, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT ricevuto, ip_connessione, motivo, contenuto FROM "
                                "scartati ORDER BY id"),
                 errore))
        return false;
    if (!esegui(q, errore)) return false;
    const int ricevuto = colonna(q, "ricevuto");
    const int ip = colonna(q, "ip_connessione");
    const int motivo = colonna(q, "motivo");
    const int contenuto = colonna(q, "contenuto");
    while (q.next())
        scartati.append(scartato_da(q, ricevuto, ip, motivo, contenuto));
    return true;
}

bool ArchivioEsiti::leggi_in_attesa(QList<InAttesa>& in_attesa, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral(
                     "SELECT s.indirizzo AS indirizzo, s.ultimo AS ultimo FROM (SELECT indirizzo, "
                     "MAX(momento) AS ultimo FROM scaricamenti WHERE kill = 0 GROUP BY indirizzo) "
                     "AS s WHERE NOT EXISTS (SELECT 1 FROM esiti AS e WHERE e.ip_connessione = "
                     "s.indirizzo AND e.ricevuto >= s.ultimo) ORDER BY s.ultimo, s.indirizzo"),
                 errore))
        return false;
    if (!esegui(q, errore)) return false;
    const int indirizzo = colonna(q, "indirizzo");
    const int ultimo = colonna(q, "ultimo");
    while (q.next())
        in_attesa.append({q.value(indirizzo).toString(), da_data_db(q.value(ultimo).toString())});
    return true;
}

bool ArchivioEsiti::leggi_scaricamenti(QList<Scaricamento>& scaricamenti, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT momento, indirizzo, kill, porta FROM scaricamenti ORDER "
                                "BY momento, id"),
                 errore))
        return false;
    if (!esegui(q, errore)) return false;
    const int momento = colonna(q, "momento");
    const int indirizzo = colonna(q, "indirizzo");
    const int kill = colonna(q, "kill");
    const int porta = colonna(q, "porta");
    while (q.next())
        scaricamenti.append(scaricamento_da(q, momento, indirizzo, kill, porta));
    return true;
}

bool ArchivioEsiti::leggi_aggiunte(Segno& segno, QList<EsitoRegistrato>& esiti,
                                   QList<Scartato>& scartati, QList<Scaricamento>& scaricamenti,
                                   QString& errore)
{
    QSqlDatabase db = connessione_.db();
    // One snapshot for the three tables, so a result and its download are seen together.
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Two queries in all, not one per result: with a full class that is the difference
        // between milliseconds and a tenth of a second.
        if (!prepara(q,
                     QStringLiteral("SELECT id, %1 FROM esiti WHERE id > :dopo ORDER BY id")
                         .arg(elenco_colonne_esito()),
                     errore))
            return false;
        q.bindValue(QStringLiteral(":dopo"), segno.esiti);
        if (!esegui(q, errore)) return false;
        const qsizetype primo = esiti.size();
        QHash<qint64, qsizetype> posizione;
        const qint64 dopo = segno.esiti;
        const int id = colonna(q, "id");
        LettoreEsito lettore;
        while (q.next()) {
            EsitoRegistrato e;
            lettore.leggi(q, e);
            segno.esiti = q.value(id).toLongLong();
            posizione.insert(segno.esiti, esiti.size());
            esiti.append(e);
        }
        if (esiti.size() > primo) {
            if (!prepara(q,
                         QStringLiteral("SELECT esito, domanda, risposta FROM risposte_errate "
                                        "WHERE esito > :dopo AND esito <= :fino ORDER BY esito, "
                                        "ordine"),
                         errore))
                return false;
            q.bindValue(QStringLiteral(":dopo"), dopo);
            q.bindValue(QStringLiteral(":fino"), segno.esiti);
            if (!esegui(q, errore)) return false;
            const int esito = colonna(q, "esito");
            const int domanda = colonna(q, "domanda");
            const int risposta = colonna(q, "risposta");
            while (q.next()) {
                const auto it = posizione.constFind(q.value(esito).toLongLong());
                if (it != posizione.cend())
                    esiti[it.value()].errate.append(
                        {q.value(domanda).toInt(), q.value(risposta).toInt()});
            }
        }
        // The content stays in the file: who reads the additions needs only the reason.
        if (!prepara(q,
                     QStringLiteral("SELECT id, ricevuto, ip_connessione, motivo FROM scartati "
                                    "WHERE id > :dopo ORDER BY id"),
                     errore))
            return false;
        q.bindValue(QStringLiteral(":dopo"), segno.scartati);
        if (!esegui(q, errore)) return false;
        {
            const int id_s = colonna(q, "id");
            const int ricevuto = colonna(q, "ricevuto");
            const int ip = colonna(q, "ip_connessione");
            const int motivo = colonna(q, "motivo");
            while (q.next()) {
                segno.scartati = q.value(id_s).toLongLong();
                scartati.append(scartato_da(q, ricevuto, ip, motivo, -1));
            }
        }
        if (!prepara(q,
                     QStringLiteral("SELECT id, momento, indirizzo, kill, porta FROM scaricamenti "
                                    "WHERE id > :dopo ORDER BY id"),
                     errore))
            return false;
        q.bindValue(QStringLiteral(":dopo"), segno.scaricamenti);
        if (!esegui(q, errore)) return false;
        const int id_d = colonna(q, "id");
        const int momento = colonna(q, "momento");
        const int indirizzo = colonna(q, "indirizzo");
        const int kill = colonna(q, "kill");
        const int porta = colonna(q, "porta");
        while (q.next()) {
            segno.scaricamenti = q.value(id_d).toLongLong();
            scaricamenti.append(scaricamento_da(q, momento, indirizzo, kill, porta));
        }
        return true;
    });
}
