// GIFT, the multiple-choice subset: comments, titles, format prefixes, escapes, one right answer.
#include "server/conversione/banca.h"
#include "server/conversione/lettura.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString supportato = QStringLiteral(
    "Quadrivo legge solo domande a scelta multipla con una risposta giusta e vero/falso; con "
    "--skip-unsupported le altre vengono saltate");

enum class Formato { Nessuno, Testo, Html };

// A format marker ("[html]", "[plain]", "[markdown]", "[moodle]") at the start of a question or
// of an answer says how to read it; it is taken out. Only HTML needs anything done.
Formato formato_in_testa(QString& testo)
{
    static const QRegularExpression prefisso(
        QStringLiteral("^\\s*\\[(plain|markdown|html|moodle)\\]"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = prefisso.match(testo);
    if (!m.hasMatch()) return Formato::Nessuno;
    testo = testo.mid(m.capturedLength());
    return m.captured(1).compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0 ? Formato::Html
                                                                                   : Formato::Testo;
}

// A question as it stands in the file: its text and where each of its lines starts.
struct Blocco
{
    QString testo;
    QList<qsizetype> inizi;
    QList<int> righe;

    int riga_di(qsizetype pos) const
    {
        const auto it = std::upper_bound(inizi.begin(), inizi.end(), pos);
        return righe[std::max<qsizetype>(0, (it - inizi.begin()) - 1)];
    }
};

// The next `c` at or after `da` that no backslash escapes; -1 when there is none.
qsizetype trova(const QString& t, QChar c, qsizetype da)
{
    for (qsizetype i = da; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (t[i] == c) return i;
    }
    return -1;
}

qsizetype trova_doppio_due_punti(const QString& t, qsizetype da)
{
    for (qsizetype i = da; i + 1 < t.size(); ++i) {
        if (t[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (t[i] == QLatin1Char(':') && t[i + 1] == QLatin1Char(':')) return i;
    }
    return -1;
}

int graffe_aperte(const QString& t)
{
    int aperte = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('\\'))
            ++i;
        else if (t[i] == QLatin1Char('{'))
            ++aperte;
        else if (t[i] == QLatin1Char('}'))
            --aperte;
    }
    return aperte;
}

// The first `{` or `}` at or after `da` that no backslash escapes; -1 when there is none.
qsizetype trova_graffa(const QString& t, qsizetype da)
{
    for (qsizetype i = da; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('\\'))
            ++i;
        else if (t[i] == QLatin1Char('{') || t[i] == QLatin1Char('}'))
            return i;
    }
    return -1;
}

// Lines of the text joined with blanks, then the escapes resolved ("\n" is a paragraph break).
QString togli_escape(const QString& s, QChar due_punti = QLatin1Char(':'))
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            r += QLatin1Char(' ');
        } else if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar d = s[++i];
            if (d == QLatin1Char('n'))
                r += QLatin1Char('\n');
            else if (d == QLatin1Char(':'))
                r += due_punti;
            else if (QStringLiteral("~=#{}:\\").contains(d))
                r += d;
            else
                r += c, r += d;
        } else {
            r += c;
        }
    }
    return r;
}

class LettoreGift
{
  public:
    LettoreGift(Banca& b, bool salta) : b_(b), salta_(salta) {}

    void leggi(const QString& testo)
    {
        const QStringList righe = testo.split(QLatin1Char('\n'));
        Blocco blocco;
        int aperte = 0; // braces the block leaves open
        for (int i = 0; i < righe.size(); ++i) {
            QString riga = righe[i];
            if (riga.endsWith(QLatin1Char('\r'))) riga.chop(1);
            const QString pulita = riga.trimmed();
            if (pulita.startsWith(QStringLiteral("//"))) continue;
            if (pulita.startsWith(QStringLiteral("$CATEGORY:"))) continue;
            if (pulita.isEmpty()) {
                // A blank line ends a question, unless its answers are still open and go on
                // below it: a `{` forgotten open must not swallow the questions that follow.
                if (!blocco.testo.isEmpty() &&
                    (aperte <= 0 || !risposte_proseguono(righe, i + 1))) {
                    domande(blocco);
                    blocco = Blocco();
                    aperte = 0;
                }
                continue;
            }
            blocco.inizi.append(blocco.testo.size());
            blocco.righe.append(i + 1);
            blocco.testo += riga + QLatin1Char('\n');
            aperte += graffe_aperte(riga);
        }
        if (!blocco.testo.isEmpty()) domande(blocco);
        avvisa_feedback_e_penalita(b_.problemi, con_feedback_, con_penalita_);
    }

