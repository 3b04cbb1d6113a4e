/*
 * Converts the HTML of questions and answers to plain text and back, tidies whitespace, and
 * gathers the picture and file references that Moodle leaves in its HTML. The functions keep no
 * state between calls beyond constant patterns and tables, and problems go into the list the
 * caller passes. A caller that needs the references must run riferimenti_moodle on the HTML before
 * testo_da_html, which drops the tags that carry them. The GIFT reader works in that order for
 * question text, and passes answers through testo_risposta.
 */
#include "server/conversione/lettura.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

// Whitespace is collapsed within each line and blank lines go from both ends, while blank lines in
// the middle stay: "\n a  b \n\n c \n" becomes "a b\n\nc". Text with nothing but whitespace comes
// out empty.
QString normalizza_testo(const QString& testo)
{
    QStringList paragrafi = testo.split(QLatin1Char('\n'));
    // This has to come before the trimming below, so that a line of blanks counts as empty there.
    for (QString& p : paragrafi)
        p = p.simplified();
    while (!paragrafi.isEmpty() && paragrafi.last().isEmpty())
        paragrafi.removeLast();
    while (!paragrafi.isEmpty() && paragrafi.first().isEmpty())
        paragrafi.removeFirst();
    return paragrafi.join(QLatin1Char('\n'));
}

