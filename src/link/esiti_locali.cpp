#include "link/esiti_locali.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

QString nome_esito_locale(const QDateTime& quando, const Testo& studente)
{
    QString nome;
    bool separa = false;
    for (const char c : studente) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            separa = !nome.isEmpty();
            continue;
        }
        if (separa) nome += QLatin1Char('_');
        separa = false;
        nome += QLatin1Char(c);
        if (nome.size() >= 60) break;
    }
    if (nome.isEmpty()) nome = QStringLiteral("studente");
    return quando.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('_') + nome +
           QStringLiteral(".esito");
}

QString salva_esito_locale(const QString& cartella, const QDateTime& quando, const Testo& studente,
                           const Testo& cifrato, QString& errore)
{
    if (!QDir().mkpath(cartella)) {
        errore = QStringLiteral("impossibile creare la cartella %1").arg(cartella);
        return {};
    }
    const QString base = nome_esito_locale(quando, studente);
    QString percorso = QDir(cartella).filePath(base);
    // Two deliveries in the same second under the same name keep both files.
    for (int n = 2; QFileInfo::exists(percorso); ++n) {
        if (n > 1000) {
            errore = QStringLiteral("troppi file con il nome %1").arg(base);
            return {};
        }
        percorso = QDir(cartella).filePath(base.chopped(6) + QStringLiteral("-%1.esito").arg(n));
    }
    // QSaveFile writes a temporary file beside the target, syncs it and renames it on commit: a
    // file under the final name is always whole.
    QSaveFile file(percorso);
    if (!file.open(QIODevice::WriteOnly) || file.write(cifrato) != cifrato.size() ||
        !file.commit()) {
        errore = file.errorString();
        return {};
    }
    return percorso;
}
