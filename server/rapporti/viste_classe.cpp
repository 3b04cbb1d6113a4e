/*
 * Turns results already in memory into the text of the `results` views: aligned tables for a
 * terminal and CSV for a spreadsheet. The table functions first collect the names to find the
 * column width, then append padded rows to one string, passing names and other network text
 * through `testo_visibile` themselves. The CSV functions hand raw cells to `Csv`, which does the
 * escaping, the quoting and the choice of separators. The class views hold no results of their
 * own: their rows point by index into the list of results, so the class situation must have been
 * built from that same list, in the same order. Scores and marks are computed on the fly from the
 * right answers and the total, with the scale in the options.
 */
#include "server/rapporti/viste_classe.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The terminal tables use a decimal comma whatever the options say; the CSV views ask
// `Csv::decimale()` instead.
const QChar virgola(QLatin1Char(','));

// A CSV file, RFC 4180 or the flavour a spreadsheet set up for Italy opens as columns.
class Csv
{
  public:
    explicit Csv(bool excel) : excel_(excel)
    {
        // Put in before any row, so it stands once at the very start. It lets Excel recognise the
        // text as Unicode and show accented letters correctly when the file is saved as UTF-8.
        if (excel_) testo_ += QChar(0xFEFF);
    }
    // Numbers must be formatted with this before they reach `riga`, which does not convert them.
    // It differs from the cell separator in both flavours: 7,5 goes between semicolons and 7.5
    // between commas, so a decimal number needs no quotes.
    QChar decimale() const { return excel_ ? QLatin1Char(',') : QLatin1Char('.'); }
    // The number of cells is not checked: a caller must pass as many as in its header row, with an
    // empty string for a missing value, or the later columns shift. Each row ends with CR LF, the
    // last one included.
    void riga(const QStringList& celle)
    {
        QStringList fatte;
        for (const QString& c : celle)
            fatte.append(cella(c));
        testo_ += fatte.join(excel_ ? QLatin1Char(';') : QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    QString testo() const { return testo_; }

  private:
    // The steps depend on their order. Control characters are escaped first, so the later tests
    // see the text that will be written; then a formula is disarmed with an apostrophe, which also
    // keeps it out of the ="..." form, since it no longer starts with a digit; quoting comes last,
    // on the final text.
    QString cella(const QString& grezza) const
    {
        // A cell that a spreadsheet would take for a formula is written as text.
        static const QString inneschi = QStringLiteral("=+-@\t\r");
        // Network text shows its control characters as escapes, as in the terminal.
        QString c = testo_visibile(grezza);
        // Exempts plain negative numbers from the apostrophe: -3 and -0,25 stay numbers, while
        // -1+2 becomes '-1+2 and =A1 becomes '=A1.
        static const QRegularExpression numero(QStringLiteral("^-?[0-9]+([.,][0-9]+)?$"));
        if (!c.isEmpty() && inneschi.contains(c.front()) && !numero.match(c).hasMatch())
            c.prepend(QLatin1Char('\''));
        // Not quoted again: Calc set to read quoted cells as text would show the formula.
        if (excel_ && da_tenere_come_testo(c)) return QStringLiteral("=\"%1\"").arg(c);
        const QChar separatore = excel_ ? QLatin1Char(';') : QLatin1Char(',');
        // Besides the separator, quotes and line breaks, spaces at either end call for quotes,
        // because some readers trim them from a bare cell.
        const bool virgolette = c.contains(separatore) || c.contains(QLatin1Char('"')) ||
                                c.contains(QLatin1Char('\r')) || c.contains(QLatin1Char('\n')) ||
                                c.startsWith(QLatin1Char(' ')) || c.endsWith(QLatin1Char(' '));
        if (!virgolette) return c;
        // Inner quotes are doubled before the outer ones are added, or the outer ones would be
        // doubled too: a"b becomes "a""b".
        c.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + c + QLatin1Char('"');
    }

    // Excel and Calc set up for Italy read 3:1 as a time, 2026-12-16 or 1/2 as a date, 10.0.0.5
    // or 2 5 as a number, VERO as true: such a cell goes as a formula giving the text itself,
    // ="3:1", which both show as 3:1. Whole numbers, decimal commas and percentages (the
    // facility, 90%) stay numbers.
    static bool da_tenere_come_testo(const QString& c)
    {
        // Unlike the pattern in `cella`, this one refuses the decimal point and accepts a percent
        // sign: 7,5 and 90% stay numbers, while 7.5 goes out as ="7.5", since an Italian
        // spreadsheet could read it as a date.
        static const QRegularExpression numero(QStringLiteral("^-?[0-9]+(,[0-9]+)?%?$"));
        static const QRegularExpression vero_falso(QStringLiteral("^(vero|falso|true|false)$"),
                                                   QRegularExpression::CaseInsensitiveOption);
        // Longer texts are no dates or times, and a formula's text stops at 255 characters.
        static const QRegularExpression da_citare(QStringLiteral("[\";\\r\\n]|^\\s|\\s$"));
        // The characters refused here cover the cases `cella` would quote in this flavour, so a
        // cell sent as ="..." can skip the quoting. The limit of 250 leaves a little room under
        // the 255 of a formula's text; a longer cell goes on as ordinary text.
        if (c.isEmpty() || c.size() > 250 || da_citare.match(c).hasMatch()) return false;
        if (numero.match(c).hasMatch()) return false;
        // Looking at the first character is enough for dates, times and addresses, which begin
        // with a digit. A text such as -1/2 does not get here as it was: `cella` has already put
        // an apostrophe before it.
        return c.front().isDigit() || vero_falso.match(c).hasMatch();
    }

    bool excel_;
    QString testo_;
};

QString domande_errate(const QList<RispostaErrata>& errate)
{
    // Sorted as numbers in a copy, before they become text: as strings, 10 would come before 2.
    // Questions 10, 2 and 7 give "2 7 10", and no wrong answers give an empty string.
    QList<int> numeri;
    for (const RispostaErrata& r : errate)
        numeri.append(r.domanda);
    std::sort(numeri.begin(), numeri.end());
    QStringList parti;
    for (int n : numeri)
        parti.append(QString::number(n));
    return parti.join(QLatin1Char(' '));
}

// An imported result had no connection.
QString connessione(const EsitoRegistrato& e)
{
    // The CSV leaves the cell empty, where the terminal table shows a dash.
    return e.importato() ? QString() : e.ip_connessione;
}

// The rescue file an imported result came from; empty for a network delivery.
QString segno_importato(const EsitoRegistrato& e)
{
    return e.importato() ? QStringLiteral("sì (%1)").arg(e.importato_da) : QString();
}

// Beside a result the corrections of the keys changed: what was delivered.
QString segno_rettificato(const EsitoRegistrato& e, QChar sep)
{
    // `consegnato` is set only on a result that the corrections changed, and holds the old
    // figures, while `esatte` and `totale` are the current ones. The text opens with two spaces
    // because callers attach it to the end of a row.
    if (!e.consegnato) return {};
    return QStringLiteral("  rettificato (consegnato %1/%2, %3)")
        .arg(e.consegnato->esatte)
        .arg(e.consegnato->totale)
        .arg(testo_punteggio(e.consegnato->esatte, e.consegnato->totale, sep));
}

// The score as delivered, whatever the corrections.
QString punteggio_originale(const EsitoRegistrato& e, QChar sep)
{
    // Falls back to the current figures when nothing changed, so the column is filled for every
    // result and can be used by itself.
    return e.consegnato ? testo_punteggio(e.consegnato->esatte, e.consegnato->totale, sep)
                        : testo_punteggio(e.esatte, e.totale, sep);
}

// "rettificata: B,C", "annullata": a question's correction as the views name it.
QString nome_rettifica(const RapportoDomanda& d)
{
    if (d.rettifica.isEmpty()) return {};
    if (d.rettifica == QLatin1String("annullata")) return d.rettifica;
    return QStringLiteral("%1: %2").arg(d.rettifica, d.correzione);
}

QString risposte_date(const QList<RispostaErrata>& errate)
{
    // Pairs of question and answer given, in the order of the list and not sorted as in
    // `domande_errate`: answer 1 to question 3 and answer 2 to question 5 give "3:1 5:2".
    QStringList parti;
    for (const RispostaErrata& r : errate)
        parti.append(QStringLiteral("%1:%2").arg(r.domanda).arg(r.risposta));
    return parti.join(QLatin1Char(' '));
}

int larghezza(const QStringList& testi, int minima)
{
    // Callers pass the length of the column's heading as the minimum, so the heading fits even
    // when the list is empty.
    int l = minima;
    for (const QString& t : testi)
        l = std::max(l, int(t.size()));
    // The cap keeps one very long name from widening the whole table. Nothing is cut: `arg` only
    // pads, so a name of 55 characters is shown in full and pushes the rest of its own row to the
    // right.
    return std::min(l, 40);
}

QString percentuale(double quota)
{
    // Takes a fraction, not a percentage, and rounds to a whole number: 0.875 gives 88%. Having no
    // decimals, it needs no separator.
    return QStringLiteral("%1%").arg(qRound(quota * 100));
}

QString sezione_scartati_e_aperti(const DatiRaccolti& dati)
{
    // The two lists of refused messages appear only when they have something to show; the count of
    // open downloads is printed even when it is 0.
    QString t;
    if (!dati.scartati.isEmpty()) {
        t += QStringLiteral("\nMessaggi scartati (nessuna conferma inviata): %1\n")
                 .arg(dati.scartati.size());
        for (const Scartato& s : dati.scartati)
            t += QStringLiteral("%1  %2  %3\n")
                     .arg(ora_locale(s.ricevuto), -19)
                     .arg(testo_visibile(s.ip_connessione), -16)
                     .arg(testo_visibile(s.motivo));
    }
    if (!dati.non_conservati.isEmpty()) {
        // Sums the messages and not the addresses: two addresses with 30 and 12 refused messages
        // give 42, followed by one line for each address.
        qint64 totale = 0;
        for (const auto& n : dati.non_conservati)
            totale += n.second;
        t += QStringLiteral("\nAltri messaggi scartati, contati ma non conservati (troppi dallo "
                            "stesso indirizzo o in tutto): %1\n")
                 .arg(totale);
        for (const auto& n : dati.non_conservati)
            t += QStringLiteral("  %1  %2\n").arg(testo_visibile(n.first), -16).arg(n.second);
    }
    const QList<ScaricamentoAperto> aperti =
        scaricamenti_senza_consegna(dati.scaricamenti, dati.esiti);
    t += QStringLiteral("\nQuestionari scaricati e non ancora consegnati: %1\n").arg(aperti.size());
    for (const ScaricamentoAperto& a : aperti)
        t += QStringLiteral("  dalle %1  da %2\n").arg(ora_locale(a.momento), a.indirizzo);
    return t;
}

} // namespace

QString ora_locale(const QDateTime& t)
{
    // The result has 19 characters, the width the tables reserve for it, and goes from year to
    // second, so sorting it as text sorts by time. An invalid time gives an empty string.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString nome_stato(StatoStudente stato)
{
    // Without a default case the compiler can warn when a state is added to the enum and not here.
    // The longest name, "non consegnato", has 14 characters, the width of the state column in
    // `tabella_classe`: a longer one would need a wider column.
    switch (stato) {
    case StatoStudente::Consegnato:
        return QStringLiteral("consegnato");
    case StatoStudente::NonConsegnato:
        return QStringLiteral("non consegnato");
    case StatoStudente::Assente:
        return QStringLiteral("assente");
    }
    return {};
}

QString tabella_risultati(const DatiRaccolti& dati, const OpzioniViste& o)
{
    const QChar sep = virgola;
    // Parallel to `dati.esiti`, and built before the heading because the width of the column
    // depends on all the names. A corrected name is shown as typed, then an arrow, then the name
    // assigned, and the width counts the whole text.
    QStringList nomi;
    for (const EsitoRegistrato& e : dati.esiti)
        nomi.append(testo_visibile(e.nome) +
                    (e.nome_assegnato.isEmpty()
                         ? QString()
                         : QStringLiteral(" → ") + testo_visibile(e.nome_assegnato)));
    const int ln = larghezza(nomi, 4);
    QString t = QStringLiteral("Risultati ricevuti: %1\n").arg(dati.esiti.size());
    if (!dati.esiti.isEmpty()) {
        // Negative widths align to the left and positive ones to the right. The heading and the
        // rows repeat the same widths, so a change to one must be made in the other.
        t += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9\n")
                 .arg(QStringLiteral("ricevuto"), -19)
                 .arg(QStringLiteral("nome"), -ln)
                 .arg(QStringLiteral("ip (messaggio)"), -15)
                 .arg(QStringLiteral("ip (connessione)"), -16)
                 .arg(QStringLiteral("via"), -9)
                 .arg(QStringLiteral("esatte"), 7)
                 .arg(QStringLiteral("punteggio"), 9)
                 .arg(QStringLiteral("voto"), 5)
                 .arg(QStringLiteral("domande errate"));
        for (int i = 0; i < dati.esiti.size(); ++i) {
            const EsitoRegistrato& e = dati.esiti[i];
            t += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9\n")
                     .arg(ora_locale(e.ricevuto), -19)
                     .arg(nomi[i], -ln)
                     .arg(testo_visibile(e.ip_messaggio), -15)
                     .arg(e.importato() ? QStringLiteral("-") : e.ip_connessione, -16)
                     .arg(e.importato() ? QStringLiteral("importato") : QStringLiteral("rete"), -9)
                     .arg(QStringLiteral("%1/%2").arg(e.esatte).arg(e.totale), 7)
                     .arg(testo_punteggio(e.esatte, e.totale, sep), 9)
                     .arg(testo_voto(o.scala.voto(e.esatte, e.totale), o.scala, sep), 5)
                     .arg(domande_errate(e.errate));
            // The row already ends with its newline, so the note goes in just before that last
            // character. The size is read again for the next note, which therefore follows this
            // one on the same line.
            if (e.consegnato) t.insert(t.size() - 1, segno_rettificato(e, sep));
            // `value(i)` gives an empty list past the end, so `avvisi` may be shorter than `esiti`
            // or empty. Direct indexing is used only after this test has shown that the entry
            // exists.
            if (!dati.avvisi.value(i).isEmpty())
                t.insert(t.size() - 1,
                         QStringLiteral("  da verificare: ") +
                             testo_visibile(dati.avvisi[i].join(QStringLiteral("; "))));
        }
    }
    qsizetype rettificati = 0;
    for (const EsitoRegistrato& e : dati.esiti)
        rettificati += e.consegnato ? 1 : 0;
    // Shown whenever corrections are in force, even if they changed no result and the count is 0.
    // The map is walked in key order, so the questions come out in ascending order.
    if (!dati.rettifiche.isEmpty()) {
        QStringList domande;
        for (const RettificaDomanda& r : dati.rettifiche)
            domande.append(QStringLiteral("%1=%2").arg(r.domanda).arg(valore_rettifica(r)));
        t += QStringLiteral("\nChiavi corrette dopo la prova: %1; risultati rettificati: %2\n")
                 .arg(domande.join(QStringLiteral(", ")))
                 .arg(rettificati);
    }
    // Counts results and not reasons: a result with two reasons adds 1. The line is left out when
    // there is nothing to check.
    qsizetype da_verificare = 0;
    for (const QStringList& a : dati.avvisi)
        da_verificare += a.isEmpty() ? 0 : 1;
    if (da_verificare > 0)
        t += QStringLiteral("\nRisultati da verificare: %1 (vedi \"da verificare\" in fondo alla "
                            "riga)\n")
                 .arg(da_verificare);
    return t + sezione_scartati_e_aperti(dati);
}

QString tabella_classe(const SituazioneClasse& s, const DatiRaccolti& dati, const OpzioniViste& o)
{
    const QChar sep = virgola;
    QStringList nomi;
    for (const RigaClasse& r : s.studenti)
        nomi.append(testo_visibile(r.studente));
    const int ln = larghezza(nomi, 8);
    // Counted on the students' states and not on the results received, so a student who delivered
    // three times counts once and a delivery outside the list does not count.
    int consegnati = 0;
    for (const RigaClasse& r : s.studenti)
        consegnati += r.stato == StatoStudente::Consegnato ? 1 : 0;
    QString t =
        QStringLiteral("Classe: %1, %2\n")
            .arg(s.studenti.size() == 1 ? QStringLiteral("1 studente")
                                        : QStringLiteral("%1 studenti").arg(s.studenti.size()))
            .arg(consegnati == 1 ? QStringLiteral("1 ha consegnato")
                                 : QStringLiteral("%1 hanno consegnato").arg(consegnati));
    t += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
             .arg(QStringLiteral("studente"), -ln)
             .arg(QStringLiteral("stato"), -14)
             .arg(QStringLiteral("esatte"), 7)
             .arg(QStringLiteral("punteggio"), 9)
             .arg(QStringLiteral("voto"), 5)
             .arg(QStringLiteral("consegnato alle"));
    for (int i = 0; i < s.studenti.size(); ++i) {
        const RigaClasse& r = s.studenti[i];
        // A negative index means that the student has no result. The row stops after the state,
        // and `dati.esiti` must not be read with that index.
        if (r.esito < 0) {
            t += QStringLiteral("%1  %2\n").arg(nomi[i], -ln).arg(nome_stato(r.stato));
            continue;
        }
        const EsitoRegistrato& e = dati.esiti[r.esito];
        // The last two places touch because the notes bring their own leading spaces: a row
        // without notes ends right after the time. In order they give the number of deliveries,
        // the name as typed if another was assigned, and the correction.
        t += QStringLiteral("%1  %2  %3  %4  %5  %6%7\n")
                 .arg(nomi[i], -ln)
                 .arg(nome_stato(r.stato), -14)
                 .arg(QStringLiteral("%1/%2").arg(e.esatte).arg(e.totale), 7)
                 .arg(testo_punteggio(e.esatte, e.totale, sep), 9)
                 .arg(testo_voto(o.scala.voto(e.esatte, e.totale), o.scala, sep), 5)
                 .arg(ora_locale(e.ricevuto) +
                      (e.importato() ? QStringLiteral(" (importato)") : QString()))
                 .arg((r.consegne > 1
                           ? QStringLiteral("  (%1 consegne: vale l'ultima)").arg(r.consegne)
                           : QString()) +
                      (e.nome_assegnato.isEmpty()
                           ? QString()
                           : QStringLiteral("  (digitato: %1)").arg(testo_visibile(e.nome))) +
                      segno_rettificato(e, sep));
    }
    // These downloads cannot be matched to students, so they are listed by time and address and
    // not beside the names above.
    if (!s.aperti.isEmpty()) {
        t += QStringLiteral("\nChi non ha consegnato può avere ancora il test aperto: %1 (lo "
                            "scaricamento non porta il nome):\n")
                 .arg(s.aperti.size() == 1
                          ? QStringLiteral("1 questionario scaricato e non consegnato")
                          : QStringLiteral("%1 questionari scaricati e non consegnati")
                                .arg(s.aperti.size()));
        for (const ScaricamentoAperto& a : s.aperti)
            t += QStringLiteral("  dalle %1  da %2\n").arg(ora_locale(a.momento), a.indirizzo);
    }
    if (!s.fuori_elenco.isEmpty()) {
        t += QStringLiteral("\nConsegne con un nome che non è nell'elenco: %1\n")
                 .arg(s.fuori_elenco.size());
        for (const EsitoFuoriElenco& f : s.fuori_elenco) {
            // Unlike a student's row, this index is used without a test for a negative value: an
            // entry outside the list must point to an existing result.
            const EsitoRegistrato& e = dati.esiti[f.esito];
            // The name is padded to the width found for the class list, so a longer name here
            // shifts only its own line.
            t += QStringLiteral("  %1  %2  %3  voto %4  da %5%6\n")
                     .arg(ora_locale(e.ricevuto))
                     .arg(testo_visibile(e.nome), -ln)
                     .arg(QStringLiteral("%1/%2").arg(e.esatte).arg(e.totale), 7)
                     .arg(testo_voto(o.scala.voto(e.esatte, e.totale), o.scala, sep))
                     .arg(e.ip_connessione)
                     .arg(f.suggerito.isEmpty()
                              ? QString()
                              : QStringLiteral("  forse: %1").arg(testo_visibile(f.suggerito)));
        }
    }
    if (!dati.scartati.isEmpty())
        t += QStringLiteral("\nMessaggi scartati (nessuna conferma inviata): %1 (elenco completo "
                            "con results senza --class)\n")
                 .arg(dati.scartati.size());
    return t;
}

QString tabella_domande(const RapportoDomande& r)
{
    QString t = QStringLiteral("Domande, dalla più sbagliata (%1)\n")
                    .arg(r.esiti == 1 ? QStringLiteral("1 risultato")
                                      : QStringLiteral("%1 risultati").arg(r.esiti));
    if (!r.completo)
        t += QStringLiteral("Non tutti hanno avuto tutte le domande: facilità e discriminazione "
                            "non sono calcolate.\n");
    t += QStringLiteral("%1  %2  %3  %4  %5\n")
             .arg(QStringLiteral("domanda"), 7)
             .arg(QStringLiteral("errate"), 6)
             .arg(QStringLiteral("facilità"), 8)
             .arg(QStringLiteral("discrim."), 8)
             .arg(QStringLiteral("testo"));
    // Rows follow the order of `r.domande`: nothing is sorted here, and the heading's "dalla più
    // sbagliata" relies on the report arriving already sorted. A figure that the report leaves
    // unset is shown as a dash.
    for (const RapportoDomanda& d : r.domande) {
        t += QStringLiteral("%1  %2  %3  %4  %5%6\n")
                 .arg(d.numero, 7)
                 .arg(d.errate, 6)
                 .arg(d.facilita ? percentuale(*d.facilita) : QStringLiteral("-"), 8)
                 .arg(d.discriminazione ? numero_decimale(*d.discriminazione, 2, virgola)
                                        : QStringLiteral("-"),
                      8)
                 .arg(inizio_testo(d.testo, 50))
                 .arg((d.rettifica.isEmpty() ? QString()
                                             : QStringLiteral("  [%1]").arg(nome_rettifica(d))) +
                      (d.da_rivedere ? QStringLiteral("  [da rivedere]") : QString()));
        if (!d.scelte_errate.isEmpty()) {
            QStringList scelte;
            for (const auto& [risposta, quante] : d.scelte_errate) {
                // Answers are numbered from 1 and the texts from 0, hence the -1. `value` gives an
                // empty text when the index is out of range, and then only the number is shown:
                // "2: 5" for answer 2 chosen five times.
                const QString testo = inizio_testo(d.testi_risposte.value(risposta - 1), 20);
                scelte.append(
                    testo.isEmpty()
                        ? QStringLiteral("%1: %2").arg(risposta).arg(quante)
                        : QStringLiteral("%1 «%2»: %3").arg(risposta).arg(testo).arg(quante));
            }
            // An empty text padded to 27 makes the indent that starts this line under the
            // "discrim." column: 7+2+6+2+8+2. It has to follow any change to the widths above.
            t += QStringLiteral("%1risposte sbagliate scelte: %2\n")
                     .arg(QString(), 27)
                     .arg(scelte.join(QStringLiteral(", ")));
        }
    }
    return t;
}

namespace {

// Empty where the result carries no such figure.
QString numero_o_vuoto(int n)
{
    // A negative number stands for a missing figure and leaves the cell empty, while a recorded
    // zero is written as 0, so the two can be told apart.
    return n < 0 ? QString() : QString::number(n);
}

} // namespace

QString csv_risultati(const QList<EsitoRegistrato>& esiti, const OpzioniViste& o,
                      const QList<QStringList>& avvisi)
{
    Csv csv(o.excel);
    csv.riga({QStringLiteral("ricevuto"), QStringLiteral("nome"), QStringLiteral("ip_messaggio"),
              QStringLiteral("ip_connessione"), QStringLiteral("esatte"), QStringLiteral("totale"),
              QStringLiteral("punteggio"), QStringLiteral("voto"), QStringLiteral("domande_errate"),
              QStringLiteral("risposte_date"), QStringLiteral("questionario"),
              QStringLiteral("da_verificare"), QStringLiteral("importato"),
              QStringLiteral("nome_assegnato"), QStringLiteral("uscite"),
              QStringLiteral("secondi_fuori"), QStringLiteral("punteggio_originale"),
              QStringLiteral("rettificato")});
    for (qsizetype i = 0; i < esiti.size(); ++i) {
        const EsitoRegistrato& e = esiti[i];
        // Cells go by position and must keep the order of the 18 headings above. Names and
        // addresses are passed raw because `Csv` makes them visible itself. Two reasons joined by
        // "; " contain the separator of the Excel flavour, so there the cell comes out quoted.
        // Without `avvisi` the column stays empty.
        csv.riga({ora_locale(e.ricevuto), e.nome, e.ip_messaggio, connessione(e),
                  QString::number(e.esatte), QString::number(e.totale),
                  testo_punteggio(e.esatte, e.totale, csv.decimale()),
                  testo_voto(o.scala.voto(e.esatte, e.totale), o.scala, csv.decimale()),
                  domande_errate(e.errate), risposte_date(e.errate), e.questionario,
                  avvisi.value(i).join(QStringLiteral("; ")), segno_importato(e), e.nome_assegnato,
                  numero_o_vuoto(e.uscite), numero_o_vuoto(e.secondi_fuori),
                  punteggio_originale(e, csv.decimale()),
                  e.consegnato ? QStringLiteral("sì") : QString()});
    }
    return csv.testo();
}

QString csv_classe(const SituazioneClasse& s, const QList<EsitoRegistrato>& esiti,
                   const OpzioniViste& o)
{
    Csv csv(o.excel);
    // The 16 columns are written in three places: here, in `riga_esito` and in the row of a
    // student without a result. A new column must be added to all three at the same position.
    csv.riga({QStringLiteral("studente"), QStringLiteral("stato"), QStringLiteral("nome_digitato"),
              QStringLiteral("ricevuto"), QStringLiteral("esatte"), QStringLiteral("totale"),
              QStringLiteral("punteggio"), QStringLiteral("voto"), QStringLiteral("consegne"),
              QStringLiteral("ip_connessione"), QStringLiteral("nome_suggerito"),
              QStringLiteral("importato"), QStringLiteral("uscite"),
              QStringLiteral("secondi_fuori"), QStringLiteral("punteggio_originale"),
              QStringLiteral("rettificato")});
    // Shared by students with a result and by deliveries outside the list, so both fill the
    // columns in the same way. `i` must be a valid index into `esiti`.
    const auto riga_esito = [&](const QString& studente, const QString& stato, int i, int consegne,
                                const QString& suggerito) {
        const EsitoRegistrato& e = esiti[i];
        csv.riga({studente, stato, e.nome, ora_locale(e.ricevuto), QString::number(e.esatte),
                  QString::number(e.totale), testo_punteggio(e.esatte, e.totale, csv.decimale()),
                  testo_voto(o.scala.voto(e.esatte, e.totale), o.scala, csv.decimale()),
                  QString::number(consegne), connessione(e), suggerito, segno_importato(e),
                  numero_o_vuoto(e.uscite), numero_o_vuoto(e.secondi_fuori),
                  punteggio_originale(e, csv.decimale()),
                  e.consegnato ? QStringLiteral("sì") : QString()});
    };
    for (const RigaClasse& r : s.studenti) {
        // A student has one row however many deliveries were made: the figures are those of the
        // result pointed to, and "consegne" tells how many there were. Without a result, the ninth
        // cell is 0 and the others after the state are empty.
        if (r.esito >= 0)
            riga_esito(r.studente, nome_stato(r.stato), r.esito, r.consegne, {});
        else
            csv.riga({r.studente,
                      nome_stato(r.stato),
                      {},
                      {},
                      {},
                      {},
                      {},
                      {},
                      QStringLiteral("0"),
                      {},
                      {},
                      {},
                      {},
                      {},
                      {},
                      {}});
    }
    // Each delivery outside the list has its own row, hence the fixed count of 1, even when two
    // carry the same name. The student column stays empty and the typed name goes in its own
    // column.
    for (const EsitoFuoriElenco& f : s.fuori_elenco)
        riga_esito({}, QStringLiteral("non in elenco"), f.esito, 1, f.suggerito);
    return csv.testo();
}

QString csv_domande(const RapportoDomande& r, const OpzioniViste& o)
{
    Csv csv(o.excel);
    csv.riga({QStringLiteral("domanda"), QStringLiteral("testo"), QStringLiteral("errate"),
              QStringLiteral("facilita"), QStringLiteral("discriminazione"),
              QStringLiteral("da_rivedere"), QStringLiteral("risposte_errate_scelte"),
              QStringLiteral("rettifica")});
    for (const RapportoDomanda& d : r.domande) {
        QStringList scelte;
        // Answer 1 chosen four times and answer 3 twice give "1:4 3:2". A single pair such as 3:2
        // would look like a time to a spreadsheet, and the Excel flavour of `Csv` sends it as
        // text.
        for (const auto& [risposta, quante] : d.scelte_errate)
            scelte.append(QStringLiteral("%1:%2").arg(risposta).arg(quante));
        // A figure that was not computed leaves its cell empty, not a dash as in the terminal
        // table, so the column holds nothing but numbers.
        csv.riga(
            {QString::number(d.numero), inizio_testo(d.testo, 80), QString::number(d.errate),
             d.facilita ? percentuale(*d.facilita) : QString(),
             d.discriminazione ? numero_decimale(*d.discriminazione, 2, csv.decimale()) : QString(),
             d.da_rivedere ? QStringLiteral("sì") : QString(), scelte.join(QLatin1Char(' ')),
             nome_rettifica(d)});
    }
    return csv.testo();
}
