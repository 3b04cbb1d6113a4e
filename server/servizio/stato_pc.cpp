/*
 * Keeps one row per PC in a hash and turns the rows into the text and JSON the page shows. A
 * status enters through `aggiorna`, which finds or creates the row, spends a token, stores the
 * status and hands back the orders waiting for that PC. The teacher's orders only mark the table
 * or a row, so they travel with the reply to a later status. Whoever changes a field that
 * `json_fisso` reads must rebuild the row's `json` and raise `versione_`, or the page keeps
 * showing the old row.
 */
#include "server/servizio/stato_pc.h"

#include "core/cp1252.h"
#include "core/testo_sicuro.h"
#include "server/rapporti/classe.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <tuple>

namespace {

// Three missed statuses of 5 s each.
constexpr qint64 silenzio_non_risponde_ms = 15000;

// Stored as `extra_chi` by `aggiorna` and compared again in `testo_extra`, so both must use this
// same constant.
const QString da_elenco = QStringLiteral("elenco della classe");

// "+10 min alle 10:32", and whether the PC has it yet; empty with no time added.
QString testo_extra(const PcVisto& p)
{
    if (p.extra_s <= 0) return {};
    // 600 s gives "+10 min", 630 s gives "+10:30 min".
    const int minuti = p.extra_s / 60;
    const int secondi = p.extra_s % 60;
    QString t =
        secondi == 0
            ? QStringLiteral("+%1 min").arg(minuti)
            : QStringLiteral("+%1:%2 min").arg(minuti).arg(secondi, 2, 10, QLatin1Char('0'));
    if (p.extra_quando.isValid())
        t += QStringLiteral(" alle %1").arg(p.extra_quando.toString(QStringLiteral("HH:mm")));
    // Who added it is in the log; the class list is named, as nobody clicked.
    if (p.extra_chi == da_elenco) t += QStringLiteral(" (%1)").arg(da_elenco);
    // The row holds the total granted and the status the total applied, so the note goes once the
    // PC reports the whole amount.
    if (p.stato.extra_s < p.extra_s && p.stato.stato == StatoProva::InCorso)
        t += QStringLiteral(", in arrivo al PC");
    return t;
}

QString testo_fine(const PcVisto& p)
{
    // Only `termina_uno` sets this time: an end ordered for the whole class leaves the row's text
    // empty.
    if (!p.fine_quando.isValid()) return {};
    return QStringLiteral("terminata alle %1 (%2)")
        .arg(p.fine_quando.toString(QStringLiteral("HH:mm:ss")), p.fine_chi);
}

QByteArray json_fisso(const PcVisto& p)
{
    // The state's words and the silence are left out, because they change without a new status;
    // `json` adds them at each request.
    const MessaggioStato& s = p.stato;
    QByteArray j =
        QJsonDocument(
            QJsonObject{{QStringLiteral("nome"), testo_visibile(p.nome)},
                        {QStringLiteral("chiave"), p.chiave},
                        {QStringLiteral("indirizzo"), p.indirizzo},
                        {QStringLiteral("domanda"),
                         s.domanda > 0 && s.stato == StatoProva::InCorso
                             ? QStringLiteral("domanda %1 di %2").arg(s.domanda).arg(s.domande)
                             : QString()},
                        {QStringLiteral("tempo"), s.stato == StatoProva::InCorso
                                                      ? testo_tempo(s.secondi_rimasti)
                                                      : QString()},
                        {QStringLiteral("uscite"), testo_uscite(s.uscite, s.secondi_fuori)},
                        {QStringLiteral("id"), p.id()},
                        {QStringLiteral("extra"), testo_extra(p)},
                        {QStringLiteral("terminata"), testo_fine(p)},
                        {QStringLiteral("in_corso"), s.stato == StatoProva::InCorso}})
            .toJson(QJsonDocument::Compact);
    // Drops the closing brace, so that `json` can append its two live members and close the object
    // itself.
    j.chop(1);
    return j;
}

} // namespace

