// GIFT, the multiple-choice subset: comments, titles, format prefixes, escapes, one right answer.
#include "server/conversione/banca.h"
#include "server/conversione/lettura.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString supportato = QStringLiteral(
    "Quadrivo legge solo domande a scelta multipla con una risposta giusta (=) e le altre "
    "sbagliate (~), senza feedback (#) né pesi (%50%); con --skip-unsupported queste domande "
    "vengono saltate");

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

// Stands for an escaped colon while markers are looked for: a noncharacter, which the reader
// never lets through from the file or from an HTML entity.
constexpr QChar due_punti_escape(0xFFFF);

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
        for (int i = 0; i < righe.size(); ++i) {
            QString riga = righe[i];
            if (riga.endsWith(QLatin1Char('\r'))) riga.chop(1);
            const QString pulita = riga.trimmed();
            if (pulita.startsWith(QStringLiteral("//"))) continue;
            if (pulita.startsWith(QStringLiteral("$CATEGORY:"))) continue;
            if (pulita.isEmpty()) {
                // A blank line ends a question, unless its answers are still open.
                if (!blocco.testo.isEmpty() && graffe_aperte(blocco.testo) <= 0) {
                    domanda(blocco);
                    blocco = Blocco();
                }
                continue;
            }
            blocco.inizi.append(blocco.testo.size());
            blocco.righe.append(i + 1);
            blocco.testo += riga + QLatin1Char('\n');
        }
        if (!blocco.testo.isEmpty()) domanda(blocco);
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
            b_.problemi.append(
                {Problema::Gravita::Avviso, riga, QStringLiteral("%1: domanda saltata").arg(cosa)});
        else
            errore(riga, QStringLiteral("%1: %2").arg(cosa, supportato));
    }

    void domanda(const Blocco& b)
    {
        const QString& t = b.testo;
        const int prima = b.righe.first();
        qsizetype pos = 0;
        while (pos < t.size() && t[pos].isSpace())
            ++pos;
        if (t.mid(pos, 2) == QStringLiteral("::")) {
            const qsizetype fine = trova_doppio_due_punti(t, pos + 2);
            if (fine < 0) {
                errore(prima, QStringLiteral("manca il :: che chiude il titolo"));
                return;
            }
            pos = fine + 2;
        }
        const qsizetype apre = trova(t, QLatin1Char('{'), pos);
        if (apre < 0) {
            errore(prima, QStringLiteral("manca la { con le risposte: una domanda si scrive come  "
                                         "Quanto fa 2+2? { =4 ~3 ~5 }"));
            return;
        }
        const qsizetype chiude = trova(t, QLatin1Char('}'), apre + 1);
        if (chiude < 0) {
            errore(b.riga_di(apre), QStringLiteral("manca la } che chiude le risposte"));
            return;
        }
        if (trova(t, QLatin1Char('{'), chiude + 1) >= 0) {
            errore(b.riga_di(chiude), QStringLiteral("dopo la } comincia un'altra domanda: separa "
                                                     "le domande con una riga vuota"));
            return;
        }
        if (!t.mid(chiude + 1).trimmed().isEmpty()) {
            non_supportata(b.riga_di(chiude),
                           QStringLiteral("testo dopo la }: le domande da completare non sono "
                                          "supportate"));
            return;
        }

        QString grezzo = t.mid(pos, apre - pos).trimmed();
        bool html = false;
        static const QRegularExpression prefisso(
            QStringLiteral("^\\[(plain|markdown|html|moodle)\\]"),
            QRegularExpression::CaseInsensitiveOption);
        if (const auto m = prefisso.match(grezzo); m.hasMatch()) {
            html = m.captured(1).compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0;
            grezzo = grezzo.mid(m.capturedLength());
        }
        // "\:" is a colon of the text, never a marker's: "[tempo\:5]" stays as written.
        grezzo.replace(due_punti_escape, QChar::ReplacementCharacter);
        QString testo = togli_escape(grezzo, due_punti_escape);
        if (html) testo = testo_da_html(testo);
        // Blanks made plain before looking for markers, as the exported text will have them:
        // "[<tab>tempo:5]" is then a marker on the first reading too, not only on the next.
        testo = normalizza_testo(testo);

        DomandaBanca d;
        d.riga = prima;
        if (!risposte(b, apre, chiude, d)) return;

        MarcatoriTesto m = estrai_marcatori(testo);
        testo.replace(due_punti_escape, QLatin1Char(':'));
        m.media.replace(due_punti_escape, QLatin1Char(':'));
        m.errori.replaceInStrings(QString(due_punti_escape), QStringLiteral(":"));
        for (const QString& e : std::as_const(m.errori))
            errore(prima, e);
        if (!m.errori.isEmpty()) return;
        d.testo = normalizza_testo(testo);
        if (d.testo.isEmpty()) {
            errore(prima, QStringLiteral("manca il testo della domanda prima della {"));
            return;
        }
        d.minuti = m.minuti;
        d.tipo_media = m.tipo_media;
        d.media = m.media;
        b_.domande.append(d);
    }

    bool risposte(const Blocco& b, qsizetype apre, qsizetype chiude, DomandaBanca& d)
    {
        const QString& t = b.testo;
        const QString dentro = t.mid(apre + 1, chiude - apre - 1).trimmed();
        static const QRegularExpression vero_falso(
            QStringLiteral("^(T|F|TRUE|FALSE|V|VERO|FALSO)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        if (dentro.isEmpty()) {
            non_supportata(b.riga_di(apre),
                           QStringLiteral("domanda aperta ({} senza risposte) non supportata"));
            return false;
        }
        if (dentro.startsWith(QLatin1Char('#'))) {
            non_supportata(b.riga_di(apre), QStringLiteral("domanda numerica non supportata"));
            return false;
        }
        if (vero_falso.match(dentro).hasMatch()) {
            non_supportata(b.riga_di(apre), QStringLiteral("domanda vero/falso non supportata"));
            return false;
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
            } else if (c == QLatin1Char('#')) {
                non_supportata(b.riga_di(i), QStringLiteral("feedback (#) non supportato"));
                return false;
            }
        }
        int giuste = 0;
        for (const Voce& v : std::as_const(voci)) {
            const QString grezza = t.mid(v.inizio, v.fine - v.inizio);
            static const QRegularExpression peso(QStringLiteral("^\\s*%-?[0-9.]*%"));
            if (peso.match(grezza).hasMatch()) {
                non_supportata(b.riga_di(v.inizio),
                               QStringLiteral("peso della risposta (%...%) non supportato"));
                return false;
            }
            if (grezza.contains(QStringLiteral("->"))) {
                non_supportata(b.riga_di(v.inizio),
                               QStringLiteral("domanda ad abbinamento (->) non supportata"));
                return false;
            }
            const QString r = togli_escape(grezza).simplified();
            if (r.isEmpty()) {
                errore(b.riga_di(v.inizio), QStringLiteral("risposta vuota"));
                return false;
            }
            d.risposte.append(r);
            if (v.giusta) {
                ++giuste;
                d.corretta = int(d.risposte.size());
            }
        }
        if (giuste == int(voci.size())) {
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
};

} // namespace

Banca leggi_gift(const QString& testo, bool salta_non_supportate)
{
    Banca b;
    LettoreGift(b, salta_non_supportate).leggi(testo);
    return b;
}
