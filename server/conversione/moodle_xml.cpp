// Moodle XML: a <quiz> of <question>s. Multiple choice with one right answer and true/false are
// read, with the picture embedded in the question text (or in Moodle 1.9's <image>), else a
// document its text links to; the way back writes the same form.
#include "server/conversione/banca.h"
#include "server/conversione/lettura.h"

#include "core/cp1252.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Limits that keep a hostile file in bounded memory: Moodle's own files nest a handful of
// levels, and one question holds its text, its answers and its pictures.
constexpr int massima_profondita = 32;
// 24 << 20 is 25,165,824 characters. leggi() grants this budget afresh to each child of <quiz>,
// and leggi_nodo shifts it back by 20 to print "24" in its message.
constexpr qsizetype massimo_domanda = qsizetype(24) << 20; // characters
const QString plugin = QStringLiteral("@@PLUGINFILE@@/");

// Appended by non_supportata only when skipping is off, since it tells the user about the option
// that would turn it on.
const QString supportato =
    QStringLiteral("Quadrivo legge solo domande a scelta multipla con una risposta giusta "
                   "(multichoice con <single>true</single>) e vero/falso (truefalse); con "
                   "--skip-unsupported le altre vengono saltate");

// One element with what it holds, read whole: a question is small once its limits hold.
struct Nodo
{
    QString nome;
    QXmlStreamAttributes attributi;
    // Character data directly inside this element, joined piece by piece; a child's text stays in
    // the child, so <name><text>A</text></name> leaves "A" in the <text> node alone.
    QString testo;
    QList<Nodo> figli;
    // Where the reader stood after the start tag, kept because messages are written long after the
    // reader has moved on.
    int riga = 0;

    // Searches direct children only and returns the first match, or nullptr. The pointer leads
    // into `figli`, so it holds only while the tree is alive and unchanged.
    const Nodo* figlio(QStringView n) const
    {
        for (const Nodo& f : figli)
            if (f.nome == n) return &f;
        return nullptr;
    }
    // Matches stay in file order, which the callers need: answers are numbered by position and
    // cerca_file lets the last file win. The pointers have the same lifetime as those of figlio().
    QList<const Nodo*> tutti(QStringView n) const
    {
        QList<const Nodo*> r;
        for (const Nodo& f : figli)
            if (f.nome == n) r.append(&f);
        return r;
    }
    // An absent attribute and an empty one both give an empty string, so callers can't tell them
    // apart and treat both as the default.
    QString attributo(const char* n) const { return attributi.value(QLatin1String(n)).toString(); }
    // Moodle keeps each text in a <text> child.
    QString testo_interno() const
    {
        const Nodo* t = figlio(u"text");
        return t ? t->testo : QString();
    }
};

// The element the reader stands on, to its end; false with `errore` when a limit is passed or the
// XML is broken (then the reader has the error).
bool leggi_nodo(QXmlStreamReader& x, Nodo& n, int profondita, qsizetype& resto, QString& errore)
{
    // Copied before the loop, because the reader's name and attributes describe the current token
    // only and the next readNext() replaces them.
    n.nome = x.name().toString();
    n.attributi = x.attributes();
    n.riga = int(x.lineNumber());
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::Characters:
            // `resto` is shared by reference through the whole recursion, so the limit covers the
            // question with all its descendants, embedded files and the blanks between tags
            // included.
            resto -= x.text().size();
            if (resto < 0) {
                errore = QStringLiteral("una domanda di più di %1 milioni di caratteri, immagini "
                                        "comprese: troppo grande")
                             .arg(massimo_domanda >> 20);
                return false;
            }
            n.testo += x.text();
            break;
        case QXmlStreamReader::StartElement:
            // leggi() starts the children of <quiz> at level 2, so a <question> is at 2, its
            // <questiontext> at 3 and the <text> inside at 4; an element at level 32 may hold text
            // but no further element.
            if (profondita >= massima_profondita) {
                errore = QStringLiteral("elementi annidati per più di %1 livelli: non è un file "
                                        "di Moodle")
                             .arg(massima_profondita);
                return false;
            }
            // The child is added first and filled in place, which avoids copying its subtree. The
            // reference from last() stays good because the recursion appends only to the child's
            // own list.
            n.figli.append(Nodo());
            if (!leggi_nodo(x, n.figli.last(), profondita + 1, resto, errore)) return false;
            break;
        case QXmlStreamReader::EndElement:
            // Each child consumes its own end tag in the recursion, so the end tag seen here is
            // this element's.
            return true;
        case QXmlStreamReader::EntityReference:
            // Numeric references and XML's five predefined entities are resolved by the reader and
            // arrive as characters; what gets here is a name it could not resolve.
            errore = QStringLiteral("riferimento a un'entità (&%1;) che un file di Moodle non usa")
                         .arg(x.name());
            return false;
        default:
            // Comments and processing instructions are passed over. An invalid token lands here
            // too, and then atEnd() ends the loop.
            break;
        }
    }
    // Reached when the reader stops before the end tag. `errore` stays empty, which is how leggi()
    // tells broken XML from a passed limit.
    return false;
}

