/*
 * Turns question banks of several formats into the questionnaire and back. leggi_banca calls the
 * reader of the format, which riconosci_formato can guess, and completes the resulting Banca with
 * checks on the whole. scrivi_questionario lays a bank out in fixed lines or explains why it
 * cannot, and leggi_banca runs it once just for those problems. banca_da_questionario takes the
 * opposite way, and scrivi_gift and scrivi_csv export what it gives. Reading goes on past faulty
 * questions, so problems are collected in the bank instead of stopping at the first.
 */
#include "server/conversione/banca.h"
#include "server/conversione/lettura.h"

#include "core/cp1252.h"
#include "core/lettore.h"
#include "core/numeri.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace {

// Characters as the client counts them: one Windows-1252 byte each.
int caratteri(const QString& s)
{
    // An accented letter such as "è" counts 1 here, though it takes two bytes in UTF-8.
    return int(a_cp1252(s).size());
}

// The question text laid into lines of at most 80 characters by words; a paragraph break
// always starts a new line. Empty when a word alone is longer than a line (`parola` says which).
QStringList disponi(const QString& testo, QString& parola)
{
    QStringList righe;
    for (const QString& paragrafo : testo.split(QLatin1Char('\n'))) {
        // Runs of blanks collapse, so only the words decide the layout. A paragraph without words
        // still adds an empty line, which keeps a blank line inside the text.
        const QStringList parole =
            paragrafo.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString riga;
        for (const QString& p : parole) {
            if (caratteri(p) > larghezza_riga) {
                parola = p;
                return {};
            }
            // Words are placed greedily, the joining blank counted: with lines of 80, a line of 75
            // takes a word of 4 (75 + 1 + 4 = 80) but not one of 5.
            if (riga.isEmpty())
                riga = p;
            else if (caratteri(riga) + 1 + caratteri(p) <= larghezza_riga)
                riga += QLatin1Char(' ') + p;
            else {
                righe.append(riga);
                riga = p;
            }
        }
        righe.append(riga);
    }
    // Empty lines at either end say nothing and would use up some of the five a question has. A
    // text of blanks alone ends up with no lines.
    while (!righe.isEmpty() && righe.last().isEmpty())
        righe.removeLast();
    while (!righe.isEmpty() && righe.first().isEmpty())
        righe.removeFirst();
    return righe;
}

QString prima_parola(const QString& riga)
{
    return riga.simplified().section(QLatin1Char(' '), 0, 0);
}

// True if joining the two pieces with a blank creates a marker that a line break would not. Both
// joins start equally long and a marker cannot cross a line break: "[tempo:" and "30]" vanish when
// joined by a blank, but stay 11 characters with a break, so the lengths differ.
bool forma_marcatore(const QString& prima, const QString& dopo)
{
    QString unite = prima + QLatin1Char(' ') + dopo;
    QString separate = prima + QLatin1Char('\n') + dopo;
    estrai_marcatori(unite);
    estrai_marcatori(separate);
    return unite.size() != separate.size();
}

// The text of a question's five fixed lines as one text: a line that ended because the next
// word did not fit joins with a blank, any other break was the teacher's and stays a paragraph.
QString unisci_righe(QStringList righe)
{
    for (QString& r : righe)
        r = r.simplified();
    while (!righe.isEmpty() && righe.last().isEmpty())
        righe.removeLast();
    while (!righe.isEmpty() && righe.first().isEmpty())
        righe.removeFirst();
    QString testo;
    for (int i = 0; i < righe.size(); ++i) {
        if (i > 0) {
            const QString& prima = righe[i - 1];
            // Repeats the measure used by disponi: a line of 78 followed by a word of 2 needs 81
            // of 80, so the break was forced. After a line of 77 the word would have fitted, and
            // the break was meant.
            const bool piena =
                !prima.isEmpty() && !righe[i].isEmpty() &&
                caratteri(prima) + 1 + caratteri(prima_parola(righe[i])) > larghezza_riga;
            // After a full line both separators give the same layout; a blank is what the
            // teacher wrote, unless it would join the two lines into a marker.
            testo +=
                piena && !forma_marcatore(testo, righe[i]) ? QLatin1Char(' ') : QLatin1Char('\n');
        }
        testo += righe[i];
    }
    return testo;
}

