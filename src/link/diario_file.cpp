/*
 * Keeps the journal file on disk: one function replaces it, one loads it, one renames it aside.
 * They share no state; failure shows in the return value.
 */
#include "link/diario_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The questionnaire is at most a few hundred kilobytes; a far larger file is no journal.
constexpr qint64 massimo_diario = 32 * 1024 * 1024;

} // namespace

bool scrivi_file_diario(const QString& percorso, const Testo& byte, QString& errore)
{
    QSaveFile file(percorso);
    // The tests run in order, so commit replaces the old journal only after every byte was
    // accepted; on an earlier failure it stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(byte) != byte.size() || !file.commit()) {
        errore = file.errorString();
        return false;
    }
    return true;
}

std::optional<Testo> leggi_file_diario(const QString& percorso, QString& errore)
{
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly)) {
        errore = file.errorString();
        return std::nullopt;
    }
    if (file.size() > massimo_diario) {
        errore = QStringLiteral("file troppo grande");
        return std::nullopt;
    }
    return file.readAll();
}

QString metti_da_parte_diario(const QString& percorso, const QDateTime& quando)
{
    const QString base = percorso + QStringLiteral(".scartato-") +
                         quando.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString nuovo = base;
    // The first clash gives "-2". If even "-999" is taken, QFile::rename refuses to overwrite it
    // and the result is empty.
    for (int n = 2; QFileInfo::exists(nuovo) && n < 1000; ++n)
        nuovo = base + QStringLiteral("-%1").arg(n);
    return QFile::rename(percorso, nuovo) ? nuovo : QString();
}