  private:
    void errore(int riga, const QString& testo)
    {
        b_.problemi.append({Problema::Gravita::Errore, riga, testo});
    }
    // A question the format allows but the test cannot hold.
    void non_supportata(int riga, const QString& cosa)
    {
        if (salta_)
            b_.salta(riga, {}, {}, cosa);
        else
            errore(riga, QStringLiteral("%1: %2").arg(cosa, supportato));
    }

    // Whether answers left open before the blank line above line `da` (0-based) go on below
    // it: the first brace that follows, comments aside, closes them rather than opening the
    // next question's. Remembered, so that many blank lines do not read the same lines again.
    bool risposte_proseguono(const QStringList& righe, int da)
    {
        if (da > graffa_riga_) {
            graffa_riga_ = int(righe.size());
            graffa_chiude_ = false;
            for (int i = da; i < righe.size() && graffa_riga_ == righe.size(); ++i) {
                const QString& riga = righe[i];
                if (riga.trimmed().startsWith(QStringLiteral("//"))) continue;
                if (const qsizetype k = trova_graffa(riga, 0); k >= 0) {
                    graffa_riga_ = i;
                    graffa_chiude_ = riga[k] == QLatin1Char('}');
                }
            }
        }
        return graffa_chiude_;
    }

    void graffa_in_piu(const Blocco& b, qsizetype pos)
    {
        errore(b.riga_di(pos), QStringLiteral("} in più, senza una { da chiudere: toglila, o "
                                              "scrivi \\} se fa parte del testo"));
    }
    void manca_riga_vuota(const Blocco& b, qsizetype pos)
    {
        errore(b.riga_di(pos), QStringLiteral("qui comincia un'altra domanda senza una riga vuota "
                                              "prima: separa le domande con una riga vuota"));
    }

    // The questions of a block: normally one, more when the blank line between them is missing.
    // Each is read, so that a single run reports every mistake at its line.
    void domande(const Blocco& b)
    {
        const QString& t = b.testo;
        for (qsizetype da = 0; da < t.size();) {
            qsizetype pos = da;
            while (pos < t.size() && t[pos].isSpace())
                ++pos;
            if (pos >= t.size()) return;
            const int prima = b.riga_di(pos);
            if (t.mid(pos, 2) == QStringLiteral("::")) {
                const qsizetype fine = trova_doppio_due_punti(t, pos + 2);
                if (fine < 0) {
                    errore(prima, QStringLiteral("manca il :: che chiude il titolo"));
                    return;
                }
                pos = fine + 2;
            }
            bool buona = true;
            // A `}` before the answers open has nothing to close.
            qsizetype apre = trova_graffa(t, pos);
            for (; apre >= 0 && t[apre] == QLatin1Char('}'); apre = trova_graffa(t, apre + 1)) {
                graffa_in_piu(b, apre);
                buona = false;
            }
            if (apre < 0) {
                if (buona)
                    errore(prima, QStringLiteral("manca la { con le risposte: una domanda si "
                                                 "scrive come  Quanto fa 2+2? { =4 ~3 ~5 }"));
                return;
            }
            // The answers end at the first `}`; a `{` before it opens the next question's.
            const qsizetype chiude = trova_graffa(t, apre + 1);
            if (chiude < 0 || t[chiude] == QLatin1Char('{')) {
                errore(b.riga_di(apre), QStringLiteral("manca la } che chiude le risposte aperte "
                                                       "alla riga %1")
                                            .arg(b.riga_di(apre)));
                if (chiude < 0) return;
                // The next question begins on the line of its own `{`.
                const qsizetype riga_dopo = t.lastIndexOf(QLatin1Char('\n'), chiude) + 1;
                if (riga_dopo <= apre) return;
                manca_riga_vuota(b, riga_dopo);
                da = riga_dopo;
                continue;
            }
            // After the answers, up to the next question: what is left of the text (Moodle's
            // missing word) and any `}` too many.
            qsizetype fine = t.size();
            for (qsizetype g = trova_graffa(t, chiude + 1); g >= 0; g = trova_graffa(t, g + 1)) {
                if (t[g] == QLatin1Char('}')) {
                    graffa_in_piu(b, g);
                    buona = false;
                    continue;
                }
                // Another question's answers: it starts on the next line, or right here when
                // it shares the line.
                const qsizetype a_capo = t.indexOf(QLatin1Char('\n'), chiude);
                fine = a_capo >= 0 && a_capo < g ? a_capo + 1 : chiude + 1;
                manca_riga_vuota(b, fine);
                break;
            }
            domanda(b, prima, pos, apre, chiude, fine, buona);
            da = fine;
        }
    }