// Accepts a plain file name and nothing that could lead to another folder or drive. "." and ".."
// are refused only as whole names, so "a..b.png" passes. The reader applies it to names from the
// file, scrivi_xml to the names it embeds.
bool nome_sicuro(const QString& nome)
{
    if (nome.isEmpty() || nome == QStringLiteral(".") || nome == QStringLiteral("..")) return false;
    for (const QChar c : nome)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// A missing format counts as HTML. The value is compared exactly, case included, and any other
// format is taken as text as written.
bool formato_html(const QString& formato)
{
    return formato.isEmpty() || formato == QStringLiteral("html") ||
           formato == QStringLiteral("moodle_auto_format");
}

// The file of the text's reference `percorso`; the last one when Moodle wrote it twice.
const Nodo* cerca_file(const QList<const Nodo*>& file, const QString& percorso)
{
    // No early return on a match: overwriting `trovato` is what makes the last of two equal files
    // win.
    const Nodo* trovato = nullptr;
    for (const Nodo* f : file) {
        QString cartella = f->attributo("path");
        if (cartella.isEmpty()) cartella = QStringLiteral("/");
        // Moodle's path has a slash at both ends, so path "/img/" and name "a.png" make
        // "/img/a.png", the same as "/" plus the reference "img/a.png".
        if (cartella + f->attributo("name") == QLatin1Char('/') + percorso) trovato = f;
    }
    return trovato;
}

// The form with the article, for use inside a sentence; nome_media gives the bare word. Any kind
// other than 'I' and 'L' reads as a document, so call it only when there is a medium.
QString nome_media_con_articolo(char tipo)
{
    return tipo == 'I'   ? QStringLiteral("l'immagine")
           : tipo == 'L' ? QStringLiteral("il link")
                         : QStringLiteral("il documento");
}

// A name for a picture that came without one, from its first bytes.
QString estensione_immagine(const QByteArray& dati)
{
    if (dati.startsWith("\x89PNG")) return QStringLiteral(".png");
    if (dati.startsWith("\xFF\xD8")) return QStringLiteral(".jpg");
    if (dati.startsWith("GIF8")) return QStringLiteral(".gif");
    if (dati.startsWith("BM")) return QStringLiteral(".bmp");
    // Unknown or absent bytes give no extension, and the made-up name is then just "immagine".
    return {};
}

// A file a question leaves behind, and why; `avviso` when a warning already tells it.
struct Lasciato
{
    QString file;
    QString motivo;
    QString avviso;
};

// The picture of Moodle 1.9's <image> and <image_base64>.
struct ImmagineVecchia
{
    // Set last by immagine_vecchia, once the name has passed its checks; it stays false when there
    // is no old picture or when it is a network address.
    bool c_e = false;
    QString percorso; // as <image> gives it, or the name made for it
    QString nome;     // a plain file name
    QByteArray dati;  // empty when only named
};

// Reads one file into the Banca it is given. leggi() walks the children of <quiz> and hands each
// question to domanda(), which adds the question and its file only after every check has passed,
// so a refused question leaves nothing but its messages. The names taken and the penalty count
// carry over from one question to the next, so use one instance per file.
class LettoreXml
{
  public:
    // The bank is held by reference and must outlive the reader. `salta` decides in non_supportata
    // whether an unsupported question is skipped or is an error.
    LettoreXml(Banca& b, bool salta) : b_(b), salta_(salta) {}

    void leggi(const QByteArray& contenuto)
    {
        QXmlStreamReader x(contenuto);
        bool dentro = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            // Refusing the DOCTYPE outright also means that no entity declared by the file is ever
            // expanded.
            if (t == QXmlStreamReader::DTD) {
                errore(int(x.lineNumber()), QStringLiteral("il file dichiara un <!DOCTYPE>: un "
                                                           "file Moodle XML non ne ha"));
                return;
            }
            // leggi_nodo consumes the end tag of every child, so an end tag seen at this level can
            // only be that of <quiz>.
            if (t == QXmlStreamReader::EndElement) {
                dentro = false;
            } else if (t == QXmlStreamReader::StartElement && !dentro) {
                if (x.name() != u"quiz") {
                    errore(int(x.lineNumber()),
                           QStringLiteral("non è un file Moodle XML: comincia con <%1> invece di "
                                          "<quiz>")
                               .arg(x.name()));
                    return;
                }
                dentro = true;
            } else if (t == QXmlStreamReader::StartElement) {
                Nodo n;
                QString e;
                // A new budget for each child: the limit is on one question, not on the whole
                // file.
                qsizetype resto = massimo_domanda;
                if (!leggi_nodo(x, n, 2, resto, e)) {
                    // Leaves the loop, not the method, so that hasError() below reports the
                    // reader's message with its line and column.
                    if (e.isEmpty()) break; // the reader's own error, below
                    // After a passed limit the reader stands in the middle of an element, so the
                    // rest of the file is not read.
                    errore(int(x.lineNumber()), e);
                    return;
                }
                // Other children are still read whole, under the same limits, and then dropped.
                if (n.nome == u"question") domanda(n);
            }
        }
        // Questions completed before the XML broke are already in the bank, next to this error.
        if (x.hasError()) {
            errore(int(x.lineNumber()), QStringLiteral("XML non valido (colonna %1): %2")
                                            .arg(x.columnNumber())
                                            .arg(x.errorString()));
            return;
        }
        // Comes only after the file was read to its end; the count covers kept questions, not
        // refused ones.
        avvisa_feedback_e_penalita(b_.problemi, 0, con_penalita_);
    }

  private:
    // Only records the error. The caller has to return by itself to abandon the question or the
    // file.
    void errore(int riga, const QString& testo)
    {
        b_.problemi.append({Problema::Gravita::Errore, riga, testo});
    }
    // Whichever way it goes the question is lost, so callers return right after. domanda() must
    // have set nome_ first, as the skip is recorded under that name.
    void non_supportata(int riga, const QString& chi, const QString& cosa)
    {
        if (salta_)
            b_.salta(riga, nome_, chi, cosa);
        else
            errore(riga, QStringLiteral("%1: %2: %3").arg(chi, cosa, supportato));
    }

    // Each question needs a file of its own, and Moodle names many pictures alike
    // ("image.png"): a name already taken gets a number, as file systems may ignore case.
    QString nome_libero(const QString& nome)
    {
        // With "image.png" taken, the next one becomes "image-2.png" and the one after
        // "image-3.png". A dot in first place is not an extension: ".png" becomes ".png-2". The
        // name is not reserved here; domanda() does that once the question is kept, so refused
        // questions use up no number.
        QString scelto = nome;
        const qsizetype punto = nome.lastIndexOf(QLatin1Char('.'));
        const QString base = punto > 0 ? nome.left(punto) : nome;
        const QString estensione = punto > 0 ? nome.mid(punto) : QString();
        for (int n = 2; usati_.contains(scelto.toLower()); ++n)
            scelto = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(estensione);
        return scelto;
    }

    // Checks the type, then the answers, then the text and its markers, then picks one medium, and
    // only at the end appends to the bank. Every failure returns after its message has been
    // recorded.
    void domanda(const Nodo& q)
    {
        const QString tipo = q.attributo("type");
        // These hold nothing to answer, so they are dropped without a message and don't count as
        // unsupported.
        if (tipo == QStringLiteral("category") || tipo == QStringLiteral("description")) return;
        const Nodo* nome_nodo = q.figlio(u"name");
        const QString nome = nome_nodo ? nome_nodo->testo_interno().simplified() : QString();
        nome_ = nome;
        // Both values go into one arg() call, so a "%2" inside a question's name is not taken for
        // a placeholder.
        const QString chi = QStringLiteral("domanda \"%1\" (%2)").arg(nome.left(60), tipo);
        if (tipo != QStringLiteral("multichoice") && tipo != QStringLiteral("truefalse")) {
            non_supportata(q.riga, chi, QStringLiteral("tipo di domanda non supportato"));
            return;
        }

        DomandaBanca d;
        d.riga = q.riga;
        d.nome = nome;
        bool penalita = false;
        // Answers come before text and media so that a question of an unsupported kind can be
        // skipped without first failing on, say, a missing picture.
        if (!risposte(q, chi, tipo == QStringLiteral("truefalse"), d, penalita)) return;

        const Nodo* testo_nodo = q.figlio(u"questiontext");
        if (!testo_nodo) {
            errore(q.riga, QStringLiteral("%1: manca <questiontext>").arg(chi));
            return;
        }
        const QList<const Nodo*> file = testo_nodo->tutti(u"file");
        for (const Nodo* f : file) {
            // All files are checked, even those the text never names, and in the simplified form
            // later used as the medium's name. One bad name refuses the whole question.
            if (!nome_sicuro(f->attributo("name").simplified())) {
                errore(f->riga, QStringLiteral("%1: il file incorporato \"%2\" ha un nome con una "
                                               "cartella o un'unità (/, \\, :, ..): non viene "
                                               "scritto")
                                    .arg(chi, f->attributo("name").left(80)));
                return;
            }
        }

        const bool html = formato_html(testo_nodo->attributo("format"));
        QString testo = testo_nodo->testo_interno();
        // Must come before the replacement below: a U+FFFF already in the text would otherwise
        // pass for a protected colon.
        testo.replace(due_punti_testo, QChar::ReplacementCharacter);
        QStringList immagini;
        QStringList documenti;
        if (html) {
            // Collected from the raw HTML, since testo_da_html removes the tags that name the
            // files.
            for (const RiferimentoMoodle& r : riferimenti_moodle(testo))
                (r.immagine ? immagini : documenti).append(r.percorso);
            // A colon written as a character reference is the text's own, never a marker's.
            static const QRegularExpression due_punti(QStringLiteral("&#(0*58|[xX]0*3[aA]);"));
            // "&#58;", "&#058;" and "&#x3A;" all become the placeholder. Done before
            // testo_da_html, which would resolve them to plain colons and let "[tempo&#58;20]"
            // read as a marker.
            testo.replace(due_punti, QString(due_punti_testo));
            testo = testo_da_html(testo);
        }
        MarcatoriTesto m = marcatori_del_testo(testo);
        // Every marker error is reported before giving up, so the user can correct them in one go.
        for (const QString& e : std::as_const(m.errori))
            errore(q.riga, QStringLiteral("%1: %2").arg(chi, e));
        if (!m.errori.isEmpty()) return;
        d.testo = testo;
        d.minuti = m.minuti;
        d.tipo_media = m.tipo_media;
        d.media = m.media;

        // What the question leaves behind, told once it is kept.
        QList<Lasciato> lasciati;
        ImmagineVecchia vecchia;
        if (!immagine_vecchia(q, chi, vecchia, lasciati)) return;
        // Moodle puts the old picture after the text's own.
        QStringList tutte = immagini;
        if (vecchia.c_e) tutte.append(vecchia.percorso);

        // Starts as the name a marker gave, if any; a picture or a linked document replaces it
        // below.
        QString percorso = d.media; // of the file that goes with the medium, in Moodle's area
        if (!tutte.isEmpty()) {
            // At this point a medium can only come from a marker. Marker and picture together are
            // an error, as neither has precedence.
            if (d.tipo_media != 0) {
                errore(q.riga, QStringLiteral("%1: due media nella stessa domanda (l'immagine "
                                              "\"%2\" e \"%3\"): ogni domanda può mostrarne uno "
                                              "solo")
                                   .arg(chi, tutte.first(), d.media));
                return;
            }
            if (tutte.size() > 1) {
                const QString avviso = QStringLiteral("%1: %2 immagini, ma il client ne mostra una "
                                                      "sola: resta la prima, \"%3\"")
                                           .arg(chi, QString::number(tutte.size()), tutte.first());
                b_.problemi.append({Problema::Gravita::Avviso, q.riga, avviso});
                for (qsizetype i = 1; i < tutte.size(); ++i)
                    lasciati.append({tutte[i],
                                     QStringLiteral("il client mostra una sola immagine per "
                                                    "domanda"),
                                     avviso});
            }
            d.tipo_media = 'I';
            percorso = immagini.isEmpty() ? QString() : immagini.first();
            // Only the last part of the path is the name: "img/a.png" gives "a.png".
            d.media = immagini.isEmpty() ? vecchia.nome : percorso.section(QLatin1Char('/'), -1);
        }
        // A document the text links to is the question's medium when it has no other one.
        for (const QString& doc : std::as_const(documenti)) {
            // A document that the marker already names and the text also links to is the medium
            // itself, not something left behind.
            if (d.tipo_media == 'A' && doc == percorso) continue;
            // Tested first, so that a document missing from the file never becomes the medium. Of
            // those present the first is taken if the place is free; the later ones are then left
            // behind.
            if (!cerca_file(file, doc))
                lasciati.append({doc, QStringLiteral("il testo lo collega, ma non è nel file: "
                                                     "esporta di nuovo da Moodle")});
            else if (d.tipo_media != 0)
                lasciati.append(
                    {doc, QStringLiteral("ogni domanda porta un solo media, e questa "
                                         "ha già %1 \"%2\"")
                              .arg(nome_media_con_articolo(d.tipo_media), d.media.left(80))});
            else {
                d.tipo_media = 'A';
                percorso = doc;
                d.media = doc.section(QLatin1Char('/'), -1);
            }
        }

        // Its name stays empty unless there are bytes to keep, and that is what decides below
        // whether a file is added to the bank.
        FileIncorporato incorporato;
        const Nodo* trovato = nullptr;
        if (d.tipo_media == 'I' && immagini.isEmpty() && vecchia.c_e) {
            // An old picture without bytes keeps the name <image> gave it, and no file is added.
            if (!vecchia.dati.isEmpty()) {
                d.media = nome_libero(vecchia.nome);
                incorporato = {d.media, vecchia.dati};
            }
        } else if (d.tipo_media == 'I' || d.tipo_media == 'A') {
            trovato = cerca_file(file, percorso);
            // A picture the HTML shows must be in the file. A medium named only by a marker may be
            // absent: the question then keeps the bare name.
            if (!trovato && !immagini.isEmpty()) {
                errore(q.riga, QStringLiteral("%1: l'immagine \"%2\" non è nel file: esporta di "
                                              "nuovo da Moodle")
                                   .arg(chi, percorso));
                return;
            }
            if (trovato) {
                if (!file_incorporato(*trovato, chi, incorporato)) return;
                // Written under the file's own name, checked above, whatever the text said.
                d.media = nome_libero(trovato->attributo("name").simplified());
                // file_incorporato fills in only the bytes, so the name has to be set here, equal
                // to d.media.
                incorporato.nome = d.media;
            }
        }
        if (testo.isEmpty()) {
            errore(q.riga, QStringLiteral("%1: manca il testo della domanda").arg(chi));
            return;
        }
        // A picture or a document an answer shows in Moodle.
        const QList<const Nodo*> risposte_nodi = q.tutti(u"answer");
        for (qsizetype k = 0; k < risposte_nodi.size(); ++k) {
            // The index still counts answers that are not HTML, so the number in the message is
            // the answer's place in the question.
            if (!formato_html(risposte_nodi[k]->attributo("format"))) continue;
            for (const RiferimentoMoodle& r : riferimenti_moodle(risposte_nodi[k]->testo_interno()))
                lasciati.append({r.percorso, QStringLiteral("è nella risposta %1, e le risposte "
                                                            "sono solo testo")
                                                 .arg(k + 1)});
        }

        // Lower case, as nome_libero compares. Media that are only named are reserved too, so no
        // embedded file can take their name; links are not files.
        if (d.tipo_media == 'I' || d.tipo_media == 'A') usati_.insert(d.media.toLower());
        if (!incorporato.nome.isEmpty()) b_.file.append(incorporato);
        b_.domande.append(d);
        con_penalita_ += penalita ? 1 : 0;
        for (const Lasciato& l : std::as_const(lasciati))
            b_.non_porta(q.riga, nome, chi, l.file.left(120), l.motivo, l.avviso);
    }

    // Moodle 1.9 kept a question's picture beside its text, and Moodle still reads it: <image>
    // names it (a path among the course's files), <image_base64> carries it. False when the
    // error is said.
    bool immagine_vecchia(const Nodo& q, const QString& chi, ImmagineVecchia& v,
                          QList<Lasciato>& lasciati)
    {
        const Nodo* percorso = q.figlio(u"image");
        const Nodo* dati = q.figlio(u"image_base64");
        v.percorso = percorso ? percorso->testo.trimmed() : QString();
        const QString base64 = dati ? dati->testo : QString();
        // Without bytes there are three outcomes: no path means no old picture, a network address
        // is listed as left behind, and any other path goes on as a name with empty `dati`. Only
        // the last sets c_e.
        if (base64.trimmed().isEmpty()) {
            if (v.percorso.isEmpty()) return true;
            if (v.percorso.contains(QStringLiteral("://"))) {
                lasciati.append({v.percorso, QStringLiteral("è un indirizzo in rete: il client "
                                                            "mostra solo le immagini della "
                                                            "cartella dei media")});
                return true;
            }
        } else {
            const QString cosa = QStringLiteral("l'immagine di <image_base64>");
            if (!decodifica_base64(base64, v.dati, chi, cosa, dati->riga)) return false;
        }
        // Cuts at both kinds of slash, so "foto\a.png" gives "a.png" and the check below has no
        // separators left to find.
        v.nome = v.percorso.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
        v.nome = v.nome.simplified();
        // Happens when <image> is absent or its path ends in a slash. PNG bytes give
        // "immagine.png", which also becomes the path so that messages have something to name.
        if (v.nome.isEmpty()) {
            v.nome = QStringLiteral("immagine") + estensione_immagine(v.dati);
            v.percorso = v.nome;
        }
        if (!nome_sicuro(v.nome)) {
            errore(percorso ? percorso->riga : q.riga,
                   QStringLiteral("%1: l'immagine di <image> \"%2\" ha un nome con un'unità (:) o "
                                  "caratteri di controllo: non viene scritta")
                       .arg(chi, v.percorso.left(80)));
            return false;
        }
        v.c_e = true;
        return true;
    }

    // Moodle's base64, blanks and line breaks allowed; false when the error is said.
    bool decodifica_base64(const QString& testo, QByteArray& dati, const QString& chi,
                           const QString& cosa, int riga)
    {
        QByteArray base64 = testo.toLatin1();
        // The strict decoding below stops at any character outside the alphabet, blanks included,
        // so they have to go first.
        base64.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
        auto decodifica =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decodifica) {
            errore(riga, QStringLiteral("%1: %2 non è in base64 valido: esporta di nuovo da "
                                        "Moodle")
                             .arg(chi, cosa));
            return false;
        }
        // A single byte is refused like none at all. `dati` is assigned only after this, so a
        // failure leaves it untouched.
        if (decodifica.decoded.size() < 2) {
            errore(riga, QStringLiteral("%1: %2 è vuoto").arg(chi, cosa));
            return false;
        }
        dati = decodifica.decoded;
        return true;
    }

    // Fills only r.dati. The encoding must be exactly "base64", so a missing attribute is refused
    // too.
    bool file_incorporato(const Nodo& f, const QString& chi, FileIncorporato& r)
    {
        const QString nome = f.attributo("name");
        if (f.attributo("encoding") != QStringLiteral("base64")) {
            errore(f.riga, QStringLiteral("%1: il file \"%2\" ha la codifica \"%3\": Moodle usa "
                                          "base64")
                               .arg(chi, nome, f.attributo("encoding").left(20)));
            return false;
        }
        return decodifica_base64(f.testo, r.dati, chi, QStringLiteral("il file \"%1\"").arg(nome),
                                 f.riga);
    }

    // Fills d.risposte and d.corretta, the 1-based place of the right answer, and sets `penalita`
    // if an answer has a negative weight. False means the reason has been recorded and the
    // question must be dropped.
    bool risposte(const Nodo& q, const QString& chi, bool vero_falso, DomandaBanca& d,
                  bool& penalita)
    {
        const QList<const Nodo*> risposte = q.tutti(u"answer");
        int giuste = 0;
        for (const Nodo* a : risposte) {
            bool ok = true;
            const QString frazione = a->attributo("fraction");
            // A missing fraction is worth 0, a wrong answer; `ok` then stays true, as no
            // conversion was tried.
            const double f = frazione.isEmpty() ? 0 : frazione.toDouble(&ok);
            if (!ok || f > 100 || f < -100) {
                errore(a->riga, QStringLiteral("%1: fraction=\"%2\" non valida: va da -100 a 100")
                                    .arg(chi, frazione.left(20)));
                return false;
            }
            // A small tolerance for decimals: "99.99995" is right, while "99.99" falls into the
            // partial case below.
            const bool giusta = f >= 99.9999;
            // A weight such as 50 means that the full mark takes several answers. Negative weights
            // pass: the answer stays, simply as a wrong one.
            if (f > 0 && !giusta) {
                non_supportata(a->riga, chi,
                               QStringLiteral("una risposta vale il %1%: la domanda ha più "
                                              "risposte giuste, e qui ne conta una sola")
                                   .arg(frazione));
                return false;
            }
            penalita = penalita || f < 0;
            const QString testo =
                testo_risposta(a->testo_interno(), formato_html(a->attributo("format")));
            if (vero_falso) {
                // Only the right answer's text counts: "false" in any case gives 2, anything else
                // 1. With "true" at 0 and "false" at 100, d.corretta becomes 2, "Falso" in the
                // list set below.
                if (giusta)
                    d.corretta =
                        testo.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 ? 2 : 1;
                continue;
            }
            if (testo.isEmpty()) {
                errore(a->riga, QStringLiteral("%1: la risposta %2 è vuota (un'immagine da sola "
                                               "non si può mostrare)")
                                    .arg(chi, QString::number(d.risposte.size() + 1)));
                return false;
            }
            d.risposte.append(testo);
            if (giusta) {
                ++giuste;
                // Taken after the append, so the size is the 1-based place of this answer: 3 for
                // the third.
                d.corretta = int(d.risposte.size());
            }
        }
        if (vero_falso) {
            // The order is fixed to match the 1 and 2 chosen in the loop, whatever order or
            // wording the file had.
            d.risposte = {QStringLiteral("Vero"), QStringLiteral("Falso")};
            if (d.corretta == 0) {
                errore(q.riga, QStringLiteral("%1: nessuna risposta vale 100").arg(chi));
                return false;
            }
            return true;
        }
        const Nodo* singola = q.figlio(u"single");
        // Without <single> Moodle takes a single answer.
        const QString s = singola ? singola->testo.trimmed().toLower() : QStringLiteral("true");
        if (s != QStringLiteral("true") && s != QStringLiteral("1")) {
            non_supportata(q.riga, chi,
                           QStringLiteral("ammette più risposte (<single>false</single>)"));
            return false;
        }
        // An error even when skipping is on: the question is of a supported kind but incomplete.
        if (giuste == 0) {
            errore(q.riga, QStringLiteral("%1: nessuna risposta vale 100").arg(chi));
            return false;
        }
        if (giuste > 1) {
            non_supportata(q.riga, chi,
                           QStringLiteral("%1 risposte giuste: ne serve una sola").arg(giuste));
            return false;
        }
        // Refused rather than cut to five, since cutting could lose the right answer.
        if (d.risposte.size() > 5) {
            non_supportata(q.riga, chi,
                           QStringLiteral("%1 risposte: il test ne mostra al massimo 5")
                               .arg(d.risposte.size()));
            return false;
        }
        return true;
    }

    Banca& b_;
    bool salta_;
    // Media names of the kept questions, in lower case; nome_libero looks here for clashes.
    QSet<QString> usati_;
    int con_penalita_ = 0;
    QString nome_; // of the question being read
};