// The order of the steps matters. Entities are resolved last, so "&lt;b&gt;" ends up as the
// visible text "<b>" instead of being removed as a tag.
QString testo_da_html(const QString& html)
{
    // Closing block tags break the line and opening ones do not, so "<p>a</p><p>b</p>" gives
    // "a\nb\n", with the last break left in.
    static const QRegularExpression a_capo(
        QStringLiteral("<\\s*br\\s*/?\\s*>|</\\s*(p|div|li|h[1-6]|tr)\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression marca(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entita(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    // Lookup is case-sensitive because "agrave" and "Agrave" are different letters. A name not
    // listed here stays in the text as written.
    static const QHash<QString, char16_t> nomi{
        {QStringLiteral("amp"), u'&'},    {QStringLiteral("lt"), u'<'},
        {QStringLiteral("gt"), u'>'},     {QStringLiteral("quot"), u'"'},
        {QStringLiteral("apos"), u'\''},  {QStringLiteral("nbsp"), u' '},
        {QStringLiteral("agrave"), u'à'}, {QStringLiteral("egrave"), u'è'},
        {QStringLiteral("eacute"), u'é'}, {QStringLiteral("igrave"), u'ì'},
        {QStringLiteral("ograve"), u'ò'}, {QStringLiteral("ugrave"), u'ù'},
        {QStringLiteral("Agrave"), u'À'}, {QStringLiteral("Egrave"), u'È'},
        {QStringLiteral("Eacute"), u'É'}, {QStringLiteral("Igrave"), u'Ì'},
        {QStringLiteral("Ograve"), u'Ò'}, {QStringLiteral("Ugrave"), u'Ù'},
        {QStringLiteral("laquo"), u'«'},  {QStringLiteral("raquo"), u'»'},
        {QStringLiteral("times"), u'×'},  {QStringLiteral("deg"), u'°'},
        {QStringLiteral("euro"), u'€'},   {QStringLiteral("rsquo"), u'’'},
        {QStringLiteral("lsquo"), u'‘'},  {QStringLiteral("ldquo"), u'“'},
        {QStringLiteral("rdquo"), u'”'},  {QStringLiteral("hellip"), u'…'},
    };
    QString t = html;
    // Newlines of the source are mere blanks in HTML. Flattening them after the next step would
    // also erase the breaks made from tags.
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(a_capo, QStringLiteral("\n"));
    t.remove(marca);
    QString r;
    qsizetype da = 0;
    // A single pass over the input: what an entity produces is not scanned again, so "&amp;lt;"
    // gives "&lt;" and not "<".
    auto it = entita.globalMatch(t);
    while (it.hasNext()) {
        const auto m = it.next();
        r += t.mid(da, m.capturedStart() - da);
        da = m.capturedEnd();
        const QString e = m.captured(1);
        bool ok = false;
        uint cp = 0;
        if (e.startsWith(QStringLiteral("#x")) || e.startsWith(QStringLiteral("#X")))
            cp = e.mid(2).toUInt(&ok, 16);
        else if (e.startsWith(QLatin1Char('#')))
            cp = e.mid(1).toUInt(&ok, 10);
        else if (nomi.contains(e))
            cp = nomi.value(e), ok = true;
        // Surrogates and noncharacters are no text: such a reference stays as written.
        const bool nonchar = (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF);
        // Zero and values past the Unicode range stay as written too: "&#1234567;" is above
        // 0x10FFFF (1114111) and is copied unchanged.
        if (ok && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) && !nonchar) {
            const char32_t c = cp;
            r += QString::fromUcs4(&c, 1);
        } else {
            r += m.captured(0);
        }
    }
    r += t.mid(da);
    return r;
}

// Gives one entry per decoded path, in order of first appearance. Only quoted attribute values
// that start with the plugin prefix count.
QList<RiferimentoMoodle> riferimenti_moodle(const QString& html)
{
    static const QString plugin = QStringLiteral("@@PLUGINFILE@@/");
    static const QRegularExpression marca(QStringLiteral("<\\s*([a-zA-Z][a-zA-Z0-9]*)\\b([^>]*)>"));
    static const QRegularExpression attributo(
        QStringLiteral("\\b(?:src|href|data)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
        QRegularExpression::CaseInsensitiveOption);
    QList<RiferimentoMoodle> r;
    for (auto it = marca.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const bool img = m.captured(1).compare(QStringLiteral("img"), Qt::CaseInsensitive) == 0;
        const QString attributi = m.captured(2);
        for (auto a = attributo.globalMatch(attributi); a.hasNext();) {
            const auto v = a.next();
            // Just one of the two quote styles matches, and the other capture is empty, so joining
            // them yields the value.
            const QString valore = v.captured(1) + v.captured(2);
            if (!valore.startsWith(plugin)) continue;
            // Moodle may add "?time=..."; a question mark of the name is "%3F".
            const QString percorso = QUrl::fromPercentEncoding(
                valore.mid(plugin.size()).section(QLatin1Char('?'), 0, 0).toUtf8());
            // Paths are compared after decoding, so "a%20b.png" and "a b.png" share an entry. A
            // file first linked and later shown by an img tag becomes an image, and stays one.
            const auto gia = std::find_if(r.begin(), r.end(), [&](const RiferimentoMoodle& x) {
                return x.percorso == percorso;
            });
            if (gia == r.end())
                r.append({percorso, img});
            else
                gia->immagine = gia->immagine || img;
        }
    }
    return r;
}

QString testo_risposta(const QString& testo, bool html)
{
    // Collapsing comes after the HTML is decoded, so breaks become blanks: "a<br>b" gives "a b".
    // An answer of tags and blanks alone comes out empty, which the GIFT reader reports as an
    // error.
    return (html ? testo_da_html(testo) : testo).simplified();
}

// The counts are of questions, not of answers. Each warning is added once for the whole bank, with
// 0 in place of a line, and a count of zero adds nothing.
void avvisa_feedback_e_penalita(QList<Problema>& problemi, int con_feedback, int con_penalita)
{
    const auto quante = [](int n) { return quante_domande(n); };
    if (con_feedback > 0)
        problemi.append({Problema::Gravita::Avviso, 0,
                         QStringLiteral("%1 con feedback: il client non ha dove mostrarlo "
                                        "e viene tolto")
                             .arg(quante(con_feedback))});
    if (con_penalita > 0)
        problemi.append({Problema::Gravita::Avviso, 0,
                         QStringLiteral("%1 con pesi negativi: le penalità non vengono "
                                        "applicate, quelle risposte contano solo come "
                                        "sbagliate")
                             .arg(quante(con_penalita))});
}

// Text for the HTML of a question or an answer: what HTML or XML would read otherwise, and the
// characters XML cannot carry, as character references; with `due_punti` colons too, so that
// no text reads as a marker.
QString testo_in_html(const QString& testo, bool due_punti)
{
    // Each character is handled once, so the & of a reference just written is not escaped again. A
    // newline becomes "&#10;", which testo_da_html turns back into a newline where a raw one would
    // become a blank. With `due_punti`, "a:b" becomes "a&#58;b".
    QString r;
    for (const QChar c : testo) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('&'))
            r += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            r += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            r += QStringLiteral("&gt;");
        else if ((u < 0x20 && u != '\t') || u == 0xFFFE || u == 0xFFFF ||
                 (due_punti && c == QLatin1Char(':')))
            r += QStringLiteral("&#%1;").arg(u);
        else
            r += c;
    }
    return r;
}
