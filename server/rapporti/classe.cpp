/*
 * Turns a class list and the delivered results into marks, a situation per student and a report
 * per question, keeping no state between calls. Names meet through `chiave_nome`: the list reader
 * finds duplicates and files allowances by it, the teacher's assignments are matched by it, and
 * `situazione_classe` looks deliveries up with it. Assigned names must therefore be set before the
 * situation is computed, or those deliveries are looked up as typed. Downloads have no name and
 * are paired with deliveries by address and time. In the question report, texts and counts are
 * joined by question number.
 */
#include "server/rapporti/classe.h"

#include "core/cp1252.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

// ---- scores and marks

int punteggio_arrotondato(int esatte, int totale)
{
    // An empty test scores 0 instead of dividing by zero. For 2 of 3 the formula below gives
    // (40000 + 3) / 6 = 6667; adding `totale` before dividing by twice the total is what rounds
    // halves up.
    if (totale <= 0) return 0;
    // 10000 * esatte / totale, halves up, in whole numbers.
    return int((20000LL * esatte + totale) / (2LL * totale));
}

QString ScalaVoti::controlla() const
{
    static const QList<double> passi = {0.01, 0.1, 0.25, 0.5, 1};
    // Finiteness is tested first because NaN compares false with everything and would slip through
    // the range checks.
    if (!std::isfinite(minimo) || !std::isfinite(massimo) || minimo < 0 || massimo > 100)
        return QStringLiteral("il voto minimo e il massimo vanno da 0 a 100");
    if (minimo >= massimo)
        return QStringLiteral("il voto minimo (--mark-min) deve essere minore del massimo "
                              "(--mark-max)");
    // Exact comparison of doubles: a step passes when it is the same double as one of the
    // literals, so a computed value such as 0.1 + 0.2 - 0.2 may be refused.
    if (!std::any_of(passi.begin(), passi.end(), [this](double p) { return p == passo; }))
        return QStringLiteral("--mark-step vuole 0.01, 0.1, 0.25, 0.5 oppure 1");
    return {};
}

double ScalaVoti::voto(int esatte, int totale) const
{
    const double quota = totale > 0 ? double(esatte) / totale : 0;
    const double v = minimo + (massimo - minimo) * quota;
    // The small allowance keeps 6.25 from becoming 6.2 because of how 0.1 is stored.
    const double passi = std::floor(v / passo + 0.5 + 1e-9);
    // Steps are counted from 0, not from `minimo`, so rounding can leave the scale: with a maximum
    // of 9.75 and a step of 0.5, a perfect test gives 20 steps, or 10, and is brought back to
    // 9.75. The clamp needs `minimo` not above `massimo`, which `controlla` ensures.
    return std::clamp(passi * passo, minimo, massimo);
}

QString numero_decimale(double valore, int decimali, QChar separatore)
{
    // QString::number writes a dot whatever the locale, so replacing the dot is enough.
    QString t = QString::number(valore, 'f', decimali);
    if (separatore != QLatin1Char('.')) t.replace(QLatin1Char('.'), separatore);
    return t;
}

QString testo_punteggio(int esatte, int totale, QChar separatore)
{
    const int p = punteggio_arrotondato(esatte, totale);
    // The fraction is padded to two digits: 1 of 20 gives 500, printed "5,00" and not "5,0".
    return QStringLiteral("%1%2%3")
        .arg(p / 100)
        .arg(separatore)
        .arg(p % 100, 2, 10, QLatin1Char('0'));
}

QString testo_voto(double voto, const ScalaVoti& scala, QChar separatore)
{
    // A step of 0.1 also gets two decimals here; the superfluous zero is removed below.
    const int decimali = scala.passo >= 1 ? 0 : scala.passo >= 0.5 ? 1 : 2;
    QString t = numero_decimale(voto, decimali, separatore);
    // 6,50 reads better as 6,5; a whole mark needs no decimals.
    if (decimali > 0) {
        // Runs only when there are decimals, otherwise "10" would shrink to "1". The separator
        // stops the loop, so "10,00" becomes "10," and then "10".
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(separatore)) t.chop(1);
    }
    return t;
}

