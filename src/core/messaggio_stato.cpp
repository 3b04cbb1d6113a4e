#include "core/messaggio_stato.h"

#include <QList>

#include <algorithm>
#include <array>
#include <utility>

const Testo intestazione_stato = Testo("\x01QUADRIVO STATO 1\n");

namespace {

constexpr std::array<std::pair<StatoProva, const char*>, 4> parole_stato = {{
    {StatoProva::InCorso, "in_corso"},
    {StatoProva::Finito, "finito"},
    {StatoProva::Consegnato, "consegnato"},
    {StatoProva::ConsegnaFallita, "consegna_fallita"},
}};

constexpr int massimo_numero = 99999;

Testo numero(int n)
{
    return Testo::number(std::clamp(n, -1, massimo_numero));
}

// A field of the name or address: no control byte, which would break the lines.
Testo pulito(const Testo& t, int massimo)
{
    Testo r = t.left(massimo);
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return r;
}

// Plain decimal digits, at most five, "-1" allowed where `meno_uno`.
bool leggi_numero(const Testo& t, int& n, bool meno_uno = false)
{
    if (meno_uno && t == "-1") {
        n = -1;
        return true;
    }
    if (t.isEmpty() || t.size() > 5) return false;
    n = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    // One spelling for each number: "007" is refused.
    return t.size() == 1 || t[0] != '0';
}

const Testo parola_copia = "copia_non_salvata";
const Testo parola_diario = "diario_non_scritto";

// What went wrong on the PC, as the "avvisi" line lists it; empty when nothing did.
Testo parole_avvisi(const MessaggioStato& s)
{
    QList<Testo> parole;
    if (s.copia_non_salvata) parole.append(parola_copia);
    if (s.diario_non_scritto) parole.append(parola_diario);
    return parole.join(' ');
}

// Questions up to this fit the "dopo_tempo" line.
constexpr int massima_domanda_dopo_tempo = 300;

Testo cifre_dopo_tempo(const QList<int>& domande)
{
    Testo cifre;
    for (const int d : domande) {
        if (d < 1 || d > massima_domanda_dopo_tempo) continue;
        const qsizetype k = (d - 1) / 4;
        if (cifre.size() <= k) cifre.append(Testo(k + 1 - cifre.size(), '\0'));
        cifre[k] = char(cifre[k] | (1 << ((d - 1) % 4)));
    }
    for (char& c : cifre)
        c = "0123456789abcdef"[int(c)];
    return cifre.isEmpty() ? Testo("0") : cifre;
}

// One spelling only: what the composer writes.
bool leggi_dopo_tempo(const Testo& cifre, QList<int>& domande)
{
    if (cifre.isEmpty() || cifre.size() > massima_domanda_dopo_tempo / 4) return false;
    domande.clear();
    for (qsizetype k = 0; k < cifre.size(); ++k) {
        const int v = QByteArrayView("0123456789abcdef").indexOf(cifre[k]);
        if (v < 0) return false;
        for (int b = 0; b < 4; ++b)
            if (v & (1 << b)) domande.append(int(4 * k + b + 1));
    }
    return cifre_dopo_tempo(domande) == cifre;
}

AnalisiStato errato(const QString& motivo)
{
    AnalisiStato a;
    a.esito = AnalisiStato::Esito::Errato;
    a.motivo = motivo;
    return a;
}

} // namespace

