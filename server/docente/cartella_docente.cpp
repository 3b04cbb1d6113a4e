/*
 * Finds, names and writes the files of the teacher's folder. A results file is the anchor: the
 * class list and the marks' scale have no entry of their own and are reached by deriving their
 * path from the results path. Listing probes a file with file_dei_risultati before ArchivioEsiti
 * opens it. Names that come from outside go through nome_semplice before they are joined to the
 * folder, and uploads are placed by a rename that leaves an existing file alone.
 */
#include "server/docente/cartella_docente.h"

#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// "*.txt" also matches the class lists kept beside the results, so banche_della_cartella has to
// drop those by their ending.
const QStringList estensioni_banca{QStringLiteral("*.gift"), QStringLiteral("*.txt"),
                                   QStringLiteral("*.csv"), QStringLiteral("*.xml"),
                                   QStringLiteral("*.aiken")};

QString senza_sqlite(const QString& percorso)
{
    // 7 is the length of ".sqlite": "prova.SQLITE" gives "prova", and a path without that ending
    // comes back whole.
    return percorso.endsWith(QStringLiteral(".sqlite"), Qt::CaseInsensitive) ? percorso.chopped(7)
                                                                             : percorso;
}

} // namespace

bool nome_semplice(const QString& nome)
{
    if (nome.isEmpty() || nome.size() > 200 || nome.startsWith(QLatin1Char('.')) ||
        nome.contains(QStringLiteral("..")))
        return false;
    // Control characters, both kinds of slash and the characters Windows reserves are refused on
    // every platform, so a folder can move between systems.
    for (const QChar c : nome)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) return false;
    // Spaces at either end are refused rather than trimmed: the name that was checked is then
    // exactly the name used.
    return nome.trimmed() == nome;
}

bool file_dei_risultati(const QString& percorso)
{
    // SQLite creates a missing file when it opens it, so the file must be known to exist first.
    if (!QFileInfo(percorso).isFile()) return false;
    const QString nome = QStringLiteral("quadrivo-docente-prova");
    bool risultati = false;
    {
        // The inner block destroys the query and the connection object before removeDatabase,
        // which otherwise finds the connection still in use. The connection name is fixed, so two
        // probes must not overlap.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        db.setDatabaseName(percorso);
        if (db.open()) {
            QSqlQuery q(db);
            // A file that is not a database at all may still open; it is this query that fails,
            // and the answer stays false.
            risultati = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                              "type = 'table' AND name = 'esiti'")) &&
                        q.next() && q.value(0).toInt() == 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nome);
    return risultati;
}

QList<VoceVerifica> verifiche_della_cartella(const QString& cartella, QStringList& errori)
{
    QList<VoceVerifica> voci;
    const QFileInfoList file =
        QDir(cartella).entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : file) {
        VoceVerifica v;
        v.file = f.fileName();
        v.data = f.lastModified();
        // Another program's file is passed over without a word; only a file with the results'
        // table that then fails to open or read gets a line in errori.
        if (!file_dei_risultati(f.filePath())) continue;
        ArchivioEsiti archivio;
        QList<EsitoRegistrato> esiti;
        QString errore;
        if (!archivio.apri(f.filePath(), Sincronia::Completa, true, errore) ||
            !archivio.leggi_esiti(esiti, errore)) {
            errori.append(QStringLiteral("%1: %2").arg(v.file, errore));
            continue;
        }
        v.consegne = int(esiti.size());
        if (!esiti.isEmpty()) {
            v.questionario = QFileInfo(esiti.constLast().questionario).fileName();
            v.titolo = esiti.constLast().titolo_questionario;
            // The date starts as the file's own and a delivery can only move it later: a file of
            // 10:00 with a delivery at 10:05 shows 10:05.
            for (const EsitoRegistrato& e : std::as_const(esiti))
                v.data = std::max(v.data, e.ricevuto.toLocalTime());
        } else {
            // Nothing delivered yet: the last test kept in the file gives the names. If there is
            // none the entry is still listed, with zero deliveries.
            QList<IdentitaVerifica> verifiche;
            if (leggi_verifiche(f.filePath(), verifiche, errore) && !verifiche.isEmpty()) {
                v.questionario = verifiche.constLast().questionario;
                v.titolo = verifiche.constLast().titolo;
            }
        }
        voci.append(v);
    }
    // Stable, so entries with the same date keep the name order in which the folder was read.
    std::stable_sort(voci.begin(), voci.end(),
                     [](const VoceVerifica& a, const VoceVerifica& b) { return a.data > b.data; });
    return voci;
}

QStringList banche_della_cartella(const QString& cartella)
{
    QStringList banche;
    for (const QString& nome : QDir(cartella).entryList(estensioni_banca, QDir::Files, QDir::Name))
        if (!nome.endsWith(QStringLiteral("-classe.txt")) && nome_semplice(nome))
            banche.append(nome);
    return banche;
}