    // One question starting at line `prima`: text from `pos`, answers between `apre` and
    // `chiude`, the rest of the text up to `fine`. Not kept when `buona` is false (a mistake
    // already reported), but read to the end so that its other mistakes are reported too.
    void domanda(const Blocco& b, int prima, qsizetype pos, qsizetype apre, qsizetype chiude,
                 qsizetype fine, bool buona)
    {
        const QString& t = b.testo;
        QString grezzo = t.mid(pos, apre - pos);
        const QString dopo = t.mid(chiude + 1, fine - chiude - 1);
        // Text after the answers is Moodle's missing word: the answers stood for a blank.
        if (!dopo.trimmed().isEmpty()) grezzo += QStringLiteral("_____") + dopo;
        grezzo = grezzo.trimmed();
        const Formato formato = formato_in_testa(grezzo);
        // "\:" is a colon of the text, never a marker's: "[tempo\:5]" stays as written.
        grezzo.replace(due_punti_testo, QChar::ReplacementCharacter);
        QString testo = togli_escape(grezzo, due_punti_testo);
        if (formato == Formato::Html) {
            // Moodle writes its pictures into GIFT as references to files it keeps.
            if (testo.contains(QStringLiteral("@@PLUGINFILE@@"))) {
                const QString avviso = QStringLiteral("l'immagine della domanda resta in Moodle: "
                                                      "il GIFT non la porta con sé, il Moodle XML "
                                                      "sì");
                b_.problemi.append({Problema::Gravita::Avviso, prima, avviso});
                for (const RiferimentoMoodle& r : riferimenti_moodle(testo))
                    b_.non_porta(prima, {}, {}, r.percorso,
                                 QStringLiteral("il GIFT la nomina ma non la contiene: esporta "
                                                "la banca da Moodle in Moodle XML"),
                                 avviso);
            }
            testo = testo_da_html(testo);
        }

        DomandaBanca d;
        d.riga = prima;
        feedback_ = false;
        penalita_ = false;
        if (!risposte(b, apre, chiude, formato, d)) return;

        MarcatoriTesto m = marcatori_del_testo(testo);
        for (const QString& e : std::as_const(m.errori))
            errore(prima, e);
        if (!m.errori.isEmpty()) return;
        d.testo = testo;
        if (d.testo.isEmpty()) {
            errore(prima, QStringLiteral("manca il testo della domanda prima della {"));
            return;
        }
        d.minuti = m.minuti;
        d.tipo_media = m.tipo_media;
        d.media = m.media;
        if (!buona) return;
        b_.domande.append(d);
        con_feedback_ += feedback_ ? 1 : 0;
        con_penalita_ += penalita_ ? 1 : 0;
    }

