/*
 * Reads the optional key=value settings file into an Impostazioni, stopping at the first line it
 * cannot accept. leggi_impostazioni goes through the lines in order, gathers values in a local
 * copy and hands them over after the last line has passed, so a failure leaves the caller with
 * defaults. The helpers fall into two groups: some validate a value, the others decide whether a
 * piece of the file may appear in the error message. A new key needs a place in the list of names,
 * in the check for unknown keys and in the chain that stores values.
 */
#include "core/impostazioni.h"

#include "core/protocollo.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// Shown to the user when a key is unknown; it has to be kept in step by hand with the comparisons
// in leggi_impostazioni.
const QString elenco_chiavi =
    QStringLiteral("codice_client, chiave_iniziale_testo, chiave_iniziale_file, scala");

// Tests explicit ASCII ranges, so capitals and accented letters are refused whatever the locale.
bool codice_valido(const QByteArray& v)
{
    if (v.size() != lunghezza_codice) return false;
    for (char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Plain decimal digits only: "+7", "7.0" or "0x7" are refused rather than guessed.
bool chiave_valida(const QByteArray& v, int& risultato)
{
    // Leading zeros pass: "007" gives 7. "0" and "256" are read as numbers and then refused by the
    // range, with `risultato` already written, so the caller must use it only on true.
    if (v.isEmpty()) return false;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = std::min(n * 10 + (c - '0'), 1000); // saturates: no overflow on long digit runs
    }
    risultato = n;
    return n >= 1 && n <= 255;
}

// What a message may quote from the file. The access code must never reach a screen, however
// malformed the line that holds it: a line is never quoted whole, and a key, section or value
// is quoted only when it cannot be an access code (no digits, no run of ten letters).
bool citabile(const QByteArray& v)
{
    // "chiave_testo" may be quoted, since its runs are of six and five letters; a word of ten
    // letters or one with a digit may not. The limit of ten goes with the length of the access
    // code: if lunghezza_codice became shorter, this number would have to drop with it.
    if (v.isEmpty() || v.size() > 40) return false;
    int corsa = 0;
    for (char c : v) {
        if (c == '_' || c == ' ') {
            corsa = 0;
            continue;
        }
        if (!(c >= 'a' && c <= 'z')) return false;
        if (++corsa >= 10) return false;
    }
    return true;
}

// A number as typed for a numeric key: digits and signs only, short.
bool numero_citabile(const QByteArray& v)
{
    // An empty value passes, and the message then shows a pair of empty quotes.
    if (v.size() > 12) return false;
    for (char c : v)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ' ')) return false;
    return true;
}

// A decimal number with "." as the separator ("1", "1.5", "2.25"), from 1 to 3.
bool scala_valida(const QByteArray& v, double& risultato)
{
    // The split is at the first full stop, so in "1.2.3" the second one lands in the decimals and
    // fails the digit test.
    const qsizetype punto = v.indexOf('.');
    const QByteArray intera = punto < 0 ? v : v.left(punto);
    const QByteArray decimali = punto < 0 ? QByteArray() : v.mid(punto + 1);
    const auto cifre = [](const QByteArray& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // all_of is true for an empty text, hence the separate isEmpty tests: ".5" fails here and "1."
    // fails just below.
    if (intera.isEmpty() || intera.size() > 3 || !cifre(intera)) return false;
    if (punto >= 0 && (decimali.isEmpty() || decimali.size() > 6 || !cifre(decimali)))
        return false;
    risultato = v.toDouble();
    return risultato >= 1.0 && risultato <= 3.0;
}

} // namespace

