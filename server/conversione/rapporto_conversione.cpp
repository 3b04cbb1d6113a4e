/*
 * Turns a parsed Banca into a report and answers questions about it: whether an error blocks the
 * conversion, which warnings say something new, a one-line summary and a JSON object.
 * rapporto_conversione fills the fields once and aggiungi may append problems afterwards. The
 * other methods work out their answer from the lists at each call, so a problem added late shows
 * in the next answer. The JSON is built on those same methods, which keeps its flag, lists and
 * summary in agreement.
 */
#include "server/conversione/rapporto_conversione.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Only 1 takes the singular: 1 gives "1 saltata", while 0 takes the plural and gives "0 domande
// lette".
QString conta(qsizetype n, const char* uno, const char* molti)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? uno : molti));
}

QJsonObject problema_json(const Problema& p)
{
    return {{QStringLiteral("riga"), p.riga}, {QStringLiteral("messaggio"), p.messaggio}};
}

} // namespace

bool RapportoConversione::pronta() const
{
    // Warnings do not count here, and an empty problem list gives true.
    return std::none_of(problemi.cbegin(), problemi.cend(),
                        [](const Problema& p) { return p.gravita == Problema::Gravita::Errore; });
}

QList<Problema> RapportoConversione::errori() const
{
    QList<Problema> r;
    for (const Problema& p : problemi)
        if (p.gravita == Problema::Gravita::Errore) r.append(p);
    return r;
}

QList<Problema> RapportoConversione::altri_avvisi() const
{
    // True when a skipped question or a file left behind already carries this warning. Line and
    // text must both match, so a second, different warning on the same line is still reported.
    const auto detto = [&](const Problema& p) {
        return std::any_of(saltate.cbegin(), saltate.cend(),
                           [&](const DomandaSaltata& s) {
                               return s.riga == p.riga && s.messaggio == p.messaggio;
                           }) ||
               std::any_of(non_portati.cbegin(), non_portati.cend(), [&](const FileNonPortato& f) {
                   return f.riga == p.riga && f.messaggio == p.messaggio;
               });
    };
    QList<Problema> r;
    for (const Problema& p : problemi)
        if (p.gravita == Problema::Gravita::Avviso && !detto(p)) r.append(p);
    return r;
}

QString RapportoConversione::riassunto() const
{
    // The questions read are stated even at zero, the other parts only above it: no question and
    // one error give "0 domande lette, 1 errore".
    QStringList parti{conta(lette, "domanda letta", "domande lette")};
    if (!saltate.isEmpty()) parti.append(conta(saltate.size(), "saltata", "saltate"));
    if (!non_portati.isEmpty())
        parti.append(conta(non_portati.size(), "file non portato", "file non portati"));
    const qsizetype n_errori = errori().size();
    if (n_errori > 0) parti.append(conta(n_errori, "errore", "errori"));
    return parti.join(QStringLiteral(", "));
}

QJsonObject RapportoConversione::json() const
{
    QJsonArray j_saltate;
    for (const DomandaSaltata& s : saltate)
        j_saltate.append(QJsonObject{{QStringLiteral("riga"), s.riga},
                                     {QStringLiteral("domanda"), s.domanda},
                                     {QStringLiteral("motivo"), s.motivo}});
    QJsonArray j_non_portati;
    for (const FileNonPortato& f : non_portati)
        j_non_portati.append(QJsonObject{{QStringLiteral("riga"), f.riga},
                                         {QStringLiteral("domanda"), f.domanda},
                                         {QStringLiteral("file"), f.file},
                                         {QStringLiteral("motivo"), f.motivo}});
    QJsonArray j_errori;
    for (const Problema& p : errori())
        j_errori.append(problema_json(p));
    QJsonArray j_avvisi;
    for (const Problema& p : altri_avvisi())
        j_avvisi.append(problema_json(p));
    return {{QStringLiteral("formato"), formato},
            {QStringLiteral("pronta"), pronta()},
            {QStringLiteral("domande_lette"), lette},
            {QStringLiteral("domande_saltate"), j_saltate},
            {QStringLiteral("file_non_portati"), j_non_portati},
            {QStringLiteral("file_portati"), QJsonArray::fromStringList(portati)},
            {QStringLiteral("errori"), j_errori},
            {QStringLiteral("avvisi"), j_avvisi},
            {QStringLiteral("riassunto"), riassunto()}};
}

void RapportoConversione::aggiungi(const QList<Problema>& altri)
{
    // Appended as they are, without looking for duplicates; one error among them turns pronta() to
    // false.
    problemi += altri;
}

RapportoConversione rapporto_conversione(const Banca& banca, FormatoBanca formato)
{
    RapportoConversione r;
    r.formato = titolo_formato(formato);
    // Counts only the questions kept; those in saltate are a separate list and are not subtracted.
    r.lette = int(banca.domande.size());
    r.saltate = banca.saltate;
    r.non_portati = banca.non_portati;
    for (const FileIncorporato& f : banca.file)
        r.portati.append(f.nome);
    r.problemi = banca.problemi;
    return r;
}
