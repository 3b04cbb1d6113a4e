/*
 * Loads a questionnaire, checks it together with its media folder, and turns what was found into
 * text for the terminal. Reading passes the bytes to the content check, which parses them and then
 * looks at each media file named. Failures are not returned as codes: they join the parser's own
 * in the problem list of the shared `FileQuestionario`, which the description then reads without
 * changing it.
 */
#include "server/questionario/file_questionario.h"

#include "server/questionario/controllo_media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSet>

#include <algorithm>

// Stops at the first obstacle, with a single error and `letto` not set here. A true `letto` says
// only that the contents were read: the questionnaire may still have errors.
FileQuestionario leggi_questionario(const QString& percorso, const QString& cartella_media,
                                    const Testo& codice_client)
{
    FileQuestionario f;
    f.percorso = percorso;
    // Without a given folder, the default one is looked for beside the questionnaire, not in the
    // working directory.
    f.cartella_media = cartella_media.isEmpty()
                           ? QFileInfo(percorso).dir().filePath(cartella_media_predefinita)
                           : cartella_media;
    Questionario& q = f.questionario;

    QFile file(percorso);
    if (!QFileInfo(percorso).isFile()) {
        q.problemi.append(
            {Problema::Gravita::Errore, 0, QStringLiteral("il file del questionario non esiste")});
        return f;
    }
    // Checked before reading, so that an oversized file is not loaded into memory.
    if (file.size() > massima_dimensione) {
        q.problemi.append({Problema::Gravita::Errore, 0,
                           QStringLiteral("il file è troppo grande per un questionario")});
        return f;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        q.problemi.append({Problema::Gravita::Errore, 0,
                           QStringLiteral("non riesco a leggerlo: %1").arg(file.errorString())});
        return f;
    }
    const QByteArray contenuto = file.readAll();
    f.letto = true;
    controlla_contenuto(f, contenuto, codice_client);
    return f;
}

// `f.cartella_media` must be set before the call. The whole `questionario` is replaced, so
// problems recorded in it earlier are lost.
void controlla_contenuto(FileQuestionario& f, const QByteArray& contenuto,
                         const Testo& codice_client)
{
    Questionario& q = f.questionario;
    q = prepara_questionario(contenuto, codice_client);

    const QDir media(f.cartella_media);
    QSet<QString> usati;
    for (const RiferimentoMedia& m : std::as_const(q.media)) {
        // A link has no file in the folder to look for.
        if (m.tipo == TipoMedia::Link) continue;
        usati.insert(m.nome);
        const QFileInfo info(media.filePath(m.nome));
        // The three cases exclude each other, so a file gets one problem at most per reference. A
        // file of a single byte counts as empty too.
        if (!info.isFile())
            q.problemi.append({Problema::Gravita::Errore, m.riga,
                               QStringLiteral("manca il file %1").arg(info.filePath())});
        else if (info.size() < 2)
            q.problemi.append({Problema::Gravita::Errore, m.riga,
                               QStringLiteral("il file %1 è vuoto").arg(info.filePath())});
        else if (m.tipo == TipoMedia::Immagine) {
            // Only the first 64 KiB are read. If the file does not open or its size is not found
            // there, no warning is given. One side over the limit is enough: 1000×400 is reported
            // for its width, though its height fits.
            QFile immagine(info.filePath());
            int larghezza = 0;
            int altezza = 0;
            if (immagine.open(QIODevice::ReadOnly) &&
                dimensioni_immagine(immagine.read(1 << 16), larghezza, altezza) &&
                (larghezza > larghezza_area_immagine || altezza > altezza_area_immagine))
                q.problemi.append(
                    {Problema::Gravita::Avviso, m.riga,
                     QStringLiteral("l'immagine %1 è di %2×%3 pixel: il client ne mostra al "
                                    "massimo %4×%5, il resto non si vede; rimpiccioliscila")
                         .arg(info.fileName())
                         .arg(larghezza)
                         .arg(altezza)
                         .arg(larghezza_area_immagine)
                         .arg(altezza_area_immagine)});
        }
    }
    // Files no question names would only travel to the students' machines for nothing.
    if (!q.ha_errori() && media.exists()) {
        // Skipped when there are errors, the missing files just found included: a misspelt name
        // would otherwise also report the real file as unused.
        for (const QString& nome : media.entryList(QDir::Files, QDir::Name))
            if (!usati.contains(nome))
                q.problemi.append({Problema::Gravita::Avviso, 0,
                                   QStringLiteral("%1 non è usato da nessuna domanda: pack-media "
                                                  "con --questionnaire non lo copia")
                                       .arg(media.filePath(nome))});
    }
    // With errors no text is left to hand on, only the problems; warnings alone leave it in place.
    if (q.ha_errori()) q.testo.clear();
    std::stable_sort(q.problemi.begin(), q.problemi.end(),
                     [](const Problema& a, const Problema& b) { return a.riga < b.riga; });
}

// Gives one line per problem, plus a closing count when some are left out; empty when there are no
// problems.
QString descrivi_problemi(const FileQuestionario& f)
{
    const QList<Problema>& tutti = f.questionario.problemi;
    // Past the cap, errors are shown before warnings: they are what stops the test.
    QList<qsizetype> scelti;
    // Two passes share one cap, so warnings get only the room that errors leave. With a cap of 3
    // and the order warning, error, warning, error, it picks 1, 3 and 0.
    for (const Problema::Gravita g : {Problema::Gravita::Errore, Problema::Gravita::Avviso})
        for (qsizetype i = 0; i < tutti.size() && scelti.size() < massimo_problemi_mostrati; ++i)
            if (tutti[i].gravita == g) scelti.append(i);
    // Back to the order of the list, by line: 1, 3, 0 becomes 0, 1, 3.
    std::sort(scelti.begin(), scelti.end());
    QString testo;
    for (const qsizetype i : std::as_const(scelti)) {
        const Problema& p = tutti[i];
        const QString tipo = p.gravita == Problema::Gravita::Errore ? QStringLiteral("errore")
                                                                    : QStringLiteral("avviso");
        testo += p.riga > 0 ? QStringLiteral("%1:%2: %3: %4\n")
                                  .arg(f.percorso)
                                  .arg(p.riga)
                                  .arg(tipo, p.messaggio)
                            : QStringLiteral("%1: %2: %3\n").arg(f.percorso, tipo, p.messaggio);
    }
    if (scelti.size() < tutti.size()) {
        // Counts the errors left out: all of them minus those shown. With a cap of 8, 5 errors and
        // 10 warnings, 7 problems are hidden, 0 errors and 7 warnings.
        qsizetype errori = 0;
        for (const Problema& p : tutti)
            errori += p.gravita == Problema::Gravita::Errore ? 1 : 0;
        for (const qsizetype i : std::as_const(scelti))
            errori -= tutti[i].gravita == Problema::Gravita::Errore ? 1 : 0;
        const qsizetype altri = tutti.size() - scelti.size();
        const auto quanti = [](qsizetype n, const char* uno, const char* molti) {
            return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? uno : molti));
        };
        testo += QStringLiteral("%1: %2 non %3 (%4, %5): correggi quelli qui sopra e ripeti il "
                                "controllo\n")
                     .arg(f.percorso, quanti(altri, "altro problema", "altri problemi"),
                          altri == 1 ? QStringLiteral("mostrato") : QStringLiteral("mostrati"),
                          quanti(errori, "errore", "errori"),
                          quanti(altri - errori, "avviso", "avvisi"));
    }
    return testo;
}
