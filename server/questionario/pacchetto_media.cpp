/*
 * Copies the media originals into a deployment folder, each under a "_" name and scrambled, then
 * writes the two clean-up scripts one level above. The checks on the folders and on links run
 * before the first copy, so a refusal there leaves the media already in the destination as they
 * were. Media and scripts alike go through one helper that builds the new file under a temporary
 * name and renames it into place. The first failure stops the run with its text in `errore`; files
 * replaced before it stay, and remarks that do not stop the run gather in `esito.avvisi`.
 */
#include "server/questionario/pacchetto_media.h"

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// A new file beside `percorso`, renamed over it: whatever sits at `percorso` (a symlink
// included) is replaced, never written through. `prepara` may rework the new file in place.
template <typename F>
bool sostituisci_file(const QString& percorso, QFileDevice::Permissions permessi, F prepara,
                      QString& errore)
{
    // The temporary file sits in the target's own folder, so the rename stays on one file system.
    // Until auto-removal is switched off at the end, an early return deletes it.
    QTemporaryFile nuovo(percorso + QStringLiteral(".XXXXXX"));
    if (!nuovo.open()) {
        errore = QStringLiteral("non riesco a scrivere %1: %2").arg(percorso, nuovo.errorString());
        return false;
    }
    // `prepara` may put its own text in `errore`; the generic one fills in only when that is
    // empty, so `errore` has to be empty on entry.
    if (!prepara(nuovo)) {
        if (errore.isEmpty()) errore = QStringLiteral("non riesco a scrivere %1").arg(percorso);
        return false;
    }
    // Permissions are set before the rename, so the file never appears under its final name with
    // the temporary one's owner-only access.
    if (!nuovo.setPermissions(permessi) || !nuovo.flush()) {
        errore = QStringLiteral("non riesco a impostare i permessi di %1").arg(percorso);
        return false;
    }
    nuovo.close();
    // rename(2) replaces a symlink itself, unlike QFile::rename and QSaveFile.
#ifdef Q_OS_WIN
    // Windows renames neither onto an existing name nor a file still open, as the temporary one
    // is until its own rename: the old copy (read-only, as media are) goes first.
    const QString nativo = QDir::toNativeSeparators(percorso);
    const auto w = reinterpret_cast<const wchar_t*>(nativo.utf16());
    const DWORD attributi = ::GetFileAttributesW(w);
    if (attributi != INVALID_FILE_ATTRIBUTES) {
        ::SetFileAttributesW(w, attributi & ~DWORD(FILE_ATTRIBUTE_READONLY));
        ::DeleteFileW(w);
    }
    const bool sostituito = nuovo.rename(percorso);
#else
    const bool sostituito = std::rename(QFile::encodeName(nuovo.fileName()).constData(),
                                        QFile::encodeName(percorso).constData()) == 0;
#endif
    if (!sostituito) {
        errore = QStringLiteral("non riesco a sostituire %1").arg(percorso);
        return false;
    }
    // On Windows the object now carries the final name, so leaving auto-removal on would delete
    // the file just put in place.
    nuovo.setAutoRemove(false);
    return true;
}

bool scrivi_file(const QString& percorso, const Testo& contenuto, QFileDevice::Permissions permessi,
                 QString& errore)
{
    return sostituisci_file(
        percorso, permessi,
        [&](QFile& f) { return f.write(contenuto) == contenuto.size() && f.flush(); }, errore);
}

// Gives 0 for a file that is empty or cannot be opened, the same as for a first byte that really
// is 0.
char primo_byte(const QString& percorso)
{
    QFile f(percorso);
    char c = 0;
    if (f.open(QIODevice::ReadOnly)) f.getChar(&c);
    return c;
}

} // namespace

// The test inside the loop matters when nothing matches: the shell then leaves the literal
// "media/_*", which is no file. `-L` also catches links whose target is gone.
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

// `%~dp0` is the script's own folder and `/d` lets `cd` change drive too, so the caller's working
// directory does not matter.
Testo script_pulizia_bat()
{
    return "@echo off\r\n"
           "rem Removes what a test left in media\\: every file whose name begins with \"_\".\r\n"
           "cd /d \"%~dp0\"\r\n"
           "if exist \"media\\_*\" del /f /q \"media\\_*\"\r\n";
}

// Only the shell script gets execute bits. If writing it fails, the batch file is not attempted.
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
    // Canonical paths see through links and "..", but are empty for a folder that does not exist,
    // so `mkpath` has to come first.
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
    // Hidden files and subfolders are not listed, so they are neither packed nor mentioned in a
    // warning.
    const QList<QFileInfo> originali = da.entryInfoList(QDir::Files, QDir::Name);
    // A link to a file outside the folder would hand that file to every student.
    const QString dentro = da.canonicalPath() + QLatin1Char('/');
    for (const QFileInfo& f : originali) {
        const QString vero = f.canonicalFilePath();
        // The closing slash in `dentro` matters: with originals in /x/orig, a link to
        // /x/orig2/a.png would pass a bare prefix test.
        if (vero.isEmpty() || !vero.startsWith(dentro)) {
            errore = QStringLiteral("%1 rimanda a %2, fuori dalla cartella dei media originali: "
                                    "non lo impacchetto (copia lì il file vero e proprio)")
                         .arg(f.filePath(), vero.isEmpty() ? f.symLinkTarget() : vero);
            return false;
        }
    }
    for (const QFileInfo& f : originali) {
        const QString nome = f.fileName();
        // Names are compared as they are in the originals, without the "_" added below; a null
        // `usati` packs every listed file.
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
        const QString copia = a.filePath(QLatin1Char(prefisso_media) + nome);
        const bool ok = sostituisci_file(
            copia, permessi,
            [&](QFile& nuovo) {
                QFile originale(f.absoluteFilePath());
                if (!originale.open(QIODevice::ReadOnly)) return false;
                const QByteArray dati = originale.readAll();
                if (nuovo.write(dati) != dati.size() || !nuovo.flush()) return false;
                // The scrambler works on the file by name, so the bytes must have been flushed
                // from `nuovo` first.
                cripto_file(nuovo.fileName(), chiave_file);
                // The scrambler never leaves the first byte of a file of two or more bytes as
                // it was.
                if (f.size() >= 2 &&
                    primo_byte(nuovo.fileName()) == primo_byte(originale.fileName())) {
                    errore = QStringLiteral("non riesco a cifrare %1").arg(copia);
                    return false;
                }
                return true;
            },
            errore);
        if (!ok) {
            if (errore.isEmpty())
                errore = QStringLiteral("non riesco a copiare %1 in %2").arg(f.filePath(), copia);
            return false;
        }
        // Such a file has been copied all the same and is still listed as packed.
        if (f.size() < 2)
            esito.avvisi.append(
                QStringLiteral("%1 ha meno di 2 byte: non è un media utilizzabile").arg(nome));
        esito.impacchettati.append(QLatin1Char(prefisso_media) + nome);
    }

    // For a destination /srv/prova/media this is /srv/prova, where the scripts find `media` beside
    // them.
    esito.cartella_script = QFileInfo(a.absolutePath()).absolutePath();
    return scrivi_script_pulizia(esito.cartella_script, errore);
}
