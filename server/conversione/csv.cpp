// A spreadsheet saved as CSV (RFC 4180): a header row naming the columns, one row a question.
#include "server/conversione/banca.h"
#include "server/conversione/lettura.h"

#include <QHash>

namespace {

// Cells are kept raw, blanks included; trimming happens when a column is looked up. `riga` is a
// line of the source, not a count of records, because a quoted cell may span several lines.
struct Record
{
    int riga = 0; // line where the record starts
    QStringList celle;
};

// The separator of the header row: the one of ";" and "," that appears more often outside quotes.
QChar separatore(const QString& testo)
{
    // `pv` counts semicolons, `v` commas.
    int pv = 0;
    int v = 0;
    bool virgolette = false;
    for (const QChar c : testo) {
        // A doubled quote flips the flag twice, so it leaves the state as it was. A line break
        // inside a quoted column name does not end the header.
        if (c == QLatin1Char('"'))
            virgolette = !virgolette;
        else if (!virgolette && c == QLatin1Char('\n'))
            break;
        else if (!virgolette && c == QLatin1Char(';'))
            ++pv;
        else if (!virgolette && c == QLatin1Char(','))
            ++v;
    }
    // A tie goes to the semicolon, also when the header has neither character.
    // "domanda;A;corretta" counts 2 against 0.
    return pv >= v ? QLatin1Char(';') : QLatin1Char(',');
}

// The records; false with the line of a quote that is never closed.
bool dividi(const QString& testo, QChar sep, QList<Record>& record, int& riga_aperta)
{
    Record r{1, {}};
    QString cella;
    bool virgolette = false;
    // Stays true after the closing quote until the cell ends, so that the rest of the cell is told
    // apart from a cell that was never quoted.
    bool era_fra_virgolette = false;
    int riga = 1;
    int apertura = 0;
    for (qsizetype i = 0; i < testo.size(); ++i) {
        const QChar c = testo[i];
        if (virgolette) {
            if (c == QLatin1Char('"')) {
                // Two quotes inside a quoted cell stand for one: "un ""sì""" is read as un "sì".
                // The extra step of `i` keeps the second from closing the cell.
                if (i + 1 < testo.size() && testo[i + 1] == QLatin1Char('"')) {
                    cella += c;
                    ++i;
                } else {
                    virgolette = false;
                }
            } else {
                // Line breaks inside a cell count too, otherwise the records after it would report
                // lines too low.
                if (c == QLatin1Char('\n')) ++riga;
                // Inside a cell a CR LF is one line break.
                if (!(c == QLatin1Char('\r') && i + 1 < testo.size() &&
                      testo[i + 1] == QLatin1Char('\n')))
                    cella += c;
            }
            continue;
        }
        // A quote opens a quoted cell only when nothing but blanks comes before it, and those
        // blanks are dropped. Elsewhere, as in 15" or after a quoted part has closed, it is an
        // ordinary character.
        if (c == QLatin1Char('"') && cella.trimmed().isEmpty() && !era_fra_virgolette) {
            virgolette = true;
            era_fra_virgolette = true;
            apertura = riga;
            cella.clear();
        } else if (c == sep) {
            r.celle.append(cella);
            cella.clear();
            era_fra_virgolette = false;
        } else if (c == QLatin1Char('\n')) {
            // In an unquoted cell the CR of a CR LF has already been added, so it is removed here.
            // After a quoted cell it was never added, and a CR at the end would be content.
            if (cella.endsWith(QLatin1Char('\r')) && !era_fra_virgolette) cella.chop(1);
            r.celle.append(cella);
            record.append(r);
            cella.clear();
            era_fra_virgolette = false;
            ++riga;
            r = Record{riga, {}};
        } else if (c == QLatin1Char('\r') && era_fra_virgolette) {
            // the CR of a CR LF after a quoted cell
        } else {
            cella += c;
        }
    }
    // The line reported is where the quote opened, not the end of the text, where the reading
    // stopped.
    if (virgolette) {
        riga_aperta = apertura;
        return false;
    }
    // The last record may lack a final line break. A text that ends with one leaves nothing
    // pending and adds no empty record; "a;b;" without one still gets its third, empty cell.
    if (!cella.isEmpty() || !r.celle.isEmpty()) {
        r.celle.append(cella);
        record.append(r);
    }
    return true;
}

// Any other name gives 0, which the caller reports as an error.
char tipo_da_nome(const QString& nome)
{
    const QString n = nome.trimmed().toLower();
    if (n == QStringLiteral("immagine") || n == QStringLiteral("imma") || n == QStringLiteral("i"))
        return 'I';
    if (n == QStringLiteral("documento") || n == QStringLiteral("altr") || n == QStringLiteral("a"))
        return 'A';
    if (n == QStringLiteral("link") || n == QStringLiteral("l")) return 'L';
    return 0;
}

// Without a tipo_media, the kind follows from the name: an address is a link, a picture file an
// image, anything else a document.
char tipo_da_media(const QString& media)
{
    const QString m = media.toLower();
    if (m.startsWith(QStringLiteral("http://")) || m.startsWith(QStringLiteral("https://")))
        return 'L';
    for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".bmp"})
        if (m.endsWith(QLatin1String(ext))) return 'I';
    return 'A';
}

} // namespace