// Moodle XML: a <quiz> element first, after the declaration and any comment.
bool inizia_con_quiz(const QByteArray& contenuto)
{
    // Skips the three bytes of a UTF-8 byte-order mark.
    qsizetype i = contenuto.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Each turn skips blanks and one declaration or comment. The number of turns is bounded, and
    // anything else found ends the loop at once.
    for (int passo = 0; passo < 64; ++passo) {
        while (i < contenuto.size() && std::isspace(static_cast<unsigned char>(contenuto[i])))
            ++i;
        const QByteArray resto = contenuto.mid(i, 6);
        const char* chiusura = resto.startsWith("<?")     ? "?>"
                               : resto.startsWith("<!--") ? "-->"
                                                          : nullptr;
        if (!chiusura) break;
        const qsizetype fine = contenuto.indexOf(chiusura, i + 2);
        // A declaration or comment that is not closed leaves no element to find.
        if (fine < 0) return false;
        i = fine + qsizetype(qstrlen(chiusura));
    }
    const QByteArray quiz = contenuto.mid(i, 6);
    // The character after the name is checked as well, so "<quizzes>" does not pass; a size of 5
    // means that the content ends right there.
    return quiz.startsWith("<quiz") && (quiz.size() == 5 || quiz[5] == '>' || quiz[5] == '/' ||
                                        std::isspace(static_cast<unsigned char>(quiz[5])));
}

// The words are among those estrai_marcatori recognises, so an exported marker comes back as the
// same letter. Without a media the type is 0 and the name is empty.
QString nome_tipo(char tipo)
{
    switch (tipo) {
    case 'I':
        return QStringLiteral("immagine");
    case 'A':
        return QStringLiteral("documento");
    case 'L':
        return QStringLiteral("link");
    }
    return {};
}

QString quanti_minuti(int n)
{
    return n == 1 ? QStringLiteral("1 minuto") : QStringLiteral("%1 minuti").arg(n);
}

// Each line is closed, the last one too, so the text ends with a line feed.
QByteArray utf8_con_lf(const QStringList& righe)
{
    QByteArray b;
    for (const QString& r : righe) {
        b += r.toUtf8();
        b += '\n';
    }
    return b;
}

} // namespace

// Warnings do not count: a bank with skipped questions can still be used.
bool Banca::ha_errori() const
{
    for (const Problema& p : problemi)
        if (p.gravita == Problema::Gravita::Errore) return true;
    return false;
}

// Records the question twice: as a warning among the problems and in the list of skipped ones.
// With `chi` "domanda 3" and `motivo` "tipo non previsto" the message is "domanda 3: tipo non
// previsto: domanda saltata".
void Banca::salta(int riga, const QString& domanda, const QString& chi, const QString& motivo)
{
    const QString messaggio = (chi.isEmpty() ? motivo : chi + QStringLiteral(": ") + motivo) +
                              QStringLiteral(": domanda saltata");
    problemi.append({Problema::Gravita::Avviso, riga, messaggio});
    saltate.append({riga, domanda, motivo, messaggio});
}

// With an empty `messaggio` the sentence is composed here and added to the problems as a warning.
// A message given by the caller goes only into the list of files left out, so the caller has to
// report it among the problems if it must appear there.
void Banca::non_porta(int riga, const QString& domanda, const QString& chi, const QString& file,
                      const QString& motivo, const QString& messaggio)
{
    QString detto = messaggio;
    if (detto.isEmpty()) {
        detto = QStringLiteral("\"%1\" resta fuori dal test: %2").arg(file, motivo);
        if (!chi.isEmpty()) detto = chi + QStringLiteral(": ") + detto;
        problemi.append({Problema::Gravita::Avviso, riga, detto});
    }
    non_portati.append({riga, domanda, file, motivo, detto});
}

// These names are also what formato_da_nome accepts: changing one changes what can be typed.
QString nome_formato(FormatoBanca f)
{
    switch (f) {
    case FormatoBanca::Gift:
        return QStringLiteral("gift");
    case FormatoBanca::Aiken:
        return QStringLiteral("aiken");
    case FormatoBanca::Csv:
        return QStringLiteral("csv");
    case FormatoBanca::Xml:
        return QStringLiteral("xml");
    case FormatoBanca::Questionario:
        break;
    }
    return QStringLiteral("quadrivo");
}

