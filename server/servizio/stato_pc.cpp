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

QByteArray json_fisso(const PcVisto& p)
{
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
                        {QStringLiteral("uscite"), testo_uscite(s.uscite, s.secondi_fuori)}})
            .toJson(QJsonDocument::Compact);
    j.chop(1);
    return j;
}

} // namespace

QString TabellaPc::chiave(const QString& nome, const QString& indirizzo)
{
    return indirizzo + QLatin1Char('\n') + nome;
}

TabellaPc::Esito TabellaPc::aggiorna(const MessaggioStato& s, const QString& indirizzo,
                                     qint64 ora_ms, RispostaStato& risposta)
{
    risposta = RispostaStato::Ok;
    const QString nome = da_cp1252(s.nome);
    const QString k = chiave(nome, indirizzo);
    auto it = pc_.find(k);
    if (it == pc_.end()) {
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
    }
    Voce& v = *it;
    // A token bucket: a burst of changes passes, a flood does not.
    v.gettoni = std::min(double(opzioni_.raffica),
                         v.gettoni + double(ora_ms - v.ricarica_da) / double(opzioni_.ricarica_ms));
    v.ricarica_da = ora_ms;
    const bool in_corso = s.stato == StatoProva::InCorso;
    if (fine_ordinata() && in_corso) risposta = RispostaStato::Fine;
    if (v.gettoni < 1) return Esito::TroppoFrequente;
    v.gettoni -= 1;
    v.pc.stato = s;
    v.pc.visto_ms = ora_ms;
    v.pc.json = json_fisso(v.pc);
    if (risposta == RispostaStato::Fine) v.pc.fine_ordinata = true;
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
    if (fine_ordinata()) return;
    chi_fine_ = chi;
    quando_fine_ = quando;
    ++versione_;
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
    if (secondi < 0) return {};
    return QStringLiteral("%1:%2").arg(secondi / 60).arg(secondi % 60, 2, 10, QLatin1Char('0'));
}