// Problems with the quotes or the header end the reading before any row is read. A problem in a
// row drops that row and the loop goes on, so one pass reports every bad row, each with the first
// problem found in it. The bank returned can therefore hold good questions next to errors.
Banca leggi_csv(const QString& testo, bool salta_non_supportate)
{
    Q_UNUSED(salta_non_supportate) // every row either is a question the test can hold or is wrong
    Banca b;
    auto errore = [&b](int riga, const QString& t) {
        b.problemi.append({Problema::Gravita::Errore, riga, t});
    };
    const QChar sep = separatore(testo);
    QList<Record> record;
    int aperta = 0;
    if (!dividi(testo, sep, record, aperta)) {
        errore(aperta, QStringLiteral("le virgolette aperte qui non vengono mai chiuse"));
        return b;
    }
    // Rows with only empty cells are a spreadsheet's padding.
    record.removeIf([](const Record& r) {
        for (const QString& c : r.celle)
            if (!c.trimmed().isEmpty()) return false;
        return true;
    });
    // A file with nothing in it gives a bank with neither questions nor problems.
    if (record.isEmpty()) return b;

    // Columns B to E are optional. Names are lower case here because the header is lowered before
    // the comparison.
    const QStringList obbligatorie{QStringLiteral("domanda"), QStringLiteral("a"),
                                   QStringLiteral("corretta")};
    const QStringList note{QStringLiteral("domanda"),  QStringLiteral("a"),
                           QStringLiteral("b"),        QStringLiteral("c"),
                           QStringLiteral("d"),        QStringLiteral("e"),
                           QStringLiteral("corretta"), QStringLiteral("minuti"),
                           QStringLiteral("media"),    QStringLiteral("tipo_media")};
    // From column name to its position, so the columns may come in any order.
    QHash<QString, int> colonna;
    const Record& testa = record.first();
    for (int k = 0; k < testa.celle.size(); ++k) {
        const QString nome = testa.celle[k].trimmed().toLower();
        if (nome.isEmpty()) continue;
        if (!note.contains(nome)) {
            b.problemi.append({Problema::Gravita::Avviso, testa.riga,
                               QStringLiteral("colonna \"%1\" sconosciuta: viene ignorata")
                                   .arg(testa.celle[k].trimmed())});
        } else if (colonna.contains(nome)) {
            errore(testa.riga, QStringLiteral("la colonna \"%1\" compare due volte").arg(nome));
        } else {
            colonna.insert(nome, k);
        }
    }
    QStringList mancanti;
    // The answer column is shown as "A", the way the message writes it.
    for (const QString& c : obbligatorie)
        if (!colonna.contains(c))
            mancanti.append(c == QStringLiteral("a") ? QStringLiteral("A") : c);
    if (!mancanti.isEmpty()) {
        errore(testa.riga,
               QStringLiteral("la prima riga deve dare i nomi delle colonne: domanda, A, B, C, D, "
                              "E, corretta (e, se servono, minuti, media, tipo_media); manca%1 %2")
                   .arg(mancanti.size() > 1 ? QStringLiteral("no") : QString(),
                        mancanti.join(QStringLiteral(", "))));
        return b;
    }
    // A repeated column stops the reading here, since the rows would be read from the first of the
    // two without knowing which was meant.
    if (b.ha_errori()) return b;

    // An optional column that is absent and a row shorter than the header both read as an empty
    // cell.
    auto cella = [&colonna](const Record& r, const char* nome) {
        const int k = colonna.value(QLatin1String(nome), -1);
        return k < 0 ? QString() : r.celle.value(k).trimmed();
    };
    for (int n = 1; n < record.size(); ++n) {
        const Record& r = record[n];
        DomandaBanca d;
        d.riga = r.riga;
        d.testo = normalizza_testo(cella(r, "domanda"));
        if (d.testo.isEmpty()) {
            errore(r.riga, QStringLiteral("manca il testo della domanda"));
            continue;
        }
        // Empty answer cells are skipped; the correct one is counted among those written.
        int corretta_colonna = -1;
        // Letters and digits lead to the same column counted from 0: "c" and "3" both give 2.
        const QString corretta = cella(r, "corretta").toUpper();
        if (corretta.size() == 1 && corretta[0] >= QLatin1Char('A') &&
            corretta[0] <= QLatin1Char('E'))
            corretta_colonna = corretta[0].unicode() - 'A';
        else if (corretta.size() == 1 && corretta[0] >= QLatin1Char('1') &&
                 corretta[0] <= QLatin1Char('5'))
            corretta_colonna = corretta[0].unicode() - '1';
        if (corretta_colonna < 0) {
            errore(r.riga, corretta.isEmpty()
                               ? QStringLiteral("manca la risposta corretta (colonna corretta: "
                                                "una lettera da A a E o un numero da 1 a 5)")
                               : QStringLiteral("\"%1\" non indica la risposta corretta: scrivi "
                                                "una lettera da A a E o un numero da 1 a 5")
                                     .arg(corretta));
            continue;
        }
        const char* lettere[] = {"a", "b", "c", "d", "e"};
        bool corretta_vuota = false;
        for (int k = 0; k < 5; ++k) {
            // Runs of blanks and line breaks become one space, so an answer is always a single
            // line.
            const QString risposta = cella(r, lettere[k]).simplified();
            if (risposta.isEmpty()) {
                if (k == corretta_colonna) corretta_vuota = true;
                continue;
            }
            d.risposte.append(risposta);
            // The size just after the append is the 1-based position among the answers kept. With
            // A and C filled, B empty and "C" as correct, column 2 becomes answer 2.
            if (k == corretta_colonna) d.corretta = int(d.risposte.size());
        }
        // Tested before the empty correct answer, which would also be true here, so that the
        // message tells the wider problem.
        if (d.risposte.isEmpty()) {
            errore(r.riga, QStringLiteral("la domanda non ha risposte (colonne A-E)"));
            continue;
        }
        if (corretta_vuota) {
            errore(r.riga, QStringLiteral("la risposta corretta è la %1, ma la sua colonna è vuota")
                               .arg(QLatin1Char(char('A' + corretta_colonna))));
            continue;
        }
        const QString minuti = cella(r, "minuti");
        // An empty cell leaves `d.minuti` at 0, no limit of its own; a written 0 is refused.
        if (!minuti.isEmpty()) {
            bool ok = false;
            d.minuti = minuti.toInt(&ok);
            if (!ok || d.minuti < 1 || d.minuti > 546) {
                errore(r.riga, QStringLiteral("minuti \"%1\" non validi: da 1 a 546").arg(minuti));
                continue;
            }
        }
        d.media = cella(r, "media");
        const QString tipo = cella(r, "tipo_media");
        if (!d.media.isEmpty()) {
            // A written type wins over the one the name suggests. Only a written type can give 0,
            // as the guess from the name falls back to a document.
            d.tipo_media = tipo.isEmpty() ? tipo_da_media(d.media) : tipo_da_nome(tipo);
            if (d.tipo_media == 0) {
                errore(r.riga, QStringLiteral("tipo_media \"%1\" sconosciuto: scrivi immagine, "
                                              "documento o link")
                                   .arg(tipo));
                continue;
            }
        } else if (!tipo.isEmpty()) {
            errore(r.riga,
                   QStringLiteral("tipo_media senza il nome del media nella colonna media"));
            continue;
        }
        b.domande.append(d);
    }
    return b;
}