    bool risposte(const Blocco& b, qsizetype apre, qsizetype chiude, Formato formato,
                  DomandaBanca& d)
    {
        const QString& t = b.testo;
        const QString dentro = t.mid(apre + 1, chiude - apre - 1).trimmed();
        // True/false, with Moodle's feedback after it: {T}, {FALSE#sbagliato#giusto}.
        static const QRegularExpression vero_falso(
            QStringLiteral("^(T|F|TRUE|FALSE|V|VERO|FALSO)\\s*(#.*)?$"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        if (dentro.isEmpty()) {
            // Moodle's essay question, or answers not written yet.
            if (salta_)
                non_supportata(b.riga_di(apre),
                               QStringLiteral("domanda aperta ({} senza risposte)"));
            else
                errore(b.riga_di(apre),
                       QStringLiteral("nessuna risposta fra { e }: scrivi quella giusta con = e "
                                      "le sbagliate con ~, come { =4 ~3 ~5 } (una domanda aperta "
                                      "di Moodle, {}, non è supportata: --skip-unsupported la "
                                      "salta)"));
            return false;
        }
        if (dentro.startsWith(QLatin1Char('#'))) {
            non_supportata(b.riga_di(apre), QStringLiteral("domanda numerica non supportata"));
            return false;
        }
        if (const auto m = vero_falso.match(dentro); m.hasMatch()) {
            const QString v = m.captured(1).toUpper();
            d.risposte = {QStringLiteral("Vero"), QStringLiteral("Falso")};
            d.corretta = v.startsWith(QLatin1Char('T')) || v.startsWith(QLatin1Char('V')) ? 1 : 2;
            feedback_ = m.capturedLength(2) > 0;
            return true;
        }

        // Each answer runs from its = or ~ to the next one.
        struct Voce
        {
            bool giusta;
            qsizetype inizio;
            qsizetype fine;
        };
        QList<Voce> voci;
        for (qsizetype i = apre + 1; i < chiude; ++i) {
            const QChar c = t[i];
            if (c == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (c == QLatin1Char('=') || c == QLatin1Char('~')) {
                if (!voci.isEmpty()) voci.last().fine = i;
                voci.append({c == QLatin1Char('='), i + 1, chiude});
            } else if (voci.isEmpty() && !c.isSpace()) {
                errore(b.riga_di(i), QStringLiteral("risposta senza = (giusta) o ~ (sbagliata) "
                                                    "davanti"));
                return false;
            }
        }
        // Without a ~ Moodle reads the answers as the accepted ones of a short answer.
        const bool sbagliate =
            std::any_of(voci.begin(), voci.end(), [](const Voce& v) { return !v.giusta; });
        int giuste = 0;
        for (const Voce& v : std::as_const(voci)) {
            QString grezza = t.mid(v.inizio, v.fine - v.inizio);
            // Moodle's feedback on the answer (and the general one, "####...") is dropped.
            if (const qsizetype diesis = trova(grezza, QLatin1Char('#'), 0); diesis >= 0) {
                feedback_ = true;
                grezza.truncate(diesis);
            }
            if (grezza.contains(QStringLiteral("->"))) {
                non_supportata(b.riga_di(v.inizio),
                               QStringLiteral("domanda ad abbinamento (->) non supportata"));
                return false;
            }
            bool giusta = v.giusta;
            static const QRegularExpression peso(QStringLiteral("^\\s*%(-?[0-9]*\\.?[0-9]*)%"));
            if (const auto m = peso.match(grezza); m.hasMatch()) {
                bool ok = false;
                const double p = m.captured(1).toDouble(&ok);
                if (!ok || p > 100) {
                    errore(b.riga_di(v.inizio),
                           QStringLiteral("peso %1 non valido: va da -100% a 100%")
                               .arg(m.captured(0).trimmed()));
                    return false;
                }
                if (p > 0 && p < 100) {
                    non_supportata(b.riga_di(v.inizio),
                                   QStringLiteral("peso parziale %1: la domanda ha più risposte "
                                                  "giuste, e qui ne conta una sola")
                                       .arg(m.captured(0).trimmed()));
                    return false;
                }
                giusta = p >= 100;
                penalita_ = penalita_ || p < 0;
                grezza = grezza.mid(m.capturedLength());
            }
            const Formato proprio = formato_in_testa(grezza);
            const bool html = (proprio == Formato::Nessuno ? formato : proprio) == Formato::Html;
            const QString r = testo_risposta(togli_escape(grezza), html);
            if (r.isEmpty()) {
                errore(b.riga_di(v.inizio), QStringLiteral("risposta vuota"));
                return false;
            }
            d.risposte.append(r);
            if (giusta) {
                ++giuste;
                d.corretta = int(d.risposte.size());
            }
        }
        if (!sbagliate) {
            non_supportata(b.riga_di(apre),
                           QStringLiteral("domanda a risposta breve (solo risposte con =) non "
                                          "supportata"));
            return false;
        }
        if (giuste == 0) {
            errore(b.riga_di(apre), QStringLiteral("nessuna risposta giusta: segnala quella giusta "
                                                   "con = e le sbagliate con ~"));
            return false;
        }
        if (giuste > 1) {
            non_supportata(b.riga_di(apre),
                           QStringLiteral("%1 risposte giuste (=): ne serve una sola").arg(giuste));
            return false;
        }
        if (d.risposte.size() > 5) {
            non_supportata(b.riga_di(apre), QStringLiteral("%1 risposte: il test ne mostra al "
                                                           "massimo 5")
                                                .arg(d.risposte.size()));
            return false;
        }
        return true;
    }

    Banca& b_;
    bool salta_;
    bool feedback_ = false; // of the question being read
    bool penalita_ = false;
    int con_feedback_ = 0;
    int con_penalita_ = 0;
    int graffa_riga_ = -1; // the line where risposte_proseguono found its brace
    bool graffa_chiude_ = false;
};

} // namespace

Banca leggi_gift(const QString& testo, bool salta_non_supportate)
{
    Banca b;
    LettoreGift(b, salta_non_supportate).leggi(testo);
    return b;
}