QString nome_esiti_per(const QString& banca)
{
    // Only the last extension goes: "storia.2.gift" gives "storia.2-risultati.sqlite".
    return QFileInfo(banca).completeBaseName() + QStringLiteral("-risultati.sqlite");
}

QString file_elenco(const QString& percorso_esiti)
{
    return senza_sqlite(percorso_esiti) + QStringLiteral("-classe.txt");
}

QString file_voti(const QString& percorso_esiti)
{
    return senza_sqlite(percorso_esiti) + QStringLiteral("-voti.ini");
}

ScalaVoti leggi_voti(const QString& percorso_esiti)
{
    ScalaVoti s;
    if (!QFileInfo(file_voti(percorso_esiti)).isFile()) return s;
    QSettings ini(file_voti(percorso_esiti), QSettings::IniFormat);
    ScalaVoti letta;
    letta.massimo = ini.value(QStringLiteral("voti/massimo"), s.massimo).toDouble();
    letta.minimo = ini.value(QStringLiteral("voti/minimo"), s.minimo).toDouble();
    letta.passo = ini.value(QStringLiteral("voti/passo"), s.passo).toDouble();
    // The three values are taken together or not at all: a scale that controlla() refuses gives
    // the default one whole, never a mixture.
    return letta.controlla().isEmpty() ? letta : s;
}

bool scrivi_voti(const QString& percorso_esiti, const ScalaVoti& scala, QString& errore)
{
    QSettings ini(file_voti(percorso_esiti), QSettings::IniFormat);
    ini.setValue(QStringLiteral("voti/massimo"), scala.massimo);
    ini.setValue(QStringLiteral("voti/minimo"), scala.minimo);
    ini.setValue(QStringLiteral("voti/passo"), scala.passo);
    // Written now, so that status() reports a failure here instead of leaving it to the
    // destructor, where nobody would see it.
    ini.sync();
    if (ini.status() == QSettings::NoError) return true;
    errore = QStringLiteral("non riesco a scrivere %1").arg(file_voti(percorso_esiti));
    return false;
}

bool scrivi_elenco(const QString& percorso_esiti, const QByteArray& elenco, QString& errore)
{
    const QString percorso = file_elenco(percorso_esiti);
    // A list of blanks alone counts as empty. Removing a list that is not there is a success.
    if (elenco.trimmed().isEmpty()) {
        if (!QFileInfo::exists(percorso) || QFile::remove(percorso)) return true;
        errore = QStringLiteral("non riesco a togliere %1").arg(percorso);
        return false;
    }
    // The old list is replaced only at commit(), so a failed write leaves it whole.
    QSaveFile f(percorso);
    if (f.open(QIODevice::WriteOnly) && f.write(elenco) == elenco.size() && f.commit()) return true;
    errore = QStringLiteral("non riesco a scrivere %1: %2").arg(percorso, f.errorString());
    return false;
}

Scrittura scrivi_senza_sostituire(const QString& cartella, const QString& nome,
                                  const QByteArray& contenuto, QString& errore)
{
    if (!nome_semplice(nome)) {
        errore = QStringLiteral("nome di file non accettato: %1").arg(nome);
        return Scrittura::Errore;
    }
    const QString destinazione = QDir(cartella).filePath(nome);
    // Compares the file already there with the new bytes, the size first to spare a useless read.
    // One that cannot be opened counts as different, so it is never reported as the same.
    const auto gia_li = [&] {
        QFile esistente(destinazione);
        if (!esistente.open(QIODevice::ReadOnly)) return Scrittura::Diversa;
        return esistente.size() == contenuto.size() && esistente.readAll() == contenuto
                   ? Scrittura::Uguale
                   : Scrittura::Diversa;
    };
    if (QFileInfo::exists(destinazione)) return gia_li();
    // Written beside it under another name, then renamed: a rename never replaces a file, so a
    // file that another tab wrote meanwhile stays as it is.
    QTemporaryFile temporaneo(QDir(cartella).filePath(QStringLiteral(".caricamento-XXXXXX")));
    // The flush brings out a full disk here, while the final name does not exist yet.
    if (!temporaneo.open() || temporaneo.write(contenuto) != contenuto.size() ||
        !temporaneo.flush()) {
        errore = QStringLiteral("non riesco a scrivere %1: %2").arg(nome, temporaneo.errorString());
        return Scrittura::Errore;
    }
    temporaneo.close();
    if (temporaneo.rename(destinazione)) {
        // After the rename the object refers to the final file, which its destructor would delete
        // if auto-removal stayed on.
        temporaneo.setAutoRemove(false);
        // A temporary file is created for its owner alone; the others get back the right to read
        // it.
        QFile::setPermissions(destinazione, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther);
        return Scrittura::Scritta;
    }
    // The rename failed because the name was taken after the first check: the file that got there
    // first is judged in the same way.
    if (QFileInfo::exists(destinazione)) return gia_li();
    errore = QStringLiteral("non riesco a scrivere %1").arg(nome);
    return Scrittura::Errore;
}