// The word scrivi_xml puts in a marker, as in "[documento:a.pdf]". Reading the file back depends
// on these words, so they can't be changed here alone.
QString nome_media(char tipo)
{
    return tipo == 'I'   ? QStringLiteral("immagine")
           : tipo == 'L' ? QStringLiteral("link")
                         : QStringLiteral("documento");
}

// An empty `html` still writes the element with an empty <text>, which is how the feedback fields
// go out.
void scrivi_testo(QXmlStreamWriter& w, const QString& elemento, const QString& html)
{
    w.writeStartElement(elemento);
    w.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
    w.writeStartElement(QStringLiteral("text"));
    if (!html.isEmpty()) w.writeCDATA(html);
    w.writeEndElement();
    w.writeEndElement();
}

} // namespace

// Nothing is thrown: errors and warnings come back in the bank's `problemi`, possibly beside
// questions that were read correctly, so the caller has to look there.
Banca leggi_xml(const QByteArray& contenuto, bool salta_non_supportate)
{
    Banca b;
    LettoreXml(b, salta_non_supportate).leggi(contenuto);
    return b;
}

// `file` maps a medium's name to its bytes. A medium without an entry is not an error: it goes out
// as a marker with its name alone.
QByteArray scrivi_xml(const Banca& banca, const QHash<QString, QByteArray>& file)
{
    QByteArray uscita;
    QXmlStreamWriter w(&uscita);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("quiz"));
    w.writeComment(QStringLiteral(" Domande a scelta multipla esportate da quadrivo-server; le "
                                  "password non sono esportate. "));
    for (int n = 0; n < banca.domande.size(); ++n) {
        const DomandaBanca& d = banca.domande[n];
        w.writeStartElement(QStringLiteral("question"));
        // Every question goes out as multiple choice, so one read as true/false comes back as a
        // question with the two answers "Vero" and "Falso".
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("multichoice"));
        w.writeStartElement(QStringLiteral("name"));
        w.writeTextElement(
            QStringLiteral("text"),
            testo_in_html(QStringLiteral("%1. %2").arg(n + 1).arg(d.testo.simplified().left(50)),
                          false));
        w.writeEndElement();

        // Each line becomes a <p> of its own, which testo_da_html turns back into a line. Colons
        // go out as references, so a text that happens to contain "[tempo:5]" is not taken for a
        // marker on the way back.
        QString html;
        for (const QString& p : d.testo.split(QLatin1Char('\n')))
            html += QStringLiteral("<p>") + testo_in_html(p, true) + QStringLiteral("</p>");
        // Markers go into a paragraph of their own, where they cannot join the text.
        QStringList marcatori;
        // The time belongs to the whole bank, so only the first question carries it, for example
        // "[tempo:30]".
        if (n == 0 && banca.minuti > 0)
            marcatori.append(QStringLiteral("[tempo:%1]").arg(banca.minuti));
        const bool incorporato =
            d.tipo_media != 'L' && nome_sicuro(d.media) && file.contains(d.media);
        if (d.tipo_media == 'I' && incorporato)
            html +=
                QStringLiteral("<p><img src=\"%1%2\" alt=\"\"></p>")
                    .arg(plugin,
                         testo_in_html(QString::fromUtf8(QUrl::toPercentEncoding(d.media)), false));
        else if (d.tipo_media != 0)
            marcatori.append(QStringLiteral("[%1:%2]").arg(nome_media(d.tipo_media),
                                                           testo_in_html(d.media, false)));
        if (!marcatori.isEmpty())
            html +=
                QStringLiteral("<p>") + marcatori.join(QLatin1Char(' ')) + QStringLiteral("</p>");
        w.writeStartElement(QStringLiteral("questiontext"));
        w.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
        w.writeStartElement(QStringLiteral("text"));
        w.writeCDATA(html);
        w.writeEndElement();
        if (incorporato) {
            w.writeStartElement(QStringLiteral("file"));
            w.writeAttribute(QStringLiteral("name"), d.media);
            // With "/" as path, path plus name equals "/" plus the reference, the comparison
            // cerca_file makes when the file is read back.
            w.writeAttribute(QStringLiteral("path"), QStringLiteral("/"));
            w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
            w.writeCharacters(QString::fromLatin1(file.value(d.media).toBase64()));
            w.writeEndElement();
        }
        w.writeEndElement();
        scrivi_testo(w, QStringLiteral("generalfeedback"), QString());
        w.writeTextElement(QStringLiteral("defaultgrade"), QStringLiteral("1.0000000"));
        w.writeTextElement(QStringLiteral("penalty"), QStringLiteral("0.3333333"));
        w.writeTextElement(QStringLiteral("hidden"), QStringLiteral("0"));
        w.writeTextElement(QStringLiteral("single"), QStringLiteral("true"));
        w.writeTextElement(QStringLiteral("shuffleanswers"), QStringLiteral("true"));
        w.writeTextElement(QStringLiteral("answernumbering"), QStringLiteral("abc"));
        for (int k = 0; k < d.risposte.size(); ++k) {
            w.writeStartElement(QStringLiteral("answer"));
            // d.corretta counts from 1 and k from 0: with corretta 2, the answer at k = 1 gets
            // 100.
            w.writeAttribute(QStringLiteral("fraction"),
                             k + 1 == d.corretta ? QStringLiteral("100") : QStringLiteral("0"));
            w.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
            w.writeStartElement(QStringLiteral("text"));
            // Colons stay as they are, since markers are looked for only in the question's text.
            w.writeCDATA(testo_in_html(d.risposte[k], false));
            w.writeEndElement();
            scrivi_testo(w, QStringLiteral("feedback"), QString());
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return uscita;
}