Testo componi_stato(const MessaggioStato& s)
{
    Testo parola;
    for (const auto& [stato, testo] : parole_stato)
        if (stato == s.stato) parola = testo;
    Testo m = intestazione_stato;
    m += "nome " + pulito(s.nome, massimo_byte_nome_stato) + "\n";
    m += "ip " + pulito(s.ip, 60) + "\n";
    m += "stato " + parola + "\n";
    m += Testo("ripreso ") + (s.ripreso ? "1" : "0") + "\n";
    m += "domanda " + numero(std::max(0, s.domanda)) + " " + numero(std::max(0, s.domande)) + "\n";
    m += "confermate " + numero(std::max(0, s.confermate)) + "\n";
    m += "tempo " + numero(s.secondi_rimasti) + "\n";
    m += "uscite " + numero(std::max(0, s.uscite)) + " " + numero(std::max(0, s.secondi_fuori)) +
         "\n";
    if (const Testo avvisi = parole_avvisi(s); !avvisi.isEmpty()) m += "avvisi " + avvisi + "\n";
    if (s.dopo_tempo) m += "dopo_tempo " + cifre_dopo_tempo(*s.dopo_tempo) + "\n";
    m += "fine\n";
    return m;
}

bool sembra_stato(const Testo& chiaro, qsizetype minimo)
{
    const qsizetype n = std::min(chiaro.size(), intestazione_stato.size());
    return n >= std::min(minimo, intestazione_stato.size()) &&
           chiaro.left(n) == intestazione_stato.left(n);
}