QString titolo_formato(FormatoBanca f)
{
    switch (f) {
    case FormatoBanca::Gift:
        return QStringLiteral("GIFT");
    case FormatoBanca::Aiken:
        return QStringLiteral("Aiken");
    case FormatoBanca::Csv:
        return QStringLiteral("CSV");
    case FormatoBanca::Xml:
        return QStringLiteral("Moodle XML");
    case FormatoBanca::Questionario:
        break;
    }
    return QStringLiteral("Quadrivo");
}

// Case does not matter, so "GIFT" and "gift" are the same. With an unknown name `f` keeps the
// value it had.
bool formato_da_nome(const QString& nome, FormatoBanca& f)
{
    if (nome.compare(nome_formato(FormatoBanca::Questionario), Qt::CaseInsensitive) == 0) {
        f = FormatoBanca::Questionario;
        return true;
    }
    for (const FormatoBanca c : formati_banca) {
        if (nome.compare(nome_formato(c), Qt::CaseInsensitive) == 0) {
            f = c;
            return true;
        }
    }
    return false;
}

// A telling extension settles it without looking at the content. Otherwise the content is tried
// from the most recognisable form to the least, and what matches nothing is taken for a
// questionnaire.
FormatoBanca riconosci_formato(const QByteArray& contenuto, const QString& estensione)
{
    const QString ext = estensione.toLower();
    if (ext == QStringLiteral("csv")) return FormatoBanca::Csv;
    if (ext == QStringLiteral("gift")) return FormatoBanca::Gift;
    if (ext == QStringLiteral("aiken")) return FormatoBanca::Aiken;
    if (ext == QStringLiteral("xml")) return FormatoBanca::Xml;
    if (inizia_con_quiz(contenuto)) return FormatoBanca::Xml;

    // The first 1048576 bytes are enough to recognise a format, and keep a huge file from being
    // decoded in full.
    const QString testo = da_utf8_o_cp1252(contenuto.left(1 << 20));
    // A spreadsheet's first row names its columns.
    const QString prima = testo.section(QLatin1Char('\n'), 0, 0).trimmed().toLower();
    // Works on the lowered first row: "domanda;A;B;corretta" matches, with the first name quoted
    // or not and a comma as separator too.
    static const QRegularExpression intestazione_csv(
        QStringLiteral("^\"?domanda\"?\\s*[;,].*corretta"));
    if (intestazione_csv.match(prima).hasMatch()) return FormatoBanca::Csv;
    static const QRegularExpression risposta_aiken(
        QStringLiteral("^[ \\t]*ANSWER[ \\t]*:[ \\t]*[A-Za-z][ \\t\\r]*$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // An opening brace followed by an answer sign or a true/false value, as in "{ =4 ~3 }" or
    // "{T}". A brace after a backslash is plain text and does not count.
    static const QRegularExpression risposte_gift(
        QStringLiteral("(^|[^\\\\])\\{\\s*([=~]|(T|F|TRUE|FALSE)\\s*[#}])"),
        QRegularExpression::CaseInsensitiveOption);
    const bool gift = risposte_gift.match(testo).hasMatch();
    const bool aiken = risposta_aiken.match(testo).hasMatch();
    if (gift && !aiken) return FormatoBanca::Gift;
    if (aiken && !gift) return FormatoBanca::Aiken;
    // Both signs can occur in one text, an Aiken question about braces for example. The extension
    // then decides: "txt" goes to Aiken, anything else to GIFT.
    if (gift && aiken)
        return ext == QStringLiteral("txt") ? FormatoBanca::Aiken : FormatoBanca::Gift;
    return FormatoBanca::Questionario;
}

// Removes the markers from `testo` itself and returns what they said. A faulty marker is removed
// too and leaves a message in `errori`; callers must look there before using the values.
MarcatoriTesto estrai_marcatori(QString& testo)
{
    MarcatoriTesto m;
    // A value holds no brackets and no line break, so the innermost marker is found first. In
    // "[tempo:[link:x]5]" the first pass takes "[link:x]" and the second finds "[tempo:5]". Each
    // pass with a match shortens the text, so the loop ends.
    static const QRegularExpression marcatore(
        QStringLiteral("\\[[ \\t]*(tempo|immagine|documento|link|imma|altr|I|A|L)[ \\t]*:"
                       "[ \\t]*([^\\[\\]\\n]*?)[ \\t]*\\]"),
        QRegularExpression::CaseInsensitiveOption);
    // Taking a marker out may join the text around it into another one: repeat until none is
    // left, so that reading the text again finds nothing more.
    for (bool trovato = true; trovato;) {
        trovato = false;
        QString resto;
        qsizetype da = 0;
        auto it = marcatore.globalMatch(testo);
        while (it.hasNext()) {
            const auto r = it.next();
            trovato = true;
            // Copies what lies between the previous marker and this one; the piece after the last
            // marker is added once the matches are over.
            resto += testo.mid(da, r.capturedStart() - da);
            da = r.capturedEnd();
            const QString tipo = r.captured(1).toLower();
            // Any white space around the value, a no-break space too, as the CSV reader trims
            // its cells: a name is the same whichever format carried it. Blanks inside are made
            // single too, as a marker taken out of the middle of this one leaves two.
            const QString valore = r.captured(2).simplified();
            if (tipo == QStringLiteral("tempo")) {
                bool ok = false;
                const int minuti = valore.toInt(&ok);
                // Order matters: an invalid time is reported as such even after a good one, and a
                // second valid time is refused without replacing the first.
                if (!ok || minuti < 1 || minuti > 546)
                    m.errori.append(
                        QStringLiteral("tempo \"%1\" non valido: scrivi i minuti, da 1 a "
                                       "546, come [tempo:30]")
                            .arg(valore));
                else if (m.minuti != 0)
                    m.errori.append(
                        QStringLiteral("due marcatori [tempo:...] nella stessa domanda"));
                else
                    m.minuti = minuti;
                continue;
            }
            // The first letter is enough: "immagine", "imma" and "i" give I, "link" and "l" give
            // L, and the remaining words, "documento", "altr" and "a", give A.
            const char lettera = tipo.startsWith(QLatin1Char('i'))   ? 'I'
                                 : tipo.startsWith(QLatin1Char('l')) ? 'L'
                                                                     : 'A';
            // The first media wins. One with an empty name does not set the type, so a good marker
            // after it is still taken.
            if (m.tipo_media != 0) {
                m.errori.append(
                    QStringLiteral("due media nella stessa domanda (\"%1\" e \"%2\"): ogni "
                                   "domanda può mostrarne uno solo")
                        .arg(m.media, valore));
            } else if (valore.isEmpty()) {
                m.errori.append(QStringLiteral("manca il nome del media: scrivi per esempio "
                                               "[immagine:foto.png]"));
            } else {
                m.tipo_media = lettera;
                m.media = valore;
            }
        }
        resto += testo.mid(da);
        testo = resto;
    }
    return m;
}

MarcatoriTesto marcatori_del_testo(QString& testo)
{
    // "[<tab>tempo:5]" is then a marker on the first reading too, not only on the next.
    testo = normalizza_testo(testo);
    MarcatoriTesto m = estrai_marcatori(testo);
    const QString due_punti(QLatin1Char(':'));
    testo.replace(due_punti_testo, due_punti);
    m.media.replace(due_punti_testo, due_punti);
    m.errori.replaceInStrings(QString(due_punti_testo), due_punti);
    // Once more, because cutting a marker out leaves the blanks that were on both sides of it.
    testo = normalizza_testo(testo);
    return m;
}

// A result with errors still carries the questions that were read, so ask ha_errori before using
// it.
Banca leggi_banca(const QByteArray& contenuto, FormatoBanca formato, bool salta_non_supportate)
{
    Banca b;
    if (formato == FormatoBanca::Xml) {
        // XML says its own encoding; the reader goes by it.
        if (contenuto.size() > massima_dimensione_xml) {
            b.problemi.append({Problema::Gravita::Errore, 0,
                               QStringLiteral("il file è troppo grande: al massimo %1 MB")
                                   .arg(massima_dimensione_xml >> 20)});
            return b;
        }
        b = leggi_xml(contenuto, salta_non_supportate);
    } else if (contenuto.startsWith("\xFF\xFE") || contenuto.startsWith("\xFE\xFF")) {
        // These two bytes open a UTF-16 text, which the decoding below does not expect. XML is
        // left out of this check.
        b.problemi.append({Problema::Gravita::Errore, 0, salva_in_utf8});
        return b;
    }
    QString esempio;
    const QString testo = formato == FormatoBanca::Xml ? QString() : da_utf8_o_cp1252(contenuto);
    switch (formato) {
    case FormatoBanca::Xml:
        esempio = QStringLiteral("un file Moodle XML ha domande <question type=\"multichoice\"> "
                                 "o <question type=\"truefalse\"> dentro <quiz>");
        break;
    case FormatoBanca::Gift:
        b = leggi_gift(testo, salta_non_supportate);
        esempio = QStringLiteral("in GIFT una domanda si scrive come  Quanto fa 2+2? { =4 ~3 ~5 }");
        break;
    case FormatoBanca::Aiken:
        b = leggi_aiken(testo, salta_non_supportate);
        esempio = QStringLiteral("in Aiken una domanda è una riga di testo, le opzioni \"A. ...\", "
                                 "\"B. ...\" e la riga \"ANSWER: A\"");
        break;
    case FormatoBanca::Csv:
        b = leggi_csv(testo, salta_non_supportate);
        esempio = QStringLiteral("il foglio ha una riga d'intestazione con le colonne domanda, A, "
                                 "B, C, D, E, corretta e poi una riga per domanda");
        break;
    case FormatoBanca::Questionario:
        b.problemi.append({Problema::Gravita::Errore, 0,
                           QStringLiteral("il file è già un questionario di Quadrivo")});
        return b;
    }
    // No questions and no error would look like success. The message tells a file whose questions
    // were skipped, known by its warnings, from one where nothing was recognised; for the latter
    // an example of the format is shown.
    if (b.domande.isEmpty() && !b.ha_errori()) {
        bool saltate = false;
        for (const Problema& p : std::as_const(b.problemi))
            saltate = saltate || p.gravita == Problema::Gravita::Avviso;
        b.problemi.append({Problema::Gravita::Errore, 0,
                           saltate ? QStringLiteral("nessuna domanda utilizzabile: tutte quelle "
                                                    "del file sono state saltate")
                                   : QStringLiteral("nessuna domanda trovata: %1").arg(esempio)});
    }
    // The index equal to the limit is the first question too many, so the message points at the
    // place where the file should stop.
    if (b.domande.size() > massimo_domande)
        b.problemi.append({Problema::Gravita::Errore, b.domande[massimo_domande].riga,
                           QStringLiteral("%1 domande: al massimo %2")
                               .arg(b.domande.size())
                               .arg(massimo_domande)});
    // The test has one time limit; it is taken from the first question that gives one.
    for (const DomandaBanca& d : std::as_const(b.domande)) {
        // Questions with times 0, 30 and 45 give the test 30 minutes and a warning on the third
        // one.
        if (d.minuti == 0) continue;
        if (b.minuti == 0)
            b.minuti = d.minuti;
        else if (d.minuti != b.minuti)
            b.problemi.append({Problema::Gravita::Avviso, d.riga,
                               QStringLiteral("il tempo vale per tutto il test: qui %1, ma "
                                              "vale il primo, %2")
                                   .arg(quanti_minuti(d.minuti), quanti_minuti(b.minuti))});
    }
    // What the questions read cannot become (too long, characters the client cannot show...)
    // is found now, with the reading's own mistakes: one run tells the teacher everything.
    b.problemi += scrivi_questionario(b, Intestazione()).problemi;
    std::stable_sort(b.problemi.begin(), b.problemi.end(),
                     [](const Problema& x, const Problema& y) { return x.riga < y.riga; });
    return b;
}

// Checks each question fully before writing it. If there are problems the result has neither text
// nor origins, so a partial questionnaire cannot be mistaken for a good one.
QuestionarioScritto scrivi_questionario(const Banca& banca, const Intestazione& intestazione)
{
    QuestionarioScritto s;
    QStringList righe;
    // The only way lines are added: `origine` has one entry for each line, with the line of the
    // source it came from, or 0 for the heading.
    auto aggiungi = [&](const QString& riga, int origine) {
        righe.append(riga);
        s.origine.append(origine);
    };
    auto errore = [&](int riga, const QString& testo) {
        s.problemi.append({Problema::Gravita::Errore, riga, testo});
    };
    aggiungi(intestazione.pwd_partenza, 0);
    aggiungi(intestazione.pwd_consegna, 0);
    aggiungi(intestazione.pwd_correzione, 0);
    aggiungi(QStringLiteral("100"), 0);
    aggiungi(intestazione.titolo, 0);
    aggiungi(QStringLiteral("0"), 0);
    // A time chosen for this writing prevails over the one found in the bank.
    const int minuti = intestazione.minuti > 0 ? intestazione.minuti : banca.minuti;

    for (int n = 0; n < banca.domande.size(); ++n) {
        const DomandaBanca& d = banca.domande[n];
        QString chi = QStringLiteral("domanda %1").arg(n + 1);
        if (!d.nome.isEmpty()) chi += QStringLiteral(" (\"%1\")").arg(d.nome.left(60));
        // Cleared by any failed check, without leaving the loop, so that one question can report
        // all its faults together.
        bool buona = true;

        // Everything the client will show is joined, so one conversion finds the characters that
        // Windows-1252 lacks.
        QString testo_tutto = d.testo + QLatin1Char(' ') + d.media;
        for (const QString& r : d.risposte)
            testo_tutto += QLatin1Char(' ') + r;
        bool perso = false;
        a_cp1252(testo_tutto, &perso);
        if (perso) {
            errore(d.riga, QStringLiteral("%1: caratteri che il client non può mostrare: %2")
                               .arg(chi, non_rappresentabili(testo_tutto)));
            buona = false;
        }

        QString parola;
        const QStringList linee = disponi(d.testo, parola);
        // Looked at first: a word that is too long also leaves `linee` empty, and would otherwise
        // be reported as a missing text.
        if (!parola.isEmpty()) {
            errore(d.riga, QStringLiteral("%1: la parola \"%2\" ha %3 caratteri e non entra in una "
                                          "riga di %4")
                               .arg(chi, parola.left(20) + QStringLiteral("..."))
                               .arg(caratteri(parola))
                               .arg(larghezza_riga));
            buona = false;
        } else if (linee.isEmpty()) {
            errore(d.riga, QStringLiteral("%1: manca il testo della domanda").arg(chi));
            buona = false;
        } else if (linee.size() > 5) {
            errore(d.riga,
                   QStringLiteral("%1: il testo ha %2 caratteri e non entra nelle 5 righe da %3 "
                                  "caratteri (ne servirebbero %4): accorcialo")
                       .arg(chi)
                       .arg(caratteri(d.testo))
                       .arg(larghezza_riga)
                       .arg(linee.size()));
            buona = false;
        }
        QStringList risposte;
        for (const QString& r : d.risposte)
            risposte.append(r.simplified());
        if (risposte.isEmpty() || risposte.size() > 5) {
            errore(d.riga,
                   QStringLiteral("%1: %2 risposte: da 1 a 5").arg(chi).arg(risposte.size()));
            buona = false;
        }
        for (int k = 0; k < risposte.size(); ++k) {
            if (risposte[k].isEmpty()) {
                errore(d.riga, QStringLiteral("%1: la risposta %2 è vuota").arg(chi).arg(k + 1));
                buona = false;
            } else if (caratteri(risposte[k]) > larghezza_riga) {
                errore(d.riga, QStringLiteral("%1: la risposta %2 ha %3 caratteri: al massimo %4")
                                   .arg(chi)
                                   .arg(k + 1)
                                   .arg(caratteri(risposte[k]))
                                   .arg(larghezza_riga));
                buona = false;
            }
        }
        // Compared with the answers actually present: 4 is refused when there are three, and 0
        // means that none was marked.
        if (d.corretta < 1 || d.corretta > risposte.size()) {
            errore(d.riga, QStringLiteral("%1: manca la risposta corretta").arg(chi));
            buona = false;
        }
        // The name goes inside square brackets in the heading, where a "]" would end it too early.
        if (d.tipo_media != 0 &&
            (d.media.contains(QLatin1Char(']')) || caratteri(d.media) > larghezza_riga)) {
            errore(d.riga, QStringLiteral("%1: il nome del media \"%2\" è troppo lungo o contiene "
                                          "\"]\"")
                               .arg(chi, d.media));
            buona = false;
        }
        if (!buona) continue;

        // The time stands on the first heading alone, as it holds for the whole test: "Domanda 1
        // (tempo=30) [I:foto.png]".
        QString testa = QStringLiteral("Domanda %1").arg(n + 1);
        if (n == 0 && minuti > 0) testa += QStringLiteral(" (tempo=%1)").arg(minuti);
        if (d.tipo_media != 0)
            testa += QStringLiteral(" [%1:%2]").arg(QLatin1Char(d.tipo_media)).arg(d.media);
        aggiungi(testa, d.riga);
        // value() gives an empty string past the end, so five lines are written even for a shorter
        // text. With heading, separator, five answers and the key, a question takes 13 lines, and
        // the reader finds its parts by counting.
        for (int k = 0; k < 5; ++k)
            aggiungi(linee.value(k), d.riga);
        aggiungi(QStringLiteral("-- risposte"), d.riga);
        for (int k = 0; k < 5; ++k)
            aggiungi(risposte.value(k), d.riga);
        aggiungi(QString::number(d.corretta), d.riga);
    }
    if (!s.problemi.isEmpty()) {
        s.origine.clear();
        return s;
    }
    s.testo = utf8_con_lf(righe);
    return s;
}

// Both outputs are meant for use only when it returns true. The problems are copied before that
// decision, so warnings reach the caller on success too.
bool banca_da_questionario(const QByteArray& contenuto, Banca& banca, Intestazione& intestazione)
{
    banca = Banca();
    const Questionario q = prepara_questionario(contenuto, Testo());
    banca.problemi = q.problemi;
    if (q.ha_errori()) return false;
    QList<Testo> righe = q.testo.split('\n');
    // The text ends with a line feed, so splitting leaves one empty piece that is not a line.
    righe.removeLast();
    intestazione.pwd_partenza = da_cp1252(righe[0]);
    intestazione.pwd_consegna = da_cp1252(righe[1]);
    intestazione.pwd_correzione = da_cp1252(righe[2]);
    intestazione.titolo = da_cp1252(righe[4]);
    intestazione.minuti = q.minuti;
    banca.minuti = q.minuti;
    for (int k = 0; k < q.domande.size(); ++k) {
        const int base = righe_testata + k * righe_domanda;
        DomandaBanca d;
        d.riga = base + 1;
        if (k == 0) d.minuti = q.minuti;
        const MarcatoreMedia m = marcatore_media(righe[base]);
        // A marker of type "erro" is treated as no media at all.
        if (m.presente && m.tipo != "erro") {
            d.tipo_media = m.tipo == "link" ? 'L' : m.tipo == "imma" ? 'I' : 'A';
            d.media = da_cp1252(togli_blank_finali(m.nome));
        }
        QStringList linee;
        for (int j = 1; j <= 5; ++j)
            linee.append(da_cp1252(righe[base + j]));
        // Undoes the layout in lines, so that the exported text has the teacher's paragraphs and
        // not the breaks forced by the width.
        d.testo = unisci_righe(linee);
        // The answers begin seven lines after the heading: five of text and the separator come
        // between. Only those in use are read, not the empty lines that fill up to five.
        for (int j = 0; j < q.domande[k].risposte; ++j)
            d.risposte.append(da_cp1252(righe[base + 7 + j]).simplified());
        d.corretta = q.domande[k].corretta;
        banca.domande.append(d);
    }
    return true;
}

namespace {

// Characters with a meaning in GIFT get a backslash and a line break becomes the two characters
// \n: "2+2=4" is written "2+2\=4".
QString escape_gift(const QString& s)
{
    QString r;
    for (const QChar c : s) {
        if (c == QLatin1Char('\n'))
            r += QStringLiteral("\\n");
        else {
            if (QStringLiteral("~=#{}:\\").contains(c)) r += QLatin1Char('\\');
            r += c;
        }
    }
    return r;
}

QString cella_csv(const QString& s)
{
    if (s.isEmpty()) return s;
    // A comma needs no quotes with ";" as separator, but gets them so the cell stays whole for a
    // program that splits on commas. Blanks at the ends are quoted to survive a reader that trims.
    const bool virgolette = s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')) ||
                            s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char(',')) ||
                            s.front().isSpace() || s.back().isSpace();
    if (!virgolette) return s;
    QString r = s;
    // Quotes inside are doubled: dice "no" becomes "dice ""no""" with the outer pair added.
    r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    r.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

} // namespace

// Writes the bank as it is, without checking it; text, names and answers are escaped one at a
// time, before the signs that must keep their meaning are added.
QByteArray scrivi_gift(const Banca& banca)
{
    QStringList righe{
        QStringLiteral(
            "// Domande a scelta multipla in formato GIFT, esportate da quadrivo-server."),
        QStringLiteral("// Le password non sono esportate: si danno di nuovo a convert."),
        QString()};
    for (int n = 0; n < banca.domande.size(); ++n) {
        const DomandaBanca& d = banca.domande[n];
        righe.append(QStringLiteral("// domanda %1").arg(n + 1));
        QString testo = escape_gift(d.testo);
        // A text that would read as a comment or a format prefix is marked as plain text.
        static const QRegularExpression delicato(
            QStringLiteral("^(//|\\[(plain|markdown|html|moodle)\\])"),
            QRegularExpression::CaseInsensitiveOption);
        if (delicato.match(testo).hasMatch()) testo.prepend(QStringLiteral("[plain]"));
        // Added after the escaping, so the colon stays bare and the marker works. A similar text
        // typed in the question has its colon escaped instead.
        if (n == 0 && banca.minuti > 0) testo += QStringLiteral(" [tempo:%1]").arg(banca.minuti);
        if (d.tipo_media != 0)
            testo += QStringLiteral(" [%1:%2]").arg(nome_tipo(d.tipo_media), escape_gift(d.media));
        righe.append(testo + QStringLiteral(" {"));
        for (int k = 0; k < d.risposte.size(); ++k) {
            const bool giusta = k + 1 == d.corretta;
            // An arrow would make a matching question of it: written as HTML it stays text.
            const bool freccia = d.risposte[k].contains(QStringLiteral("->"));
            const QString r =
                escape_gift(freccia ? testo_in_html(d.risposte[k], false) : d.risposte[k]);
            const QString formato = freccia ? QStringLiteral("[html]") : QStringLiteral("[plain]");
            // An answer that would read as a weight or a format marker gets both explicitly.
            static const QRegularExpression delicata(
                QStringLiteral("^\\s*(%-?[0-9]*\\.?[0-9]*%|\\[(plain|markdown|html|moodle)\\])"),
                QRegularExpression::CaseInsensitiveOption);
            QString prefisso = freccia ? formato : QString();
            // The answer "%50% di sconto" would be read as a weight of 50. Written as
            // "~%0%[plain]%50% di sconto", the weight is already given and the rest stays text;
            // the right answer gets %100% in the same way.
            if (delicata.match(r).hasMatch())
                prefisso = (giusta ? QStringLiteral("%100%") : QStringLiteral("%0%")) + formato;
            righe.append((giusta ? QStringLiteral("  =") : QStringLiteral("  ~")) + prefisso + r);
        }
        righe.append(QStringLiteral("}"));
        righe.append(QString());
    }
    return utf8_con_lf(righe);
}

// Each row has the ten cells of the heading, filled with empty ones where a question has less.
// `corretta` must be at least 1, since it is turned into a letter.
QByteArray scrivi_csv(const Banca& banca)
{
    QStringList righe{QStringLiteral("domanda;A;B;C;D;E;corretta;minuti;media;tipo_media")};
    for (int n = 0; n < banca.domande.size(); ++n) {
        const DomandaBanca& d = banca.domande[n];
        QStringList celle{cella_csv(d.testo)};
        // Missing answers become empty cells, so the key and the columns after it stay in place.
        for (int k = 0; k < 5; ++k)
            celle.append(cella_csv(d.risposte.value(k)));
        // Answer 1 is A, so 2 gives 'A' + 1, that is B.
        celle.append(QString(QLatin1Char(char('A' + d.corretta - 1))));
        // The time belongs to the test, so only the first row carries it, which avoids the
        // repeated value in every question.
        celle.append(n == 0 && banca.minuti > 0 ? QString::number(banca.minuti) : QString());
        celle.append(cella_csv(d.media));
        celle.append(nome_tipo(d.tipo_media));
        righe.append(celle.join(QLatin1Char(';')));
    }
    // A byte-order mark and CR LF: what spreadsheets expect of a UTF-8 CSV.
    QByteArray b("\xEF\xBB\xBF");
    for (const QString& r : righe)
        b += r.toUtf8() + "\r\n";
    return b;
}