bool leggi_impostazioni(const QString& percorso, Impostazioni& risultato, QString& errore)
{
    // Reset first, so every early return with false leaves the defaults in place.
    risultato = Impostazioni{};
    errore.clear();

    QFile file(percorso);
    if (!file.exists()) return true;
    if (QFileInfo(percorso).isDir() || !file.open(QIODevice::ReadOnly)) {
        errore = QStringLiteral("%1: impossibile leggere il file delle impostazioni (%2)")
                     .arg(percorso, file.errorString());
        return false;
    }
    QByteArray contenuto = file.readAll();
    // Left in, these three bytes would stick to the first line and make its key unknown or its
    // comment mark unseen.
    if (contenuto.startsWith("\xEF\xBB\xBF")) // a BOM, as some editors write
        contenuto.remove(0, 3);

    Impostazioni letto;
    QSet<QByteArray> viste;
    bool in_sezione = false;
    QByteArray sezione;
    const QList<QByteArray> righe = contenuto.split('\n');
    for (qsizetype n = 0; n < righe.size(); ++n) {
        // Trimming also removes the CR of a CR LF file. Comments are recognised for whole lines
        // only: "scala=1.5 ; nota" is refused, because the note counts as part of the value.
        const QByteArray riga = righe[n].trimmed();
        const QString dove = QStringLiteral("%1, riga %2").arg(percorso).arg(n + 1);
        if (riga.isEmpty() || riga.startsWith(';') || riga.startsWith('#')) continue;
        if (riga.startsWith('[')) {
            if (!riga.endsWith(']')) {
                errore = QStringLiteral("%1: intestazione di sezione non chiusa (manca ']')")
                             .arg(dove);
                return false;
            }
            // A flag apart from the name, because "[]" opens a section whose name is empty.
            // Nothing closes a section before the end of the file.
            in_sezione = true;
            sezione = riga.mid(1, riga.size() - 2).trimmed();
            continue;
        }
        const qsizetype uguale = riga.indexOf('=');
        if (uguale < 0) {
            errore = QStringLiteral("%1: riga non valida, atteso 'chiave=valore' (manca '=')")
                         .arg(dove);
            return false;
        }
        const QByteArray chiave = riga.left(uguale).trimmed();
        const QByteArray valore = riga.mid(uguale + 1).trimmed();
        const QString nome = QString::fromUtf8(chiave);

        // This check comes before the others that quote `nome`: past this point it is one of the
        // four known words, so it can be shown without asking citabile.
        if (chiave != "codice_client" && chiave != "chiave_iniziale_testo" &&
            chiave != "chiave_iniziale_file" && chiave != "scala") {
            errore = citabile(chiave)
                         ? QStringLiteral("%1: chiave sconosciuta '%2' (chiavi ammesse: %3)")
                               .arg(dove, nome, elenco_chiavi)
                         : QStringLiteral("%1: chiave sconosciuta (chiavi ammesse: %2)")
                               .arg(dove, elenco_chiavi);
            return false;
        }
        if (in_sezione) {
            errore = QStringLiteral("%1: la chiave '%2' sta nella sezione %3; le chiavi vanno "
                                    "scritte in cima al file, prima di ogni sezione")
                         .arg(dove, nome,
                              citabile(sezione) ? "[" + QString::fromUtf8(sezione) + "]"
                                                : QStringLiteral("aperta più sopra"));
            return false;
        }
        // Refused even when both values are equal.
        if (viste.contains(chiave)) {
            errore = QStringLiteral("%1: la chiave '%2' compare più di una volta").arg(dove, nome);
            return false;
        }
        viste.insert(chiave);

        if (chiave == "codice_client") {
            // The access code is not echoed: the message may be read at a student's desk.
            if (!codice_valido(valore)) {
                // The message tells the length found or that some character is not allowed, and
                // not which one.
                const QString trovato =
                    valore.size() != lunghezza_codice
                        ? QStringLiteral("trovati %1 caratteri").arg(valore.size())
                        : QStringLiteral("contiene caratteri non ammessi");
                errore = QStringLiteral("%1: la chiave 'codice_client' deve essere di esattamente "
                                        "%3 caratteri, solo lettere minuscole a-z e cifre 0-9 "
                                        "(%2)")
                             .arg(dove, trovato, QString::number(lunghezza_codice));
                return false;
            }
            letto.codice_client = valore;
        } else if (chiave == "scala") {
            double scala = 1.0;
            if (!scala_valida(valore, scala)) {
                errore = QStringLiteral("%1: la chiave 'scala' deve essere un numero da 1 a 3, "
                                        "con il punto per i decimali, per esempio 1.5")
                             .arg(dove);
                if (numero_citabile(valore))
                    errore += QStringLiteral(" (trovato: '%1')").arg(QString::fromUtf8(valore));
                return false;
            }
            letto.scala = scala;
        } else {
            // Of the four accepted keys, the two start values are left; they share one range and
            // one message, and the conditional below picks the field to store into.
            int k = 0;
            if (!chiave_valida(valore, k)) {
                errore = QStringLiteral("%1: la chiave '%2' deve essere un numero intero da 1 a "
                                        "255")
                             .arg(dove, nome);
                if (numero_citabile(valore))
                    errore += QStringLiteral(" (trovato: '%1')").arg(QString::fromUtf8(valore));
                return false;
            }
            (chiave == "chiave_iniziale_testo" ? letto.chiave_iniziale_testo
                                               : letto.chiave_iniziale_file) = k;
        }
    }
    // Keys absent from the file keep the defaults they had in `letto`; an empty file therefore
    // gives all defaults and true.
    risultato = letto;
    return true;
}
