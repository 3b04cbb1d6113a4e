#include "server/comandi/comandi_conversione.h"

#include "core/impostazioni.h"
#include "server/comandi/opzioni.h"
#include "server/comandi/terminale.h"
#include "server/conversione/banca.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

using namespace comando;

namespace {

const char* const uso_convert =
    "Uso:\n"
    "  quadrivo-server convert BANCA -o QUESTIONARIO [--format gift|aiken|csv|xml]\n"
    "      [--start-password P] [--delivery-password P] [--correction-password P]\n"
    "      [--minutes N] [--title TESTO] [--skip-unsupported] [--settings FILE] [--media "
    "CARTELLA]\n"
    "\n"
    "Scrive il questionario di Quadrivo da un file GIFT, Aiken, CSV (foglio di calcolo) o Moodle\n"
    "XML; le immagini incorporate nel file XML vanno nella cartella dei media.\n"
    "Le password non date come opzioni vengono chieste, senza mostrarle.\n";
const char* const uso_export =
    "Uso:\n"
    "  quadrivo-server export QUESTIONARIO --gift|--csv|--xml [-o FILE] [--media CARTELLA]\n"
    "\n"
    "Riscrive il questionario in GIFT, in CSV o in Moodle XML, con le immagini incorporate\n"
    "(senza le password); senza -o lo scrive sullo standard output.\n";

const QCommandLineOption& opt_formato()
{
    static const QCommandLineOption o(QStringLiteral("format"),
                                      QStringLiteral("Formato del file: gift, aiken, csv, xml o "
                                                     "quadrivo (riconosciuto dal contenuto)."),
                                      QStringLiteral("FORMATO"));
    return o;
}
const QCommandLineOption& opt_salta()
{
    static const QCommandLineOption o(QStringLiteral("skip-unsupported"),
                                      QStringLiteral("Salta, con un avviso, le domande di tipo non "
                                                     "supportato."));
    return o;
}
const QCommandLineOption& opt_partenza()
{
    static const QCommandLineOption o(QStringLiteral("start-password"),
                                      QStringLiteral("Password per iniziare il test."),
                                      QStringLiteral("P"));
    return o;
}
const QCommandLineOption& opt_consegna()
{
    static const QCommandLineOption o(QStringLiteral("delivery-password"),
                                      QStringLiteral("Password di consegna."), QStringLiteral("P"));
    return o;
}
const QCommandLineOption& opt_correzione()
{
    static const QCommandLineOption o(QStringLiteral("correction-password"),
                                      QStringLiteral("Password di correzione."),
                                      QStringLiteral("P"));
    return o;
}
const QCommandLineOption& opt_minuti()
{
    static const QCommandLineOption o(QStringLiteral("minutes"),
                                      QStringLiteral("Tempo del test in minuti (da 1 a 546)."),
                                      QStringLiteral("N"));
    return o;
}
const QCommandLineOption& opt_titolo()
{
    static const QCommandLineOption o(QStringLiteral("title"),
                                      QStringLiteral("Titolo (riga 5 dell'intestazione)."),
                                      QStringLiteral("TESTO"));
    return o;
}

bool leggi_file(const QString& percorso, QByteArray& contenuto, QString& errore,
                qint64 limite = massima_dimensione)
{
    QFile f(percorso);
    if (!QFileInfo(percorso).isFile()) {
        errore = QStringLiteral("il file non esiste");
        return false;
    }
    if (f.size() > limite) {
        errore = QStringLiteral("il file è troppo grande");
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        errore = QStringLiteral("non riesco a leggerlo: %1").arg(f.errorString());
        return false;
    }
    contenuto = f.readAll();
    return true;
}

QString descrivi(const QString& percorso, const QList<Problema>& problemi)
{
    FileQuestionario f;
    f.percorso = percorso;
    f.questionario.problemi = problemi;
    return descrivi_problemi(f);
}

bool formato_scelto(const QCommandLineParser& p, const QByteArray& contenuto,
                    const QString& percorso, FormatoBanca& formato)
{
    if (p.isSet(opt_formato())) {
        if (!formato_da_nome(p.value(opt_formato()), formato)) {
            err() << "quadrivo-server: --format vuole gift, aiken, csv, xml o quadrivo\n";
            return false;
        }
        return true;
    }
    formato = riconosci_formato(contenuto, QFileInfo(percorso).suffix());
    return true;
}

// The header of the questionnaire: options first, then the terminal when allowed.
bool intestazione_da_opzioni(const QCommandLineParser& p, bool chiedi, Intestazione& in)
{
    struct Voce
    {
        const QCommandLineOption& opzione;
        QString* campo;
        const char* domanda;
    };
    const Voce voci[] = {
        {opt_partenza(), &in.pwd_partenza, "Password per iniziare il test"},
        {opt_consegna(), &in.pwd_consegna, "Password di consegna (gli studenti non la vedono)"},
        {opt_correzione(), &in.pwd_correzione, "Password di correzione"},
    };
    for (const Voce& v : voci) {
        if (p.isSet(v.opzione)) {
            *v.campo = p.value(v.opzione);
        } else if (chiedi) {
            QString errore;
            if (!chiedi_password(QString::fromUtf8(v.domanda), *v.campo, errore)) {
                err() << "quadrivo-server: " << errore << " (oppure usa --"
                      << v.opzione.names().first() << ")\n";
                return false;
            }
        } else {
            *v.campo = QStringLiteral("provvisoria");
        }
    }
    if (p.isSet(opt_minuti())) {
        bool ok = false;
        in.minuti = p.value(opt_minuti()).toInt(&ok);
        if (!ok || in.minuti < 1 || in.minuti > 546) {
            err() << "quadrivo-server: --minutes vuole un numero di minuti da 1 a 546\n";
            return false;
        }
    }
    in.titolo = p.value(opt_titolo());
    return true;
}

// Lines of the written questionnaire mapped back to the lines of the bank.
void riporta_alla_banca(QList<Problema>& problemi, const QList<int>& origine)
{
    for (Problema& pr : problemi)
        pr.riga = (pr.riga >= 1 && pr.riga <= origine.size()) ? origine[pr.riga - 1] : 0;
    std::stable_sort(problemi.begin(), problemi.end(),
                     [](const Problema& a, const Problema& b) { return a.riga < b.riga; });
}

// The files a Moodle XML bank carries, written into the media folder. A file already there is
// kept when it is the same and never overwritten when it differs; `creati` are the new ones.
bool scrivi_incorporati(const QList<FileIncorporato>& file, const QString& cartella,
                        QStringList& creati, QString& errore)
{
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
            if (!leggi_file(percorso, esistente, e) || esistente != i.dati) {
                errore = QStringLiteral("%1 esiste già ed è diverso dall'immagine del file: "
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
        if (QFileInfo::exists(percorso)) continue;
        QSaveFile f(percorso);
        if (!f.open(QIODevice::WriteOnly) || f.write(i.dati) != i.dati.size() || !f.commit()) {
            errore = QStringLiteral("non riesco a scrivere %1: %2").arg(percorso, f.errorString());
            for (const QString& c : std::as_const(creati))
                QFile::remove(c);
            creati.clear();
            return false;
        }
        creati.append(percorso);
    }
    return true;
}

// The pictures and documents of the questionnaire that are in the media folder, by name.
QHash<QString, QByteArray> immagini_da_incorporare(const Banca& banca, const QString& cartella)
{
    QHash<QString, QByteArray> file;
    for (const DomandaBanca& d : banca.domande) {
        if (d.tipo_media != 'I' && d.tipo_media != 'A') continue;
        QByteArray dati;
        QString errore;
        const QString percorso = QDir(cartella).filePath(d.media);
        if (leggi_file(percorso, dati, errore))
            file.insert(d.media, dati);
        else
            err() << percorso << ": avviso: " << errore << ": la domanda lo nomina soltanto\n";
    }
    return file;
}

// Reads and converts a bank; false when it cannot become a questionnaire (problems reported).
bool converti(const QCommandLineParser& p, const QString& percorso, const QByteArray& contenuto,
              FormatoBanca formato, bool chiedi, QuestionarioScritto& scritto,
              QList<Problema>& problemi, QList<FileIncorporato>& file)
{
    const Banca banca = leggi_banca(contenuto, formato, p.isSet(opt_salta()));
    problemi = banca.problemi;
    file = banca.file;
    if (banca.ha_errori()) return false;
    Intestazione in;
    if (!intestazione_da_opzioni(p, chiedi, in)) {
        problemi.append({Problema::Gravita::Errore, 0, QStringLiteral("mancano le password")});
        return false;
    }
    scritto = scrivi_questionario(banca, in);
    problemi += scritto.problemi;
    Q_UNUSED(percorso)
    return scritto.problemi.isEmpty();
}

} // namespace

bool leggi_impostazioni_esistenti(const QString& percorso, bool esplicito, Impostazioni& imp,
                                  QString& errore)
{
    if (esplicito && !QFileInfo::exists(percorso)) {
        errore = QStringLiteral("%1: il file delle impostazioni non esiste").arg(percorso);
        return false;
    }
    return leggi_impostazioni(percorso, imp, errore);
}

void aggiungi_opzioni_banca(QCommandLineParser& p)
{
    p.addOptions({opt_formato(), opt_salta(), opt_partenza(), opt_consegna(), opt_correzione(),
                  opt_minuti(), opt_titolo()});
}

FileQuestionario leggi_verifica(const QCommandLineParser& p, const QString& percorso,
                                const QString& cartella_media, const Testo& codice_client,
                                bool chiedi_password)
{
    FileQuestionario f = leggi_questionario(percorso, cartella_media, codice_client);
    if (!f.letto) return f;
    QByteArray contenuto;
    QString errore;
    if (!leggi_file(percorso, contenuto, errore)) return f;
    FormatoBanca formato = FormatoBanca::Questionario;
    if (!formato_scelto(p, contenuto, percorso, formato)) {
        f.questionario = Questionario();
        f.questionario.problemi.append(
            {Problema::Gravita::Errore, 0, QStringLiteral("formato sconosciuto")});
        return f;
    }
    if (formato == FormatoBanca::Questionario) return f;

    QuestionarioScritto scritto;
    QList<Problema> problemi;
    QList<FileIncorporato> file;
    f.questionario = Questionario();
    if (!converti(p, percorso, contenuto, formato, chiedi_password, scritto, problemi, file)) {
        f.questionario.problemi = problemi;
        return f;
    }
    // The check reads the media folder only; convert is what writes the pictures there.
    for (const FileIncorporato& i : std::as_const(file))
        if (!QFileInfo(QDir(f.cartella_media).filePath(i.nome)).isFile())
            problemi.append({Problema::Gravita::Avviso, 0,
                             QStringLiteral("l'immagine %1 è dentro il file: convert la scrive "
                                            "nella cartella dei media")
                                 .arg(i.nome)});
    controlla_contenuto(f, scritto.testo, codice_client);
    riporta_alla_banca(f.questionario.problemi, scritto.origine);
    f.questionario.problemi = problemi + f.questionario.problemi;
    return f;
}

int comando_convert(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("BANCA"),
                            QStringLiteral("Il file GIFT, Aiken, CSV o Moodle XML."));
    const QCommandLineOption uscita(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Il questionario da scrivere."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption impostazioni = opzione_impostazioni();
    const QCommandLineOption media = opzione_media();
    p.addOptions({uscita, impostazioni, media});
    aggiungi_opzioni_banca(p);
    if (const auto fine = analizza(p, argomenti, uso_convert, uso_convert)) return *fine;
    if (p.positionalArguments().size() != 1 || !p.isSet(uscita)) {
        err() << "quadrivo-server convert: servono il file da convertire e -o con il "
                 "questionario da scrivere\n\n"
              << uso_convert;
        return Uso;
    }
    const QString sorgente = p.positionalArguments().at(0);
    const QString destinazione = p.value(uscita);
    if (QFileInfo(sorgente).absoluteFilePath() == QFileInfo(destinazione).absoluteFilePath()) {
        err() << "quadrivo-server convert: -o non può essere il file da convertire\n";
        return Uso;
    }
    Impostazioni imp;
    QString errore;
    if (!leggi_impostazioni_esistenti(p.value(impostazioni), p.isSet(impostazioni), imp, errore))
        return fallisce(errore, Uso);
    QByteArray contenuto;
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
    if (formato == FormatoBanca::Questionario) {
        err() << sorgente
              << ": errore: non sembra un file GIFT, Aiken, CSV o Moodle XML (è già un "
                 "questionario? controllalo con check); se lo è, indica il formato con --format\n";
        return Problemi;
    }

    QuestionarioScritto scritto;
    QList<Problema> problemi;
    QList<FileIncorporato> incorporati;
    const bool buono =
        converti(p, sorgente, contenuto, formato, true, scritto, problemi, incorporati);
    err() << descrivi(sorgente, problemi);
    if (!buono) {
        err() << "quadrivo-server: nessun questionario scritto\n";
        return Problemi;
    }
    // The written file must pass the same check as any questionnaire: media and all.
    FileQuestionario f;
    f.percorso = destinazione;
    // Pictures carried by the bank go where the written questionnaire will look for them.
    f.cartella_media = p.isSet(media) ? p.value(media)
                                      : QFileInfo(incorporati.isEmpty() ? sorgente : destinazione)
                                            .dir()
                                            .filePath(cartella_media_predefinita);
    QStringList creati;
    if (!scrivi_incorporati(incorporati, f.cartella_media, creati, errore)) {
        err() << sorgente << ": errore: " << errore << "\n"
              << "quadrivo-server: nessun questionario scritto\n";
        return Problemi;
    }
    controlla_contenuto(f, scritto.testo, imp.codice_client);
    riporta_alla_banca(f.questionario.problemi, scritto.origine);
    err() << descrivi(sorgente, f.questionario.problemi);
    if (f.questionario.ha_errori()) {
        for (const QString& c : std::as_const(creati))
            QFile::remove(c);
        err() << "quadrivo-server: nessun questionario scritto\n";
        return Problemi;
    }
    QSaveFile file(destinazione);
    if (!file.open(QIODevice::WriteOnly) || file.write(scritto.testo) != scritto.testo.size() ||
        !file.commit()) {
        err() << "quadrivo-server: non riesco a scrivere " << destinazione << ": "
              << file.errorString() << "\n";
        return Problemi;
    }
    out() << destinazione << ": " << quante_domande(f.questionario.domande.size()) << " da "
          << sorgente << " (" << nome_formato(formato) << "): pronto\n";
    if (!incorporati.isEmpty())
        out() << "file dal file XML scritti in " << f.cartella_media << ": " << incorporati.size()
              << "; prima di servire il test usa pack-media\n";
    return Ok;
}

int comando_export(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("QUESTIONARIO"), QStringLiteral("Il questionario."));
    const QCommandLineOption gift(QStringLiteral("gift"), QStringLiteral("Scrive in GIFT."));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Scrive in CSV."));
    const QCommandLineOption xml(QStringLiteral("xml"),
                                 QStringLiteral("Scrive in Moodle XML, immagini comprese."));
    const QCommandLineOption media = opzione_media();
    const QCommandLineOption uscita(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Il file da scrivere (standard output)."),
                                    QStringLiteral("FILE"));
    p.addOptions({gift, csv, xml, uscita, media});
    if (const auto fine = analizza(p, argomenti, uso_export, uso_export)) return *fine;
    if (p.positionalArguments().size() != 1 ||
        int(p.isSet(gift)) + int(p.isSet(csv)) + int(p.isSet(xml)) != 1) {
        err() << "quadrivo-server export: servono il questionario e una fra --gift, --csv e "
                 "--xml\n\n"
              << uso_export;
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
    err() << descrivi(sorgente, banca.problemi);
    if (!buono) {
        err() << "quadrivo-server: il questionario ha errori\n";
        return Problemi;
    }
    QByteArray testo;
    if (p.isSet(xml)) {
        const QString cartella =
            p.isSet(media) ? p.value(media)
                           : QFileInfo(sorgente).dir().filePath(cartella_media_predefinita);
        testo = scrivi_xml(banca, immagini_da_incorporare(banca, cartella));
    } else {
        testo = p.isSet(gift) ? scrivi_gift(banca) : scrivi_csv(banca);
    }
    if (!p.isSet(uscita)) {
        out().flush();
        QFile stdout_file;
        if (!stdout_file.open(stdout, QIODevice::WriteOnly) ||
            stdout_file.write(testo) != testo.size())
            return Problemi;
        return Ok;
    }
    QSaveFile file(p.value(uscita));
    if (!file.open(QIODevice::WriteOnly) || file.write(testo) != testo.size() || !file.commit()) {
        err() << "quadrivo-server: non riesco a scrivere " << p.value(uscita) << ": "
              << file.errorString() << "\n";
        return Problemi;
    }
    err() << p.value(uscita) << ": " << quante_domande(banca.domande.size())
          << " (le password non sono esportate)\n";
    return Ok;
}