// ---- the class list

namespace {

// "+30%" or "+10": the allowance after a line's semicolon; nullopt when malformed.
std::optional<TempoExtra> leggi_tempo_extra(const QString& testo)
{
    // At most three digits, so the conversion to int cannot overflow, and no leading zero, which
    // also rules out "+0". A blank between the plus sign and the number is refused.
    static const QRegularExpression forma(QStringLiteral("^\\+([1-9][0-9]{0,2})(%?)$"));
    const QRegularExpressionMatch m = forma.match(testo.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int n = m.captured(1).toInt();
    TempoExtra t;
    if (m.captured(2).isEmpty()) {
        // The two limits differ: "+240" is accepted as minutes, while "+240%" is refused.
        if (n > massimo_minuti_extra) return std::nullopt;
        t.minuti = n;
    } else {
        if (n > massimo_percento_extra) return std::nullopt;
        t.percento = n;
    }
    return t;
}

} // namespace

ElencoClasse leggi_elenco_classe(const QByteArray& contenuto)
{
    ElencoClasse e;
    // Key of each accepted name with its 1-based line, for the duplicate warning.
    QHash<QString, int> visti;
    const QStringList righe = da_utf8_o_cp1252(contenuto).split(QLatin1Char('\n'));
    for (int i = 0; i < righe.size(); ++i) {
        // Also drops the carriage return left by Windows line ends.
        QString riga = righe[i].simplified();
        // The header: a name never holds '=', so these lines are not taken for students.
        if (e.studenti.isEmpty() && !riga.isEmpty()) {
            QString campo = riga;
            if (campo.startsWith(QLatin1Char('#'))) campo = campo.mid(1).trimmed();
            const qsizetype uguale = campo.indexOf(QLatin1Char('='));
            // Without '=' the index is -1 and `left` returns the whole text, so a line reading
            // just "classe" yields a matching key; the `uguale > 0` test below keeps it from being
            // taken as a header.
            const QString chiave = campo.left(uguale).trimmed().toLower();
            if (uguale > 0 &&
                (chiave == QLatin1String("scuola") || chiave == QLatin1String("classe"))) {
                (chiave == QLatin1String("scuola") ? e.scuola : e.classe) =
                    testo_visibile(campo.mid(uguale + 1).trimmed());
                // Must come before the '#' test, which would discard "# Classe = 3B" as a comment.
                // Other lines with '=' go on as ordinary lines.
                continue;
            }
        }
        if (riga.isEmpty() || riga.startsWith(QLatin1Char('#'))) continue;
        std::optional<TempoExtra> extra;
        if (const qsizetype punto_e_virgola = riga.indexOf(QLatin1Char(';'));
            punto_e_virgola >= 0) {
            // Whatever follows the first semicolon must be a valid allowance; "Verdi Luca;" with
            // nothing after it is an error too, and its name is not added.
            extra = leggi_tempo_extra(riga.mid(punto_e_virgola + 1));
            if (!extra) {
                e.errori.append(
                    QStringLiteral("riga %1: \"%2\": dopo il punto e virgola va il tempo in più, "
                                   "come \"+10\" (minuti) o \"+30%\" (della durata della prova), "
                                   "fino a +%3 o +%4%")
                        .arg(QString::number(i + 1), testo_visibile(riga),
                             QString::number(massimo_minuti_extra),
                             QString::number(massimo_percento_extra)));
                continue;
            }
            riga = riga.left(punto_e_virgola).trimmed();
        }
        const QString chiave = chiave_nome(riga);
        // A line of punctuation alone, or an allowance without a name, leaves no key and is
        // skipped without a message.
        if (chiave.isEmpty()) continue;
        if (const auto it = visti.constFind(chiave); it != visti.cend()) {
            e.avvisi.append(QStringLiteral("riga %1: %2 è già alla riga %3")
                                .arg(i + 1)
                                .arg(testo_visibile(riga))
                                .arg(it.value()));
            // The first line wins, allowance included: an allowance written on the repeated line
            // is not recorded.
            continue;
        }
        visti.insert(chiave, i + 1);
        e.studenti.append(riga);
        if (extra) e.tempo_extra.insert(chiave, *extra);
    }
    return e;
}

bool leggi_file_elenco_classe(const QString& percorso, ElencoClasse& elenco, QString& errore)
{
    QFile f(percorso);
    // A class list is a few kilobytes: anything huge is the wrong file.
    constexpr qint64 massimo = 1 << 20;
    if (!f.open(QIODevice::ReadOnly)) {
        errore = QStringLiteral("non riesco a leggere l'elenco della classe %1: %2")
                     .arg(percorso, f.errorString());
        return false;
    }
    if (f.size() > massimo) {
        errore = QStringLiteral("%1 è troppo grande per un elenco della classe").arg(percorso);
        return false;
    }
    // `elenco` is replaced before the checks that follow, so after a false return it may hold a
    // partial list. Duplicate names are only warnings and do not make the reading fail.
    elenco = leggi_elenco_classe(f.read(massimo));
    if (!elenco.errori.isEmpty()) {
        errore = QStringLiteral("l'elenco della classe %1 ha righe da correggere:\n%2")
                     .arg(percorso, elenco.errori.join(QLatin1Char('\n')));
        return false;
    }
    if (elenco.studenti.isEmpty()) {
        errore = QStringLiteral("l'elenco della classe %1 non contiene nomi").arg(percorso);
        return false;
    }
    return true;
}

QString chiave_nome(const QString& nome)
{
    // Compatibility decomposition splits an accented letter into the base letter and a combining
    // mark, which the loop drops. "De Luca, Niccolò" thus becomes "de luca niccolo". Hyphens stay,
    // so "Rossi-Bianchi" is one word and differs from "Rossi Bianchi".
    const QString scomposto = nome.normalized(QString::NormalizationForm_KD);
    QString pulito;
    pulito.reserve(scomposto.size());
    for (const QChar c : scomposto) {
        if (c.category() == QChar::Mark_NonSpacing) continue; // the accents
        if (c.isLetterOrNumber())
            pulito += c.toCaseFolded();
        else if (c == QLatin1Char('\'') || c == QChar(0x2019) || c == QChar(0x2018) ||
                 c == QLatin1Char('`'))
            pulito += QLatin1Char('\''); // D'Amico however the apostrophe was typed
        else if (c == QLatin1Char('-'))
            pulito += c;
        else
            pulito += QLatin1Char(' ');
    }
    QStringList parole = pulito.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Sorting makes surname and name interchangeable; it also means that two students whose names
    // contain the same words share one key.
    std::sort(parole.begin(), parole.end());
    return parole.join(QLatin1Char(' '));
}

int distanza_nomi(const QString& a, const QString& b)
{
    // Levenshtein, one row at a time.
    QList<int> riga(b.size() + 1);
    // Turning an empty text into the first j characters of `b` takes j insertions.
    for (int j = 0; j <= b.size(); ++j)
        riga[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonale = riga[0];
        riga[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            // The old value is saved before being overwritten: it is the diagonal of the next
            // column. "rosi" and "rossi" give 1, a single insertion.
            const int sopra = riga[j];
            riga[j] = std::min(
                {riga[j] + 1, riga[j - 1] + 1, diagonale + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonale = sopra;
        }
    }
    return riga[b.size()];
}

QString nome_per_la_classe(const EsitoRegistrato& e)
{
    return e.nome_assegnato.isEmpty() ? e.nome : e.nome_assegnato;
}

void applica_nomi_assegnati(QList<EsitoRegistrato>& esiti,
                            const QList<QPair<QString, QString>>& assegnati)
{
    QHash<QString, QString> per_chiave;
    // When two corrections reduce to the same key, the later one replaces the earlier.
    for (const auto& [digitato, studente] : assegnati)
        per_chiave.insert(chiave_nome(digitato), studente);
    // Looks up the name as typed, not the one assigned before, so the call can be repeated. A
    // delivery without a correction gets an empty assigned name, which undoes a previous one.
    for (EsitoRegistrato& e : esiti)
        e.nome_assegnato = per_chiave.value(chiave_nome(e.nome));
}

QList<ScaricamentoAperto> scaricamenti_senza_consegna(const QList<Scaricamento>& scaricamenti,
                                                      const QList<EsitoRegistrato>& esiti)
{
    // Per address, each delivery accounts for the earliest download before it not yet taken.
    std::map<QString, QList<QDateTime>> per_indirizzo;
    // Entries marked `kill` are left out, so they neither stay open nor use up a delivery.
    for (const Scaricamento& s : scaricamenti)
        if (!s.kill) per_indirizzo[s.indirizzo].append(s.momento);
    std::map<QString, QList<QDateTime>> consegne;
    for (const EsitoRegistrato& e : esiti)
        consegne[e.ip_connessione].append(e.ricevuto);

    QList<ScaricamentoAperto> aperti;
    for (auto& [indirizzo, momenti] : per_indirizzo) {
        std::sort(momenti.begin(), momenti.end());
        QList<bool> preso(momenti.size(), false);
        // Creates an empty list for an address with no deliveries, whose downloads then all stay
        // open.
        QList<QDateTime>& arrivi = consegne[indirizzo];
        std::sort(arrivi.begin(), arrivi.end());
        for (const QDateTime& arrivo : std::as_const(arrivi)) {
            // Both lists are in time order, so the search can stop at the first download later
            // than the delivery. With downloads at 9:00 and 9:05 and one delivery at 9:50, the
            // 9:00 download is taken and the 9:05 one stays open. A delivery with no earlier free
            // download takes none.
            for (int i = 0; i < momenti.size() && momenti[i] <= arrivo; ++i) {
                if (!preso[i]) {
                    preso[i] = true;
                    break;
                }
            }
        }
        for (int i = 0; i < momenti.size(); ++i)
            if (!preso[i]) aperti.append({indirizzo, momenti[i]});
    }
    // The map groups by address; this puts the result in time order, with the address deciding
    // ties.
    std::sort(aperti.begin(), aperti.end(), [](const auto& a, const auto& b) {
        return std::tie(a.momento, a.indirizzo) < std::tie(b.momento, b.indirizzo);
    });
    return aperti;
}

SituazioneClasse situazione_classe(const ElencoClasse& elenco, const QList<EsitoRegistrato>& esiti,
                                   const QList<Scaricamento>& scaricamenti)
{
    SituazioneClasse s;
    QHash<QString, int> indice; // key of a listed name -> its row
    QStringList chiavi;
    for (const QString& nome : elenco.studenti) {
        const QString k = chiave_nome(nome);
        // The size before the append is the row this student is about to get. `chiavi` grows in
        // step with it, so one index serves both.
        indice.insert(k, int(s.studenti.size()));
        chiavi.append(k);
        s.studenti.append({nome, StatoStudente::Assente, -1, 0});
    }
    for (int i = 0; i < esiti.size(); ++i) {
        const QString k = chiave_nome(nome_per_la_classe(esiti[i]));
        if (const auto it = indice.constFind(k); it != indice.cend()) {
            RigaClasse& r = s.studenti[it.value()];
            r.stato = StatoStudente::Consegnato;
            ++r.consegne;
            // Deliveries may come in any order, hence the comparison of times; on equal times the
            // later index wins.
            if (r.esito < 0 || esiti[r.esito].ricevuto <= esiti[i].ricevuto) r.esito = i;
            continue;
        }
        EsitoFuoriElenco f{i, {}};
        int migliore = -1;
        for (int j = 0; j < chiavi.size(); ++j) {
            const int d = distanza_nomi(k, chiavi[j]);
            // Strictly less, so among equally close names the first listed is suggested. There is
            // no maximum distance: even a very different name gets a suggestion when the list has
            // names.
            if (migliore < 0 || d < migliore) {
                migliore = d;
                f.suggerito = elenco.studenti[j];
            }
        }
        s.fuori_elenco.append(f);
    }
    // The states can be settled only now, after every delivery has been matched. One open download
    // is enough to turn all the students without a delivery into NonConsegnato, since it could
    // belong to any of them.
    s.aperti = scaricamenti_senza_consegna(scaricamenti, esiti);
    // Open downloads are nameless: while there are some, nobody without a delivery is surely
    // absent.
    for (RigaClasse& r : s.studenti)
        if (r.stato != StatoStudente::Consegnato)
            r.stato = s.aperti.isEmpty() ? StatoStudente::Assente : StatoStudente::NonConsegnato;
    return s;
}

// ---- the report per question

QList<TestoDomanda> testi_domande(const Questionario& q)
{
    QList<TestoDomanda> testi;
    if (q.testo.isEmpty()) return testi;
    const QList<QByteArray> righe = q.testo.split('\n');
    for (int d = 0; d < q.domande.size(); ++d) {
        // Question d starts after the 6 header lines and d blocks of 13: the third, d = 2, starts
        // at index 32. The question's text is at offsets 1 to 5 and the answers start at offset 7.
        const int inizio = righe_testata + d * righe_domanda;
        // A block cut short ends the reading, so the list can be shorter than `q.domande`.
        if (inizio + righe_domanda > righe.size()) break;
        TestoDomanda t;
        QStringList parti;
        for (int i = 1; i <= 5; ++i) {
            const QString riga = da_cp1252(righe[inizio + i]).simplified();
            if (!riga.isEmpty()) parti.append(riga);
        }
        t.testo = parti.join(QLatin1Char(' '));
        // Blank answers are kept, unlike blank text lines above, so that position i remains answer
        // i + 1.
        for (int i = 0; i < q.domande[d].risposte && i < 5; ++i)
            t.risposte.append(da_cp1252(righe[inizio + 7 + i]).simplified());
        testi.append(t);
    }
    return testi;
}

QString inizio_testo(const QString& testo, int lunghezza)
{
    const QString t = testo_visibile(testo).simplified();
    if (t.size() <= lunghezza) return t;
    // One character is given up for the ellipsis, so `lunghezza` must be at least 1. With 7,
    // "Quale fiume" is cut to "Quale " and, once trimmed, gives "Quale…".
    return t.left(lunghezza - 1).trimmed() + QChar(0x2026);
}

RapportoDomande rapporto_domande(const QList<EsitoRegistrato>& esiti, int numero_domande,
                                 const QList<TestoDomanda>& testi,
                                 const QMap<int, RettificaDomanda>& rettifiche)
{
    RapportoDomande r;
    r.esiti = int(esiti.size());
    // Every student was asked what was delivered; an annulled question only stopped counting.
    const auto consegnate = [](const EsitoRegistrato& e) {
        return e.consegnato ? e.consegnato->totale : e.totale;
    };
    int n = numero_domande;
    if (n <= 0)
        for (const EsitoRegistrato& e : esiti)
            n = std::max(n, consegnate(e));
    n = std::clamp(n, 0, massimo_domande);
    // Results of 10 and 12 questions give n = 12 and an incomplete report: errors are still
    // counted, but facility and discrimination stay unset.
    r.completo = !esiti.isEmpty() &&
                 std::all_of(esiti.begin(), esiti.end(),
                             [&](const auto& e) { return consegnate(e) == n; });
    // One element more than the questions, so that the 1-based number is the index; element 0 is
    // unused.
    std::vector<char> annullata(n + 1, 0);
    for (const RettificaDomanda& c : rettifiche)
        if (c.tipo == TipoRettifica::Annullata && c.domanda >= 1 && c.domanda <= n)
            annullata[c.domanda] = 1;

    // Plain vectors: this loop runs questions x students times.
    std::vector<int> errate(n + 1, 0);
    std::vector<std::map<int, int>> scelte(n + 1);
    // For the correlation of each question with the rest of the test.
    std::vector<double> somma_x(n + 1, 0), somma_xr(n + 1, 0), somma_r(n + 1, 0),
        somma_r2(n + 1, 0);
    std::vector<char> sbagliata(n + 1, 0);
    for (const EsitoRegistrato& e : esiti) {
        std::fill(sbagliata.begin(), sbagliata.end(), 0);
        for (const RispostaErrata& w : e.errate) {
            // Numbers outside the questionnaire would index past the vectors, and a question
            // repeated within one result counts once, with its first wrong answer.
            if (w.domanda < 1 || w.domanda > n || sbagliata[w.domanda]) continue;
            sbagliata[w.domanda] = 1;
            ++errate[w.domanda];
            ++scelte[w.domanda][w.risposta];
        }
        if (!r.completo) continue;
        for (int q = 1; q <= n; ++q) {
            if (annullata[q]) continue;
            const double x = sbagliata[q] ? 0 : 1;
            // The question's own point is taken out of the score, otherwise each question would
            // correlate partly with itself.
            const double resto = e.esatte - x;
            somma_x[q] += x;
            somma_xr[q] += x * resto;
            somma_r[q] += resto;
            somma_r2[q] += resto * resto;
        }
    }

    const double s = double(esiti.size());
    for (int q = 1; q <= n; ++q) {
        RapportoDomanda d;
        d.numero = q;
        d.errate = errate[q];
        // `testi` may be empty or shorter than the questionnaire; the remaining questions go
        // without text.
        if (q - 1 < testi.size()) {
            d.testo = testi[q - 1].testo;
            d.testi_risposte = testi[q - 1].risposte;
        }
        for (const auto& [risposta, quante] : scelte[q])
            d.scelte_errate.append({risposta, quante});
        std::sort(d.scelte_errate.begin(), d.scelte_errate.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        if (const auto c = rettifiche.constFind(q); c != rettifiche.cend()) {
            d.rettifica = stato_rettifica(*c);
            d.correzione = valore_rettifica(*c);
        }
        if (r.completo && !annullata[q]) {
            d.facilita = somma_x[q] / s;
            // Pearson's correlation between the question's mark and the rest of the test.
            const double var_x = s * somma_x[q] - somma_x[q] * somma_x[q];
            const double var_r = s * somma_r2[q] - somma_r[q] * somma_r[q];
            // Zero variance means that everybody got the same mark on the question, or the same
            // score on the rest: the correlation is undefined, so it stays unset and the question
            // is not flagged. `somma_x` doubles as the sum of squares because x is 0 or 1.
            if (var_x > 0 && var_r > 0) {
                // Four students with x = 1, 1, 0, 0 and rest = 3, 2, 1, 0 give (4·5 - 2·6) /
                // sqrt(4·20), about 0.89.
                d.discriminazione =
                    (s * somma_xr[q] - somma_x[q] * somma_r[q]) / std::sqrt(var_x * var_r);
                d.da_rivedere = *d.discriminazione < discriminazione_minima;
            }
        }
        r.domande.append(d);
    }
    // Stable, so questions missed equally often keep the questionnaire's order.
    std::stable_sort(r.domande.begin(), r.domande.end(),
                     [](const auto& a, const auto& b) { return a.errate > b.errate; });
    return r;
}