AnalisiStato analizza_stato(const Testo& chiaro, bool finito)
{
    const qsizetype n = std::min(chiaro.size(), intestazione_stato.size());
    if (chiaro.left(n) != intestazione_stato.left(n))
        return errato(QStringLiteral("non è un messaggio di stato"));
    if (chiaro.size() > massimo_byte_stato)
        return errato(QStringLiteral("messaggio di stato troppo lungo"));
    const qsizetype ultima = chiaro.lastIndexOf('\n');
    QList<Testo> righe = chiaro.left(ultima + 1).mid(intestazione_stato.size()).split('\n');
    righe.removeLast(); // empty after the last LF
    const bool interrotto = ultima + 1 < chiaro.size();

    // After "uscite" the lines may be missing: "avvisi" when the client has nothing to report,
    // "dopo_tempo" while the test runs, both from older clients. A line of a later client that
    // is not known here is skipped.
    static const std::array<const char*, 11> chiavi = {"nome",    "ip",         "stato", "ripreso",
                                                       "domanda", "confermate", "tempo", "uscite",
                                                       "avvisi",  "dopo_tempo", "fine"};
    constexpr size_t prima_facoltativa = 8;
    const auto chiave_di = [](const Testo& riga) -> std::optional<size_t> {
        for (size_t k = prima_facoltativa; k + 1 < chiavi.size(); ++k)
            if (riga.startsWith(Testo(chiavi[k]) + " ")) return k;
        return std::nullopt;
    };
    // "<word> <value>": lowercase letters, digits and '_', then printable bytes.
    const auto sconosciuta = [](const Testo& riga) {
        const qsizetype blank = riga.indexOf(' ');
        if (blank <= 0) return false;
        for (qsizetype i = 0; i < riga.size(); ++i) {
            const auto c = static_cast<unsigned char>(riga[i]);
            if (i < blank && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
            if (c < 32 || c == 127) return false;
        }
        return true;
    };
    AnalisiStato a;
    MessaggioStato& s = a.stato;
    size_t prossima = 0; // the key of the next line
    for (qsizetype i = 0; i < righe.size(); ++i) {
        const Testo& riga = righe[i];
        if (prossima == chiavi.size()) return errato(QStringLiteral("righe di troppo"));
        if (prossima >= prima_facoltativa && riga != "fine") {
            const std::optional<size_t> k = chiave_di(riga);
            if (!k && sconosciuta(riga)) continue;
            if (!k || *k < prossima) return errato(QStringLiteral("manca la riga finale"));
            prossima = *k;
        }
        if (prossima >= prima_facoltativa && riga == "fine") prossima = chiavi.size() - 1;
        const Testo chiave = chiavi[prossima++];
        if (chiave == "fine") {
            if (riga != "fine") return errato(QStringLiteral("manca la riga finale"));
            continue;
        }
        if (!riga.startsWith(chiave + " "))
            return errato(QStringLiteral("manca la riga %1").arg(QLatin1String(chiave)));
        const Testo valore = riga.mid(chiave.size() + 1);
        const QList<Testo> parti = valore.split(' ');
        bool ok = true;
        if (chiave == "nome" || chiave == "ip") {
            const int massimo = chiave == "nome" ? massimo_byte_nome_stato : 60;
            ok = valore.size() <= massimo && std::none_of(valore.begin(), valore.end(), [](char c) {
                     return static_cast<unsigned char>(c) < 32 || c == 127;
                 });
            (chiave == "nome" ? s.nome : s.ip) = valore;
        } else if (chiave == "stato") {
            ok = false;
            for (const auto& [stato, testo] : parole_stato)
                if (valore == testo) {
                    s.stato = stato;
                    ok = true;
                }
        } else if (chiave == "ripreso") {
            ok = valore == "0" || valore == "1";
            s.ripreso = valore == "1";
        } else if (chiave == "domanda") {
            ok = parti.size() == 2 && leggi_numero(parti[0], s.domanda) &&
                 leggi_numero(parti[1], s.domande) && s.domanda <= s.domande;
        } else if (chiave == "confermate") {
            ok = leggi_numero(valore, s.confermate) && s.confermate <= s.domande;
        } else if (chiave == "tempo") {
            ok = leggi_numero(valore, s.secondi_rimasti, true);
        } else if (chiave == "uscite") {
            ok = parti.size() == 2 && leggi_numero(parti[0], s.uscite) &&
                 leggi_numero(parti[1], s.secondi_fuori);
        } else if (chiave == "avvisi") {
            for (const Testo& parola : parti) {
                s.copia_non_salvata |= parola == parola_copia;
                s.diario_non_scritto |= parola == parola_diario;
            }
            // One spelling only: the words the composer writes, in its order.
            ok = !valore.isEmpty() && valore == parole_avvisi(s);
        } else if (chiave == "dopo_tempo") {
            QList<int> domande;
            ok = leggi_dopo_tempo(valore, domande);
            s.dopo_tempo = domande;
        }
        if (!ok) return errato(QStringLiteral("riga %1 malformata").arg(QLatin1String(chiave)));
    }
    if (prossima == chiavi.size()) {
        if (interrotto) return errato(QStringLiteral("dati dopo la fine del messaggio di stato"));
        a.esito = AnalisiStato::Esito::Completo;
        return a;
    }
    // A line still arriving must fit its key; past "uscite" any line may be coming, judged once
    // it is whole.
    if (interrotto && chiaro.size() > intestazione_stato.size() && prossima < prima_facoltativa) {
        const Testo resto = chiaro.mid(ultima + 1);
        const Testo attesa = Testo(chiavi[prossima]) + " ";
        const qsizetype k = std::min(resto.size(), attesa.size());
        if (resto.left(k) != attesa.left(k))
            return errato(QStringLiteral("manca la riga %1").arg(QLatin1String(chiavi[prossima])));
    }
    if (finito) return errato(QStringLiteral("messaggio di stato interrotto"));
    return a;
}

Testo componi_risposta_stato(RispostaStato r)
{
    return intestazione_stato + (r == RispostaStato::Fine ? "FINE\n" : "OK\n");
}

RispostaStato analizza_risposta_stato(const Testo& chiaro)
{
    if (chiaro == componi_risposta_stato(RispostaStato::Fine)) return RispostaStato::Fine;
    if (chiaro == componi_risposta_stato(RispostaStato::Ok)) return RispostaStato::Ok;
    return RispostaStato::Nessuna;
}

QString nome_stato_prova(StatoProva s)
{
    switch (s) {
    case StatoProva::InCorso:
        return QStringLiteral("in corso");
    case StatoProva::Finito:
        return QStringLiteral("finito");
    case StatoProva::Consegnato:
        return QStringLiteral("consegnato");
    case StatoProva::ConsegnaFallita:
        return QStringLiteral("consegna fallita");
    }
    return {};
}