QString TabellaPc::chiave(const QString& nome, const QString& indirizzo)
{
    // Must build the same string as `PcVisto::id`, since the page's orders look the row up with
    // that id directly.
    return indirizzo + QLatin1Char('\n') + nome;
}

TabellaPc::Esito TabellaPc::aggiorna(const MessaggioStato& s, const QString& indirizzo,
                                     qint64 ora_ms, OrdinePc& ordine)
{
    // Cleared first, so a status turned away by a full table carries no order.
    ordine = {};
    const QString nome = da_cp1252(s.nome);
    const QString k = chiave(nome, indirizzo);
    auto it = pc_.find(k);
    if (it == pc_.end()) {
        // Expired rows are dropped here only when room is needed. The insertion comes afterwards
        // and sets `it` anew, as the removal may invalidate it.
        if (pc_.size() >= opzioni_.massimo_pc) {
            scadi(ora_ms);
            if (pc_.size() >= opzioni_.massimo_pc) return Esito::TabellaPiena;
        }
        it = pc_.insert(k, Voce{});
        it->gettoni = opzioni_.raffica;
        it->ricarica_da = ora_ms;
        it->pc.nome = nome;
        it->pc.chiave = chiave_nome(nome);
        it->pc.indirizzo = indirizzo;
        // The class list's allowance, from the first status on.
        if (opzioni_.extra_iniziale) {
            if (const int extra = opzioni_.extra_iniziale(it->pc.chiave); extra > 0) {
                it->pc.extra_s = extra;
                it->pc.extra_chi = da_elenco;
                it->pc.extra_quando = QDateTime::currentDateTime();
            }
        }
    }
    // With the default options six statuses at once empty the bucket. One 500 ms later finds 0.5
    // tokens and is refused; another 500 ms after that finds 1 and passes.
    Voce& v = *it;
    // A token bucket: a burst of changes passes, a flood does not.
    v.gettoni = std::min(double(opzioni_.raffica),
                         v.gettoni + double(ora_ms - v.ricarica_da) / double(opzioni_.ricarica_ms));
    // Moves even when the status is then refused: the time up to now is already credited and would
    // otherwise count twice.
    v.ricarica_da = ora_ms;
    const bool in_corso = s.stato == StatoProva::InCorso;
    ordine.fine = in_corso && (fine_ordinata() || v.pc.fine_quando.isValid());
    // The total, not the latest increase, so a PC that missed a reply catches up with the next.
    // Both orders are set before the token check, so they are filled in for a refused status too.
    ordine.extra_s = v.pc.extra_s;
    if (v.gettoni < 1) return Esito::TroppoFrequente;
    v.gettoni -= 1;
    v.pc.stato = s;
    v.pc.visto_ms = ora_ms;
    v.pc.json = json_fisso(v.pc);
    if (ordine.fine) v.pc.fine_ordinata = true;
    ++versione_;
    return Esito::Registrato;
}

void TabellaPc::scadi(qint64 ora_ms)
{
    const auto prima = pc_.size();
    pc_.removeIf([&](const QHash<QString, Voce>::iterator& it) {
        return ora_ms - it->pc.visto_ms > opzioni_.scadenza_ms;
    });
    if (pc_.size() != prima) ++versione_;
}

void TabellaPc::ordina_fine(const QString& chi, const QDateTime& quando)
{
    // The first order stands: a repeated one changes neither the name nor the time.
    if (fine_ordinata()) return;
    chi_fine_ = chi;
    quando_fine_ = quando;
    ++versione_;
}

bool TabellaPc::aggiungi_tempo(const QString& id, int secondi, const QString& chi,
                               const QDateTime& quando)
{
    const auto it = pc_.find(id);
    // No time is added once an end is ordered, for this PC or for all. Past this check the total
    // stops at 28800 s: 28500 plus 600 gives 28800, and the call still returns true.
    if (it == pc_.end() || secondi <= 0 || it->pc.fine_quando.isValid() || fine_ordinata())
        return false;
    // Bounded by what the status and the client's clock can hold.
    it->pc.extra_s = std::min(it->pc.extra_s + secondi, 8 * 3600);
    it->pc.extra_chi = chi;
    it->pc.extra_quando = quando;
    it->pc.json = json_fisso(it->pc);
    ++versione_;
    return true;
}

