/*
 * Turns the file given to a command, a questionnaire or a bank of questions in another format,
 * into one checked questionnaire. leggi_verifica leads: it reads the file as a questionnaire,
 * settles the format, and for a bank runs converti, checks the text written in memory and maps the
 * problems back to the bank's lines. When passwords may be asked for, a first pass runs with
 * placeholders and a second with the real ones. The option builders and voci_password describe the
 * command line that these steps read.
 */
#include "server/comandi/comandi_conversione.h"

#include "core/cp1252.h"
#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "server/comandi/comando.h"
#include "server/comandi/opzioni.h"
#include "server/comandi/terminale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

using namespace comando;

namespace {

// "gift, aiken, csv, xml o quadrivo": what --format takes.
QString nomi_del_formato()
{
    QStringList nomi;
    for (const FormatoBanca f : formati_banca)
        nomi.append(nome_formato(f));
    return nomi.join(QStringLiteral(", ")) + QStringLiteral(" o ") +
           nome_formato(FormatoBanca::Questionario);
}

// The names joined by bars, as "gift|aiken|csv|xml", for the value shown after --format in the
// help.
QString formati_con_barra()
{
    QStringList nomi;
    for (const FormatoBanca f : formati_banca)
        nomi.append(nome_formato(f));
    return nomi.join(QLatin1Char('|'));
}

// The questionnaire's own check has the last word; these are the mistakes of a password alone.
bool ha_controlli(const QString& s)
{
    return std::any_of(s.cbegin(), s.cend(),
                       [](QChar c) { return c.unicode() < 32 && c != QLatin1Char('\t'); });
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

bool carica_impostazioni(const QCommandLineParser& p, Impostazioni& imp)
{
    // value() gives the option's default when it is absent, while isSet() is true only when it was
    // written on the command line; together they tell a missing default file from a missing file
    // that was named.
    const QString file = p.value(opzione_impostazioni());
    QString errore;
    if (!leggi_impostazioni_esistenti(file, p.isSet(opzione_impostazioni()), imp, errore)) {
        err() << "quadrivo-server: " << in_italiano(errore) << "\n";
        return false;
    }
    return true;
}

QCommandLineOption opzione_formato()
{
    return {QStringLiteral("format"),
            QStringLiteral("Formato del file: %1 (riconosciuto dal contenuto).")
                .arg(nomi_del_formato()),
            formati_con_barra()};
}
QCommandLineOption opzione_salta()
{
    return {QStringLiteral("skip-unsupported"),
            QStringLiteral("Salta, con un avviso, le domande di tipo non supportato.")};
}
QCommandLineOption opzione_minuti()
{
    return {QStringLiteral("minutes"), QStringLiteral("Tempo del test in minuti (da 1 a 546)."),
            QStringLiteral("N")};
}
QCommandLineOption opzione_titolo()
{
    return {QStringLiteral("title"), QStringLiteral("Titolo (riga 5 dell'intestazione)."),
            QStringLiteral("TESTO")};
}

QList<VocePassword> voci_password()
{
    // The prompt names each password as the check's messages do.
    return {
        {{QStringLiteral("start-password"),
          QStringLiteral("Password di partenza, per iniziare il test."), QStringLiteral("P")},
         QStringLiteral("Password di partenza (per iniziare il test)"),
         QStringLiteral("di partenza"),
         &Intestazione::pwd_partenza,
         QStringLiteral("QUADRIVO_START_PASSWORD")},
        {{QStringLiteral("delivery-password"), QStringLiteral("Password di consegna."),
          QStringLiteral("P")},
         QStringLiteral("Password di consegna (gli studenti non la vedono)"),
         QStringLiteral("di consegna"),
         &Intestazione::pwd_consegna,
         QStringLiteral("QUADRIVO_DELIVERY_PASSWORD")},
        {{QStringLiteral("correction-password"), QStringLiteral("Password di correzione."),
          QStringLiteral("P")},
         QStringLiteral("Password di correzione"),
         QStringLiteral("di correzione"),
         &Intestazione::pwd_correzione,
         QStringLiteral("QUADRIVO_CORRECTION_PASSWORD")},
    };
}

QList<QCommandLineOption> opzioni_banca()
{
    // The order counts: opzioni_banca_da_leggere hides everything after the first two, so an
    // option that must stay listed there goes before the passwords, and its starting index moves
    // with it.
    QList<QCommandLineOption> o{opzione_formato(), opzione_salta()};
    for (const VocePassword& v : voci_password())
        o.append(v.opzione);
    return o + QList<QCommandLineOption>{opzione_minuti(), opzione_titolo()};
}

QList<QCommandLineOption> opzioni_banca_da_leggere()
{
    QList<QCommandLineOption> o = opzioni_banca();
    // Index 2 is the first password, so --format and --skip-unsupported stay in the help. The
    // hidden options are still accepted by the parser.
    for (qsizetype i = 2; i < o.size(); ++i)
        o[i].setFlags(QCommandLineOption::HiddenFromHelp);
    return o;
}

QString problema_password(const VocePassword& v, const QString& password,
                          const Testo& codice_client)
{
    // This test comes first because the later ones measure and compare the converted text, which
    // is no longer the password typed once a character has been lost.
    bool perso = false;
    const Testo t = a_cp1252(password, &perso);
    if (perso)
        return QStringLiteral("la password %1 contiene caratteri che il client non può mostrare: "
                              "%2")
            .arg(v.quale, non_rappresentabili(password));
    if (ha_controlli(password))
        return QStringLiteral("la password %1 contiene caratteri di controllo").arg(v.quale);
    // The length is that of the cp1252 text, one byte per character, so "è" counts as one and not
    // as the two bytes it takes in UTF-8.
    if (t.size() > larghezza_password)
        return QStringLiteral("la password %1 ha %2 caratteri: al massimo %3")
            .arg(v.quale)
            .arg(t.size())
            .arg(larghezza_password);
    // The same rules as the header's lines 1 and 2.
    if (v.campo == &Intestazione::pwd_partenza && t.startsWith(prefisso_kill))
        return QStringLiteral("la password di partenza non può cominciare con KILL");
    // An empty client code is left out because every text starts with an empty one, and each
    // password would be refused. The password is padded with spaces to its full width before
    // comparing, so "AB" also clashes with a client code "AB" followed by a space.
    if (v.campo == &Intestazione::pwd_consegna && !codice_client.isEmpty() &&
        t.leftJustified(larghezza_password, ' ').startsWith(codice_client))
        return QStringLiteral("la password di consegna non può cominciare con il codice di "
                              "accesso dei client");
    return {};
}

bool password_della_banca(const QCommandLineParser& p, bool chiedi, const Testo& codice_client,
                          Intestazione& in)
{
    for (const VocePassword& v : voci_password()) {
        // The pointer to member picks the field of the caller's header, so each branch below
        // writes straight into it. When a later password fails, the fields already filled stay
        // filled.
        QString& campo = in.*v.campo;
        if (p.isSet(v.opzione)) {
            // An option's value is taken as it is: problema_password runs here only on what is
            // typed.
            campo = p.value(v.opzione);
        } else if (chiedi) {
            QString errore;
            const auto controlla = [&](const QString& pw) {
                return problema_password(v, pw, codice_client);
            };
            if (!chiedi_password(v.domanda, campo, errore, controlla)) {
                // A password refused without a terminal is a mistake of its own, not a lack.
                if (!controlla(campo).isEmpty())
                    err() << "quadrivo-server: " << errore << "\n";
                else
                    err() << "quadrivo-server: " << errore << " (oppure usa --"
                          << v.opzione.names().first() << ")\n";
                return false;
            }
        } else {
            // Lets a bank be converted and checked before anyone is asked. With `chiedi` false no
            // branch can fail, so the result may be ignored.
            campo = QStringLiteral("provvisoria");
        }
    }
    return true;
}

bool banca_senza_password(const QCommandLineParser& p, const QString& percorso)
{
    bool tutte = true;
    for (const VocePassword& v : voci_password())
        tutte = tutte && p.isSet(v.opzione);
    // When all three options are given the && stops here and the file is not opened.
    return !tutte && e_una_banca(p, percorso);
}

bool e_una_banca(const QCommandLineParser& p, const QString& percorso)
{
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return false;
    FormatoBanca formato = FormatoBanca::Questionario;
    // An unknown --format name is not reported here: the format is then recognised from the
    // content, as without the option. formato_scelto is the one that refuses it.
    if (!p.isSet(opzione_formato()) || !formato_da_nome(p.value(opzione_formato()), formato))
        formato = riconosci_formato(f.read(massima_dimensione), QFileInfo(percorso).suffix());
    return formato != FormatoBanca::Questionario;
}

bool leggi_file(const QString& percorso, QByteArray& contenuto, QString& errore, qint64 limite)
{
    QFile f(percorso);
    // isFile() is false for a folder too, which therefore gets the same message. `contenuto` is
    // assigned only after all the tests, and a file of exactly `limite` bytes is accepted.
    if (!QFileInfo(percorso).isFile()) {
        errore = QStringLiteral("il file non esiste");
        return false;
    }
    if (f.size() > limite) {
        errore = QStringLiteral("il file è troppo grande");
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        errore = QStringLiteral("non riesco a leggerlo: %1").arg(in_italiano(f.errorString()));
        return false;
    }
    contenuto = f.readAll();
    return true;
}

QString descrivi(const QString& percorso, const QList<Problema>& problemi)
{
    // descrivi_problemi takes a whole FileQuestionario, so the path and the problems are wrapped
    // in one that is otherwise empty; no questionnaire has to exist yet.
    FileQuestionario f;
    f.percorso = percorso;
    f.questionario.problemi = problemi;
    return descrivi_problemi(f);
}

bool formato_scelto(const QCommandLineParser& p, const QByteArray& contenuto,
                    const QString& percorso, FormatoBanca& formato)
{
    // A valid --format wins without a look at the content, even where riconosci_formato would
    // choose otherwise.
    if (p.isSet(opzione_formato())) {
        if (!formato_da_nome(p.value(opzione_formato()), formato)) {
            err() << "quadrivo-server: --format vuole " << nomi_del_formato() << "\n";
            return false;
        }
        return true;
    }
    formato = riconosci_formato(contenuto, QFileInfo(percorso).suffix());
    return true;
}

void riporta_alla_banca(QList<Problema>& problemi, const QList<int>& origine)
{
    for (Problema& pr : problemi)
        pr.riga = (pr.riga >= 1 && pr.riga <= origine.size()) ? origine[pr.riga - 1] : 0;
    std::stable_sort(problemi.begin(), problemi.end(),
                     [](const Problema& a, const Problema& b) { return a.riga < b.riga; });
}

bool converti(const QCommandLineParser& p, const QByteArray& contenuto, FormatoBanca formato,
              const Intestazione& password, QuestionarioScritto& scritto, QList<Problema>& problemi,
              QList<FileIncorporato>& file, RapportoConversione* rapporto)
{
    const Banca banca = leggi_banca(contenuto, formato, p.isSet(opzione_salta()));
    problemi = banca.problemi;
    file = banca.file;
    // Every return below goes through this, so the report is filled on failure too. `problemi` is
    // captured by reference: the report gets the list as it stands at that exit, including what
    // was added after the bank was read.
    const auto fine = [&](bool riuscita) {
        if (rapporto) {
            *rapporto = rapporto_conversione(banca, formato);
            rapporto->problemi = problemi;
        }
        return riuscita;
    };
    if (banca.ha_errori()) return fine(false);
    Intestazione in = password;
    if (p.isSet(opzione_minuti())) {
        bool ok = false;
        // Text such as "abc" gives 0 with `ok` false and is refused. Without the option the
        // minutes already in `password` stay.
        in.minuti = p.value(opzione_minuti()).toInt(&ok);
        if (!ok || in.minuti < 1 || in.minuti > 546) {
            problemi.append({Problema::Gravita::Errore, 0,
                             QStringLiteral("--minutes vuole un numero di minuti da 1 a 546")});
            return fine(false);
        }
    }
    // Unlike the minutes, the title is replaced even when its option is absent: value() is then an
    // empty string.
    in.titolo = p.value(opzione_titolo());
    scritto = scrivi_questionario(banca, in);
    problemi += scritto.problemi;
    // Any problem met in writing is a failure, whatever its gravity, while warnings from reading
    // the bank were let through above.
    return fine(scritto.problemi.isEmpty());
}

QString riga_rapporto(const QString& percorso, const RapportoConversione& rapporto)
{
    if (rapporto.saltate.isEmpty() && rapporto.non_portati.isEmpty()) return {};
    // Both values go into one arg() call, so a path containing "%1" is not taken for a placeholder
    // by a second call.
    return QStringLiteral("%1: %2 (vedi sopra)\n").arg(percorso, rapporto.riassunto());
}

FileQuestionario leggi_verifica(const QCommandLineParser& p, const QString& percorso,
                                const QString& cartella_media, const Testo& codice_client,
                                const Intestazione& password, RapportoConversione* rapporto)
{
    // The file is read as a questionnaire whatever it holds. For a questionnaire this result is
    // the final one; for a bank only the data around it, such as the media folder, is kept.
    FileQuestionario f = leggi_questionario(percorso, cartella_media, codice_client);
    if (!f.letto) return f;
    QByteArray contenuto;
    QString errore;
    if (!leggi_file(percorso, contenuto, errore)) return f;
    FormatoBanca formato = FormatoBanca::Questionario;
    // The message is already on the terminal; the error stored here makes a caller that tests
    // ha_errori() stop.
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
    // Drops what came from reading the bank as a questionnaire, or those problems would mix with
    // the conversion's own.
    f.questionario = Questionario();
    if (!converti(p, contenuto, formato, password, scritto, problemi, file, rapporto)) {
        f.questionario.problemi = problemi;
        return f;
    }
    // The check reads the media folder only; convert is what writes the pictures there.
    for (const FileIncorporato& i : std::as_const(file))
        if (!QFileInfo(QDir(f.cartella_media).filePath(i.nome)).isFile())
            problemi.append({Problema::Gravita::Avviso, 0,
                             QStringLiteral("%1 è dentro il file: convert lo scrive nella "
                                            "cartella dei media")
                                 .arg(i.nome)});
    controlla_contenuto(f, scritto.testo, codice_client);
    // Only the check's problems carry lines of the written text. They must be mapped before the
    // conversion's are put in front, since those already refer to the bank and would be moved a
    // second time.
    riporta_alla_banca(f.questionario.problemi, scritto.origine);
    f.questionario.problemi = problemi + f.questionario.problemi;
    // converti filled the report before the check ran, so the problems and the number of questions
    // are brought up to date here.
    if (rapporto) {
        rapporto->problemi = f.questionario.problemi;
        rapporto->lette = int(f.questionario.domande.size());
    }
    return f;
}

FileQuestionario leggi_verifica(const QCommandLineParser& p, const QString& percorso,
                                const QString& cartella_media, const Testo& codice_client,
                                bool chiedi_password, RapportoConversione* rapporto)
{
    // Placeholders first: a mistake in the bank or its media is told before any password is
    // asked.
    Intestazione in;
    password_della_banca(p, false, codice_client, in);
    FileQuestionario f = leggi_verifica(p, percorso, cartella_media, codice_client, in, rapporto);
    // Nobody is asked when prompts are not wanted, when the first pass found errors, or when the
    // file is a questionnaire or has all its passwords as options.
    if (!chiedi_password || f.questionario.ha_errori() || !banca_senza_password(p, percorso))
        return f;
    if (!password_della_banca(p, true, codice_client, in)) {
        f.questionario = Questionario();
        f.questionario.problemi.append(
            {Problema::Gravita::Errore, 0, QStringLiteral("mancano le password")});
        return f;
    }
    // The whole reading is repeated because the passwords are part of the written text, and the
    // first check saw placeholders. The report is filled anew as well.
    return leggi_verifica(p, percorso, cartella_media, codice_client, in, rapporto);
}
