/*
 * Converts one questionnaire into a GIFT, CSV or Moodle XML bank. esporta reads the source, parses
 * it into a Banca, reports its problems through err() and goes on only when the parser accepts it.
 * The whole document is built in memory before a byte is written, either to standard output or to
 * the file given with -o. Messages go through err(), so the exported text can be piped.
 */
#include "server/comandi/comando_export.h"

#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

using namespace comando;

namespace {

QCommandLineOption opzione_gift()
{
    return {QStringLiteral("gift"), QStringLiteral("Scrive in GIFT.")};
}
QCommandLineOption opzione_csv()
{
    return {QStringLiteral("csv"), QStringLiteral("Scrive in CSV.")};
}
QCommandLineOption opzione_xml()
{
    return {QStringLiteral("xml"), QStringLiteral("Scrive in Moodle XML, immagini comprese.")};
}
QCommandLineOption opzione_uscita()
{
    return {QStringList{QStringLiteral("o"), QStringLiteral("output")},
            QStringLiteral("Il file da scrivere (standard output)."), QStringLiteral("FILE")};
}

// The pictures and documents of the questionnaire that are in the media folder, by name.
QHash<QString, QByteArray> immagini_da_incorporare(const Banca& banca, const QString& cartella)
{
    // Keyed by the name used in the question: a picture shared by two questions is read twice but
    // kept once.
    QHash<QString, QByteArray> file;
    for (const DomandaBanca& d : banca.domande) {
        if (d.tipo_media != 'I' && d.tipo_media != 'A') continue;
        QByteArray dati;
        QString errore;
        const QString percorso = QDir(cartella).filePath(d.media);
        // An unreadable file costs a warning, not the export: the question is still written,
        // without the embedded data.
        if (leggi_file(percorso, dati, errore))
            file.insert(d.media, dati);
        else
            err() << percorso << ": avviso: " << errore << ": la domanda lo nomina soltanto\n";
    }
    return file;
}

int esporta(const QCommandLineParser& p)
{
    // isSet matches an option by its name, so the fresh objects built by these functions find the
    // ones registered in comando_export.
    const bool gift = p.isSet(opzione_gift()), csv = p.isSet(opzione_csv()),
               xml = p.isSet(opzione_xml());
    // Adding the flags demands exactly one format: none gives 0 and --gift with --csv gives 2, and
    // both end here.
    if (p.positionalArguments().size() != 1 || int(gift) + int(csv) + int(xml) != 1) {
        err() << "quadrivo-server export: servono il questionario e una fra --gift, --csv e "
                 "--xml\n\n"
              << uso_breve(comando_export());
        return Uso;
    }
    const QString sorgente = p.positionalArguments().at(0);
    QByteArray contenuto;
    QString errore;
    if (!leggi_file(sorgente, contenuto, errore)) {
        err() << sorgente << ": errore: " << errore << "\n";
        return Problemi;
    }
    Banca banca;
    Intestazione in;
    const bool buono = banca_da_questionario(contenuto, banca, in);
    // Printed before the outcome is tested, so the problems of an accepted questionnaire are shown
    // too.
    err() << descrivi(sorgente, banca.problemi);
    if (!buono) {
        err() << "quadrivo-server: il questionario ha errori\n";
        return Problemi;
    }
    QByteArray testo;
    if (xml) {
        // Without the media option the folder is looked for beside the source, not in the current
        // directory.
        const QString cartella =
            p.isSet(opzione_media())
                ? p.value(opzione_media())
                : QFileInfo(sorgente).dir().filePath(cartella_media_predefinita);
        testo = scrivi_xml(banca, immagini_da_incorporare(banca, cartella));
    } else {
        testo = gift ? scrivi_gift(banca) : scrivi_csv(banca);
    }
    if (!p.isSet(opzione_uscita())) {
        // The QFile below writes to stdout without passing through out(), so text still buffered
        // there has to leave first.
        out().flush();
        QFile stdout_file;
        if (!stdout_file.open(stdout, QIODevice::WriteOnly) ||
            stdout_file.write(testo) != testo.size())
            return Problemi;
        return Ok;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile file(p.value(opzione_uscita()));
    if (!file.open(QIODevice::WriteOnly) || file.write(testo) != testo.size() || !file.commit()) {
        err() << "quadrivo-server: non riesco a scrivere " << p.value(opzione_uscita()) << ": "
              << in_italiano(file.errorString()) << "\n";
        return Problemi;
    }
    err() << p.value(opzione_uscita()) << ": " << quante_domande(banca.domande.size())
          << " (le password non sono esportate)\n";
    return Ok;
}

} // namespace

Comando comando_export()
{
    Comando c;
    c.nome = QStringLiteral("export");
    c.argomenti = QStringLiteral("QUESTIONARIO --gift|--csv|--xml");
    c.descrizione = QStringLiteral("riscrive il questionario in GIFT, CSV o Moodle XML");
    c.spiegazione = QStringLiteral("Le immagini vanno dentro il file Moodle XML; le password non "
                                   "sono esportate. Senza -o scrive sullo standard output.\n");
    c.opzioni = {opzione_gift(), opzione_csv(), opzione_xml(), opzione_uscita(), opzione_media()};
    c.esegui = esporta;
    return c;
}
