/*
 * Turns a bank of questions into a questionnaire file. The bank is converted once with placeholder
 * passwords to find its mistakes, then again with the real ones, and the text obtained is checked
 * in memory like any questionnaire before it reaches the disk. The pictures carried by the bank
 * are written before that check, because it looks for them, and are removed again if it finds
 * errors. scrivi_incorporati is also used by the teacher's page.
 */
#include "server/comandi/comando_convert.h"

#include "core/impostazioni.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

using namespace comando;

namespace {

QCommandLineOption opzione_uscita()
{
    return {QStringList{QStringLiteral("o"), QStringLiteral("output")},
            QStringLiteral("Il questionario da scrivere."), QStringLiteral("QUESTIONARIO")};
}

int convert(const QCommandLineParser& p)
{
    // -o is an option to the parser but required here, so it is checked together with the number
    // of files.
    if (p.positionalArguments().size() != 1 || !p.isSet(opzione_uscita())) {
        err() << "quadrivo-server convert: servono il file da convertire e -o con il "
                 "questionario da scrivere\n\n"
              << uso_breve(comando_convert());
        return Uso;
    }
    const QString sorgente = p.positionalArguments().at(0);
    const QString destinazione = p.value(opzione_uscita());
    // Compared as absolute paths, so that a relative and an absolute spelling of one file are
    // recognised as the same before anything is read.
    if (QFileInfo(sorgente).absoluteFilePath() == QFileInfo(destinazione).absoluteFilePath()) {
        err() << "quadrivo-server convert: -o non può essere il file da convertire\n";
        return Uso;
    }
    Impostazioni imp;
    QString errore;
    if (!leggi_impostazioni_esistenti(p.value(opzione_impostazioni()),
                                      p.isSet(opzione_impostazioni()), imp, errore))
        return fallisce(errore, Uso);
    QByteArray contenuto;
    // The format is not known until the contents are read, so the limit for XML applies first; the
    // limit for the other formats is applied below, once the format is settled.
    if (!leggi_file(sorgente, contenuto, errore, massima_dimensione_xml)) {
        err() << sorgente << ": errore: " << errore << "\n";
        return Problemi;
    }
    FormatoBanca formato = FormatoBanca::Questionario;
    if (!formato_scelto(p, contenuto, sorgente, formato)) return Uso;
    if (formato != FormatoBanca::Xml && contenuto.size() > massima_dimensione) {
        err() << sorgente << ": errore: il file è troppo grande\n";
        return Problemi;
    }
    // For formato_scelto this value means that no bank format was recognised, and there is nothing
    // to convert.
    if (formato == FormatoBanca::Questionario) {
        err() << sorgente << ": errore: non sembra un file " << formati_per_esteso()
              << " (è già un questionario? controllalo con check); se lo è, indica il formato "
                 "con --format\n";
        return Problemi;
    }

    // The bank's own mistakes are told before any password is asked.
    QuestionarioScritto scritto;
    QList<Problema> problemi;
    QList<FileIncorporato> incorporati;
    RapportoConversione rapporto;
    Intestazione password;
    // `false` takes the passwords given as options and puts placeholders for the others, without
    // asking at the terminal.
    password_della_banca(p, false, imp.codice_client, password);
    bool buono =
        converti(p, contenuto, formato, password, scritto, problemi, incorporati, &rapporto);
    if (buono) {
        // The passwords are lines of the questionnaire, so the text made with placeholders cannot
        // be kept and the bank is converted again. This is reached only when the first pass found
        // the bank good, so nobody types passwords for a file that must be corrected anyway.
        if (password_della_banca(p, true, imp.codice_client, password)) {
            buono = converti(p, contenuto, formato, password, scritto, problemi, incorporati,
                             &rapporto);
        } else {
            problemi.append({Problema::Gravita::Errore, 0, QStringLiteral("mancano le password")});
            // Added to the report too, so that the list of problems and the summary line agree.
            rapporto.aggiungi({problemi.last()});
            buono = false;
        }
    }
    err() << descrivi(sorgente, problemi);
    if (!buono) {
        err() << riga_rapporto(sorgente, rapporto)
              << "quadrivo-server: nessun questionario scritto\n";
        return Problemi;
    }
    // The written file must pass the same check as any questionnaire: media and all.
    FileQuestionario f;
    // The questionnaire is not on disk yet, so the fields that a reading would fill are set by
    // hand for controlla_contenuto.
    f.percorso = destinazione;
    // Pictures carried by the bank go where the written questionnaire will look for them.
    f.cartella_media = p.isSet(opzione_media())
                           ? p.value(opzione_media())
                           : QFileInfo(incorporati.isEmpty() ? sorgente : destinazione)
                                 .dir()
                                 .filePath(cartella_media_predefinita);
    QStringList creati;
    // This must come before controlla_contenuto, which looks for the media in this folder. Without
    // --media, converting /a/b.xml to /c/q.txt uses the media folder in /c if the bank carries
    // pictures, and the one in /a if it carries none.
    if (!scrivi_incorporati(incorporati, f.cartella_media, creati, errore)) {
        err() << sorgente << ": errore: " << errore << "\n"
              << "quadrivo-server: nessun questionario scritto\n";
        return Problemi;
    }
    controlla_contenuto(f, scritto.testo, imp.codice_client);
    // The check reports lines of the written text; they are turned back into lines of the bank,
    // the file the teacher will correct, before the problems are printed under the bank's name.
    riporta_alla_banca(f.questionario.problemi, scritto.origine);
    err() << descrivi(sorgente, f.questionario.problemi);
    rapporto.aggiungi(f.questionario.problemi);
    err() << riga_rapporto(sorgente, rapporto);
    if (f.questionario.ha_errori()) {
        // Only the files created by this run are removed; a picture that was already there is not
        // in `creati` and stays.
        for (const QString& c : std::as_const(creati))
            QFile::remove(c);
        err() << "quadrivo-server: nessun questionario scritto\n";
        return Problemi;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an existing questionnaire as it was.
    QSaveFile file(destinazione);
    if (!file.open(QIODevice::WriteOnly) || file.write(scritto.testo) != scritto.testo.size() ||
        !file.commit()) {
        err() << "quadrivo-server: non riesco a scrivere " << destinazione << ": "
              << in_italiano(file.errorString()) << "\n";
        return Problemi;
    }
    out() << destinazione << ": " << quante_domande(f.questionario.domande.size()) << " da "
          << sorgente << " (" << nome_formato(formato) << "): pronto\n";
    if (!incorporati.isEmpty())
        out() << "file dal file XML scritti in " << f.cartella_media << ": " << incorporati.size()
              << "; prima di servire il test usa pack-media\n";
    return Ok;
}

} // namespace

// The files a Moodle XML bank carries, written into the media folder. A file already there is
// kept when it is the same and never overwritten when it differs; `creati` are the new ones.
bool scrivi_incorporati(const QList<FileIncorporato>& file, const QString& cartella,
                        QStringList& creati, QString& errore)
{
    // Two passes over the list: the first checks names and conflicts without touching the disk,
    // the second writes. A bank refused for its last picture has therefore written none of the
    // others.
    const QDir dir(cartella);
    for (const FileIncorporato& i : file) {
        // The reader took only plain names; checked again where a path is made of one.
        if (i.nome.isEmpty() || QFileInfo(i.nome).fileName() != i.nome ||
            i.nome.contains(QLatin1Char('\\')) || i.nome.contains(QLatin1Char(':')) ||
            i.nome == QStringLiteral("..")) {
            errore = QStringLiteral("nome di file non valido: \"%1\"").arg(i.nome);
            return false;
        }
        const QString percorso = dir.filePath(i.nome);
        if (QFileInfo::exists(percorso)) {
            QByteArray esistente;
            QString e;
            // A file that cannot be read counts as different, since nothing shows that its bytes
            // are the same.
            if (!leggi_file(percorso, esistente, e) || esistente != i.dati) {
                errore = QStringLiteral("%1 esiste già ed è diverso da quello dentro il file XML: "
                                        "spostalo, oppure indica un'altra cartella con --media")
                             .arg(percorso);
                return false;
            }
        }
    }
    if (!file.isEmpty() && !QDir().mkpath(cartella)) {
        errore = QStringLiteral("non riesco a creare la cartella %1").arg(cartella);
        return false;
    }
    for (const FileIncorporato& i : file) {
        const QString percorso = dir.filePath(i.nome);
        // The first pass found this file equal to the bank's, so it is kept. It is left out of
        // `creati` because callers delete what is listed there.
        if (QFileInfo::exists(percorso)) continue;
        QSaveFile f(percorso);
        if (!f.open(QIODevice::WriteOnly) || f.write(i.dati) != i.dati.size() || !f.commit()) {
            errore = QStringLiteral("non riesco a scrivere %1: %2")
                         .arg(percorso, in_italiano(f.errorString()));
            // Undoes this call: if the third of three new files fails, the first two are removed
            // and the list is emptied, so the caller has nothing left to clean up.
            for (const QString& c : std::as_const(creati))
                QFile::remove(c);
            creati.clear();
            return false;
        }
        creati.append(percorso);
    }
    return true;
}

Comando comando_convert()
{
    Comando c;
    c.nome = QStringLiteral("convert");
    c.argomenti = QStringLiteral("BANCA -o QUESTIONARIO");
    c.descrizione =
        QStringLiteral("scrive il questionario da un file %1").arg(formati_per_esteso());
    c.spiegazione = QStringLiteral("Le immagini incorporate nel file Moodle XML vanno nella "
                                   "cartella dei media.\n"
                                   "Le password non date come opzioni vengono chieste, senza "
                                   "mostrarle.\n");
    c.opzioni = QList<QCommandLineOption>{opzione_uscita()} + opzioni_banca() +
                QList<QCommandLineOption>{opzione_impostazioni(), opzione_media()};
    // `posizionali` stays at -1 because convert makes its own check, which covers -o as well.
    c.esegui = convert;
    return c;
}
