// Aiken: a question's text, its options "A. ..." or "A) ...", and "ANSWER: B".
#include "server/conversione/banca.h"
#include "server/conversione/lettura.h"

#include <QRegularExpression>

namespace {

// Reads the text line by line, gathering one question at a time in testo_ and opzioni_ until its
// ANSWER line, where chiudi checks it and adds it to the bank. Mistakes go into the bank's
// problems and the reading continues, so several can be told in one run.
class LettoreAiken
{
  public:
    LettoreAiken(Banca& b, bool salta) : b_(b), salta_(salta) {}

    void leggi(const QString& testo)
    {
        // A blank must follow the dot or bracket: "A. Roma" is an option, "A.Roma" is not.
        static const QRegularExpression opzione(QStringLiteral("^([A-Za-z])[.)][ \\t]+(.*)$"));
        static const QRegularExpression risposta(
            QStringLiteral("^ANSWER[ \\t]*:[ \\t]*(\\S*)[ \\t]*$"),
            QRegularExpression::CaseInsensitiveOption);
        const QStringList righe = testo.split(QLatin1Char('\n'));
        for (int i = 0; i < righe.size(); ++i) {
            QString riga = righe[i];
            if (riga.endsWith(QLatin1Char('\r'))) riga.chop(1);
            riga = riga.trimmed();
            const int n = i + 1;
            if (riga.isEmpty()) continue;
            // Tried before the other forms, as this line closes a question in whatever state it
            // is, even a discarded one.
            if (const auto m = risposta.match(riga); m.hasMatch()) {
                chiudi(n, m.captured(1));
                continue;
            }
            const auto o = opzione.match(riga);
            // Without question text before it, "A. Manzoni scrisse..." is not an option but the
            // beginning of a question.
            if (o.hasMatch() && !testo_.isEmpty()) {
                // The letter follows from the number of options read: after two of them 'A' + 2
                // asks for C.
                const QChar attesa = QLatin1Char(char('A' + opzioni_.size()));
                if (o.captured(1).toUpper() != attesa) {
                    errore(n, QStringLiteral("opzione %1 fuori ordine: qui ci vuole %2")
                                  .arg(o.captured(1), QString(attesa)));
                    scarta();
                    continue;
                }
                if (opzioni_.isEmpty()) riga_opzioni_ = n;
                opzioni_.append(o.captured(2).simplified());
                continue;
            }
            if (!opzioni_.isEmpty()) {
                errore(n, QStringLiteral("dopo le opzioni ci vuole la riga \"ANSWER: lettera\""));
                scarta();
                // This line may be the next question's text.
            }
            if (scartata_) continue;
            if (testo_.isEmpty()) inizio_ = n;
            // Question text over several lines becomes one line, its pieces joined by a blank.
            testo_ += (testo_.isEmpty() ? QString() : QStringLiteral(" ")) + riga;
        }
        // The text ended with a question still open. A discarded one has both fields empty and is
        // not reported a second time.
        if (!testo_.isEmpty() || !opzioni_.isEmpty())
            errore(inizio_, QStringLiteral("la domanda non ha la riga \"ANSWER: lettera\""));
    }

  private:
    void errore(int riga, const QString& testo)
    {
        b_.problemi.append({Problema::Gravita::Errore, riga, testo});
    }
    // Forgets what was gathered; scartata_ makes the lines that follow be ignored until an ANSWER
    // line, so the rest of a broken question raises no further errors.
    void scarta()
    {
        testo_.clear();
        opzioni_.clear();
        scartata_ = true;
    }

    // The state is copied and cleared before any check, so every early return leaves the reader
    // ready for the next question.
    void chiudi(int riga, const QString& lettera)
    {
        const bool era_scartata = scartata_;
        scartata_ = false;
        const QString testo = testo_;
        const QStringList opzioni = opzioni_;
        testo_.clear();
        opzioni_.clear();
        if (era_scartata) return;
        if (testo.isEmpty()) {
            errore(riga, QStringLiteral("\"ANSWER:\" senza una domanda prima"));
            return;
        }
        if (opzioni.isEmpty()) {
            errore(riga, QStringLiteral("la domanda non ha opzioni: scrivile come \"A. testo\""));
            return;
        }
        // Position from zero: "B" gives 1. An empty answer or one of several letters, such as
        // "AB", gives -1 and is refused below.
        const int k = lettera.size() == 1 ? lettera.toUpper()[0].unicode() - 'A' : -1;
        if (k < 0 || k >= opzioni.size()) {
            errore(riga, QStringLiteral("\"ANSWER: %1\": la risposta giusta va indicata con la "
                                        "lettera di un'opzione, da A a %2")
                             .arg(lettera, QString(QLatin1Char(char('A' + opzioni.size() - 1)))));
            return;
        }
        if (opzioni.size() > 5) {
            const QString cosa =
                QStringLiteral("%1 opzioni: il test ne mostra al massimo 5").arg(opzioni.size());
            if (salta_)
                b_.salta(riga_opzioni_ + 5, {}, {}, cosa);
            else
                errore(riga_opzioni_ + 5,
                       QStringLiteral("%1 (con --skip-unsupported la domanda viene saltata)")
                           .arg(cosa));
            return;
        }
        // Blanks made plain first, so a marker is found the same way in an exported text.
        QString t = normalizza_testo(testo);
        // Takes the markers out of `t` and returns what they said; the question keeps only the
        // remaining text.
        MarcatoriTesto m = estrai_marcatori(t);
        for (const QString& e : std::as_const(m.errori))
            errore(inizio_, e);
        if (!m.errori.isEmpty()) return;
        DomandaBanca d;
        d.riga = inizio_;
        d.testo = normalizza_testo(t);
        d.risposte = opzioni;
        // The bank counts answers from 1, while `k` counts from 0.
        d.corretta = k + 1;
        d.minuti = m.minuti;
        d.tipo_media = m.tipo_media;
        d.media = m.media;
        b_.domande.append(d);
    }

    // Held by reference: the bank must outlive the reader.
    Banca& b_;
    bool salta_;
    QString testo_;
    QStringList opzioni_;
    // Line of the first piece of the question's text, used in messages and as the question's own
    // line.
    int inizio_ = 0;
    int riga_opzioni_ = 0;
    bool scartata_ = false;
};

} // namespace

// `b` is filled through the reader's reference, and the reader is gone before it is returned.
Banca leggi_aiken(const QString& testo, bool salta_non_supportate)
{
    Banca b;
    LettoreAiken(b, salta_non_supportate).leggi(testo);
    return b;
}