bool TabellaPc::termina_uno(const QString& id, const QString& chi, const QDateTime& quando)
{
    const auto it = pc_.find(id);
    if (it == pc_.end() || it->pc.fine_quando.isValid()) return false;
    it->pc.fine_chi = chi;
    it->pc.fine_quando = quando;
    it->pc.json = json_fisso(it->pc);
    ++versione_;
    return true;
}

std::optional<PcVisto> TabellaPc::trova(const QString& nome, const QString& indirizzo) const
{
    // `nome` must be already decoded, as `aggiorna` stores it, and the address must match exactly.
    const auto it = pc_.constFind(chiave(nome, indirizzo));
    if (it == pc_.cend()) return std::nullopt;
    return it->pc;
}

std::optional<TabellaPc::Uscite> TabellaPc::uscite(const QString& nome,
                                                   const QString& indirizzo) const
{
    const auto it = pc_.constFind(chiave(nome, indirizzo));
    if (it == pc_.cend()) return std::nullopt;
    return Uscite{it->pc.stato.uscite, it->pc.stato.secondi_fuori, it->pc.stato.dopo_tempo};
}

QList<PcVisto> TabellaPc::elenco() const
{
    QList<PcVisto> r;
    r.reserve(pc_.size());
    for (const Voce& v : pc_)
        r.append(v.pc);
    // Name and address together are the row's key, so no two rows compare equal and the order is
    // the same at every call.
    std::sort(r.begin(), r.end(), [](const PcVisto& a, const PcVisto& b) {
        return std::tie(a.nome, a.indirizzo) < std::tie(b.nome, b.indirizzo);
    });
    return r;
}

QByteArray TabellaPc::json(qint64 ora_ms) const
{
    QByteArray a;
    a.reserve(pc_.size() * 200 + 2);
    a += '[';
    for (const Voce& v : pc_) {
        // A size of 1 means only the bracket is there, so the first row gets no comma.
        if (a.size() > 1) a += ',';
        const qint64 silenzio = ora_ms - v.pc.visto_ms;
        // The state's words are plain ASCII: no escaping needed.
        a += v.pc.json + ",\"stato\":\"" + stato_visibile(v.pc, silenzio).toLatin1() +
             "\",\"visto\":" + QByteArray::number(silenzio / 1000) + '}';
    }
    a += ']';
    return a;
}

QString stato_visibile(const PcVisto& pc, qint64 silenzio_ms)
{
    // Silence of exactly 15000 ms still shows the PC's own state; 15001 shows "non risponde".
    const StatoProva s = pc.stato.stato;
    QString t;
    // A delivered test sends nothing more that matters: its silence is no news.
    if (s != StatoProva::Consegnato && silenzio_ms > silenzio_non_risponde_ms) {
        t = QStringLiteral("non risponde");
    } else {
        t = nome_stato_prova(s);
        if (pc.stato.ripreso) t += QStringLiteral(" (ripreso)");
    }
    // What the PC could not save stays said while it is silent: the teacher has to go there.
    if (pc.stato.copia_non_salvata) t += QStringLiteral(" (copia di riserva non salvata)");
    if (pc.stato.diario_non_scritto) t += QStringLiteral(" (diario non scritto)");
    if (pc.stato.ricominciata)
        t += QStringLiteral(" (prova interrotta non recuperabile: ricominciata)");
    return t;
}

QString testo_uscite(int volte, int secondi)
{
    if (volte <= 0) return {};
    const QString quante =
        volte == 1 ? QStringLiteral("1 uscita") : QStringLiteral("%1 uscite").arg(volte);
    return QStringLiteral("%1, %2").arg(quante, testo_tempo(secondi));
}

QString testo_tempo(int secondi)
{
    // Minutes are not turned into hours: 3725 s gives "62:05".
    if (secondi < 0) return {};
    return QStringLiteral("%1:%2").arg(secondi / 60).arg(secondi % 60, 2, 10, QLatin1Char('0'));
}
