/*
 * Prepares the scrambled copies of a questionnaire's media and the scripts that delete them.
 * impacchetta_media checks the two folders, then copies each wanted file under a name beginning
 * with an underscore, makes the copy writable and scrambles it in place; the originals are only
 * read. The scripts go last, in the folder that contains the destination, because they look for
 * media beside themselves. Warnings collect in the outcome and do not stop the work; the first
 * error does, leaving the copies already made.
 */
#include "server/pacchetto_media.h"

#include "core/cp1252.h"
#include "scramble/cripto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// QSaveFile writes aside and replaces the target only at commit, so a failed write leaves an
// earlier file as it was. Permissions come after, once the file exists under its final name.
bool scrivi_file(const QString& percorso, const Testo& contenuto, QFileDevice::Permissions permessi,
                 QString& errore)
{
    QSaveFile f(percorso);
    if (!f.open(QIODevice::WriteOnly) || f.write(contenuto) != contenuto.size() || !f.commit()) {
        errore = QStringLiteral("non riesco a scrivere %1: %2").arg(percorso, f.errorString());
        return false;
    }
    if (!QFile::setPermissions(percorso, permessi)) {
        errore = QStringLiteral("non riesco a impostare i permessi di %1").arg(percorso);
        return false;
    }
    return true;
}

// An empty or unreadable file also gives 0, so the comparison is made only for sources of two or
// more bytes.
char primo_byte(const QString& percorso)
{
    QFile f(percorso);
    char c = 0;
    if (f.open(QIODevice::ReadOnly)) f.getChar(&c);
    return c;
}

} // namespace

// The script moves to its own folder first. With nothing to delete the pattern stays literal and
// the -f and -L tests skip it; the -L test also catches links whose target is gone.
Testo script_pulizia_sh()
{
    return "#!/bin/sh\n"
           "# Removes what a test left in media/: every file whose name begins with \"_\".\n"
           "# Started by the client from its working directory, without arguments.\n"
           "cd \"$(dirname \"$0\")\" || exit 0\n"
           "[ -d media ] || exit 0\n"
           "for f in media/_*; do\n"
           "    if [ -f \"$f\" ] || [ -L \"$f\" ]; then\n"
           "        rm -f -- \"$f\"\n"
           "    fi\n"
           "done\n"
           "exit 0\n";
}

Testo script_pulizia_bat()
{
    return "@echo off\r\n"
           "rem Removes what a test left in media\\: every file whose name begins with \"_\".\r\n"
           "cd /d \"%~dp0\"\r\n"
           "if exist \"media\\_*\" del /f /q \"media\\_*\"\r\n";
}

bool scrivi_script_pulizia(const QString& cartella, QString& errore)
{
    using P = QFileDevice::Permission;
    const QFileDevice::Permissions lettura =
        P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther;
    const QFileDevice::Permissions esecuzione = lettura | P::ExeOwner | P::ExeGroup | P::ExeOther;
    const QDir dir(cartella);
    return scrivi_file(dir.filePath(QStringLiteral("delmedia.sh")), script_pulizia_sh(), esecuzione,
                       errore) &&
           scrivi_file(dir.filePath(QStringLiteral("delmedia.bat")), script_pulizia_bat(), lettura,
                       errore);
}

bool impacchetta_media(const QString& sorgente, const QString& destinazione, int chiave_file,
                       EsitoPacchetto& esito, QString& errore, const QStringList* usati)
{
    const QDir da(sorgente);
    if (!da.exists()) {
        errore = QStringLiteral("la cartella dei media %1 non esiste").arg(sorgente);
        return false;
    }
    if (!QDir().mkpath(destinazione)) {
        errore = QStringLiteral("non riesco a creare la cartella %1").arg(destinazione);
        return false;
    }
    const QDir a(destinazione);
    // canonicalPath is empty for a missing folder, hence the mkpath first; it also resolves links,
    // so one folder reached by two routes is recognised.
    if (da.canonicalPath() == a.canonicalPath()) {
        errore = QStringLiteral("la cartella dei media originali e quella di destinazione devono "
                                "essere diverse");
        return false;
    }
    if (a.dirName() != QStringLiteral("media"))
        esito.avvisi.append(QStringLiteral("il client cerca i media nella cartella \"media\": "
                                           "%1 va rinominata così nella cartella del client")
                                .arg(a.absolutePath()));

    using P = QFileDevice::Permission;
    const QFileDevice::Permissions permessi =
        P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther;
    // Subfolders and hidden files are not listed.
    for (const QFileInfo& f : da.entryInfoList(QDir::Files, QDir::Name)) {
        const QString nome = f.fileName();
        // A null list means that no file is left out.
        if (usati && !usati->contains(nome)) {
            esito.avvisi.append(
                QStringLiteral("%1 non è usato dal questionario: non copiato").arg(nome));
            continue;
        }
        bool perso = false;
        a_cp1252(nome, &perso);
        if (perso)
            esito.avvisi.append(QStringLiteral("%1: il nome ha caratteri che il questionario non "
                                               "può scrivere; rinomina il file")
                                    .arg(nome));
        // foto.jpg becomes _foto.jpg, the prefix the cleaning scripts look for. QFile::copy does
        // not overwrite, so an older copy has to go first.
        const QString copia = a.filePath(QLatin1Char('_') + nome);
        if (QFileInfo::exists(copia) && !QFile::remove(copia)) {
            errore = QStringLiteral("non riesco a sostituire %1").arg(copia);
            return false;
        }
        // The copy inherits the source's permissions: a read-only original would give a copy that
        // cripto_file could not rewrite.
        if (!QFile::copy(f.absoluteFilePath(), copia) || !QFile::setPermissions(copia, permessi)) {
            errore = QStringLiteral("non riesco a copiare %1 in %2").arg(f.filePath(), copia);
            return false;
        }
        cripto_file(copia, chiave_file);
        // The scrambler never leaves the first byte of a file of two or more bytes as it was.
        if (f.size() >= 2 && primo_byte(copia) == primo_byte(f.absoluteFilePath())) {
            errore = QStringLiteral("non riesco a cifrare %1").arg(copia);
            return false;
        }
        if (f.size() < 2)
            esito.avvisi.append(
                QStringLiteral("%1 ha meno di 2 byte: non è un media utilizzabile").arg(nome));
        esito.impacchettati.append(QLatin1Char('_') + nome);
    }

    // For a destination /lab/client/media this is /lab/client.
    esito.cartella_script = QFileInfo(a.absolutePath()).absolutePath();
    return scrivi_script_pulizia(esito.cartella_script, errore);
}
