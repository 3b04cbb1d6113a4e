/*
 * Writes and reads the status text a client sends during a test and the short reply to it.
 * componi_stato writes one keyed line after another, and analizza_stato walks the same keys in the
 * same order over whatever has arrived, refusing a text as soon as it cannot become valid. Replies
 * come in two forms: a plain one compared whole, and an order that carries a mark computed from
 * the nonce and name of the status it answers. Several readers compose again what they have read
 * and compare, so writer and reader share helpers and must change together.
 */
#include "core/messaggio_stato.h"

#include "core/numeri.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <array>
#include <utility>

// The Q ends the hexadecimal escape; a letter from A to F in its place would be taken into it.
const Testo intestazione_stato = Testo("\x01QUADRIVO STATO 1\n");

namespace {

// Used in both directions. A state without a row here would be written as an empty word, which
// analizza_stato refuses.
constexpr std::array<std::pair<StatoProva, const char*>, 4> parole_stato = {{
    {StatoProva::InCorso, "in_corso"},
    {StatoProva::Finito, "finito"},
    {StatoProva::Consegnato, "consegnato"},
    {StatoProva::ConsegnaFallita, "consegna_fallita"},
}};

// The largest number of five digits, the length leggi_numero accepts. The clamp in `numero` keeps
// what is written readable on the other side.
constexpr int massimo_numero = 99999;

Testo numero(int n)
{
    return Testo::number(std::clamp(n, -1, massimo_numero));
}

// A field of the name or address: no control byte, which would break the lines.
Testo pulito(const Testo& t, int massimo)
{
    // Cuts first, then replaces byte for byte, so the result cannot exceed `massimo`. The cast to
    // unsigned keeps accented letters from looking like codes below 32.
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
    // Five digits cannot overflow an int. `n` may already be changed when the answer is false.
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
    // The order of these appends is part of the format, because the parser compares the received
    // line with this function's result.
    QList<Testo> parole;
    if (s.copia_non_salvata) parole.append(parola_copia);
    if (s.diario_non_scritto) parole.append(parola_diario);
    return parole.join(' ');
}

// Questions up to this fit the "dopo_tempo" line.
constexpr int massima_domanda_dopo_tempo = 300;

// Packs question numbers into hexadecimal digits, four questions each, the lowest in the lowest
// bit. For 1, 3 and 6 the first digit gets bits 0 and 2, which is 5, and the second gets bit 1,
// which is 2: the text is "52". Order and duplicates in the list make no difference.
Testo cifre_dopo_tempo(const QList<int>& domande)
{
    Testo cifre;
    for (const int d : domande) {
        if (d < 1 || d > massima_domanda_dopo_tempo) continue;
        const qsizetype k = (d - 1) / 4;
        // Grows just as far as the question needs, so the last digit is never zero unless the list
        // gives no digits at all and "0" is returned.
        if (cifre.size() <= k) cifre.append(Testo(k + 1 - cifre.size(), '\0'));
        cifre[k] = char(cifre[k] | (1 << ((d - 1) % 4)));
    }
    // Up to here each byte holds a value from 0 to 15; now it becomes its digit.
    for (char& c : cifre)
        c = "0123456789abcdef"[int(c)];
    return cifre.isEmpty() ? Testo("0") : cifre;
}

// One spelling only: what the composer writes.
bool leggi_dopo_tempo(const Testo& cifre, QList<int>& domande)
{
    // Undoes cifre_dopo_tempo: at most 300 / 4 = 75 digits, and the numbers come out in rising
    // order. In "52" the digit 2 at k = 1 has bit 1 set, so it gives 4 * 1 + 1 + 1 = 6.
    if (cifre.isEmpty() || cifre.size() > massima_domanda_dopo_tempo / 4) return false;
    domande.clear();
    for (qsizetype k = 0; k < cifre.size(); ++k) {
        const int v = QByteArrayView("0123456789abcdef").indexOf(cifre[k]);
        if (v < 0) return false;
        for (int b = 0; b < 4; ++b)
            if (v & (1 << b)) domande.append(int(4 * k + b + 1));
    }
    // Refuses trailing zeros: "50" reads as questions 1 and 3, which are written "5".
    return cifre_dopo_tempo(domande) == cifre;
}

// A further line's key: lower-case letters and underscores.
bool chiave_ulteriore(const Testo& t)
{
    return !t.isEmpty() && t.size() <= 30 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '_';
    });
}

// Sixteen lower-case hexadecimal digits; capitals are refused.
bool nonce_valido(const Testo& t)
{
    return t.size() == 16 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A further line, read into `s`; false when it is not laid out as one. Unknown keys are skipped.
bool leggi_ulteriore(const Testo& riga, MessaggioStato& s)
{
    // A blank at 0 would mean an empty key, and no blank at all means no value; neither is a
    // further line.
    const qsizetype spazio = riga.indexOf(' ');
    if (spazio <= 0) return false;
    const Testo chiave = riga.left(spazio);
    const Testo valore = riga.mid(spazio + 1);
    if (!chiave_ulteriore(chiave) || valore.isEmpty() ||
        std::any_of(valore.begin(), valore.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
        return false;
    // Fields are stored before the value is judged. That does no harm, because on false the caller
    // returns a new result and drops this one.
    if (chiave == "ricominciata") {
        s.ricominciata = true;
        return valore == "1";
    }
    if (chiave == "extra") return leggi_numero(valore, s.extra_s) && s.extra_s > 0;
    if (chiave == "dopo_tempo") {
        // An engaged but empty list says that the line was there with "0"; without the line the
        // optional stays unset.
        s.dopo_tempo.emplace();
        return leggi_dopo_tempo(valore, *s.dopo_tempo);
    }
    if (chiave == "ordini") {
        s.nonce = valore;
        return nonce_valido(valore);
    }
    // A well-formed line with an unknown key is accepted, so lines can be added to the format
    // without this reader refusing them.
    return true;
}

AnalisiStato errato(const QString& motivo)
{
    AnalisiStato a;
    a.esito = AnalisiStato::Esito::Errato;
    a.motivo = motivo;
    return a;
}

} // namespace

// The order of the lines must match `chiavi` in analizza_stato. That reader also refuses a
// question or a count of confirmed answers above `domande`; nothing here corrects this, so the
// caller must pass consistent numbers.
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
    // Negative counts become 0, since the reader accepts "-1" for "tempo" alone.
    m += "domanda " + numero(std::max(0, s.domanda)) + " " + numero(std::max(0, s.domande)) + "\n";
    m += "confermate " + numero(std::max(0, s.confermate)) + "\n";
    m += "tempo " + numero(s.secondi_rimasti) + "\n";
    m += "uscite " + numero(std::max(0, s.uscite)) + " " + numero(std::max(0, s.secondi_fuori)) +
         "\n";
    // From here to "fine" the lines are optional. The further ones must stay after "uscite" and
    // "avvisi", the one place where the reader looks for them.
    if (const Testo avvisi = parole_avvisi(s); !avvisi.isEmpty()) m += "avvisi " + avvisi + "\n";
    if (s.ricominciata) m += "ricominciata 1\n";
    if (s.extra_s > 0) m += "extra " + numero(s.extra_s) + "\n";
    // A nonce of the wrong shape is left out, because sending it would make the whole message
    // invalid.
    if (nonce_valido(s.nonce)) m += "ordini " + s.nonce + "\n";
    if (s.dopo_tempo) m += "dopo_tempo " + cifre_dopo_tempo(*s.dopo_tempo) + "\n";
    m += "fine\n";
    return m;
}

// Tells whether the bytes so far agree with the header, given at least `minimo` of them. With a
// minimum of 4, three matching bytes are not enough. A minimum longer than the header counts as
// the header's length.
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
    // Without any LF this is -1, and left(0) then gives no lines. The split still yields one empty
    // piece, so removeLast has something to remove in that case too.
    const qsizetype ultima = chiaro.lastIndexOf('\n');
    QList<Testo> righe = chiaro.left(ultima + 1).mid(intestazione_stato.size()).split('\n');
    righe.removeLast(); // empty after the last LF
    const bool interrotto = ultima + 1 < chiaro.size();

    // "avvisi" is the one line that may be missing: a client with nothing to report leaves it
    // out, as clients before it always did.
    static const std::array<const char*, 10> chiavi = {"nome",    "ip",         "stato", "ripreso",
                                                       "domanda", "confermate", "tempo", "uscite",
                                                       "avvisi",  "fine"};
    AnalisiStato a;
    MessaggioStato& s = a.stato;
    size_t prossima = 0; // the key of the next line
    for (qsizetype i = 0; i < righe.size(); ++i) {
        const Testo& riga = righe[i];
        // "fine" has already been read, so any whole line after it is one too many.
        if (prossima == chiavi.size()) return errato(QStringLiteral("righe di troppo"));
        // Steps over the optional key without using up the line, which is then judged against
        // "fine". This cannot run past the array, because "fine" follows "avvisi".
        if (Testo(chiavi[prossima]) == "avvisi" && !riga.startsWith("avvisi ")) ++prossima;
        // Further lines do not advance `prossima`: any number of them may come before "fine".
        if (Testo(chiavi[prossima]) == "fine" && riga != "fine") {
            if (!leggi_ulteriore(riga, s)) return errato(QStringLiteral("manca la riga finale"));
            continue;
        }
        const Testo chiave = chiavi[prossima++];
        if (chiave == "fine") continue;
        if (!riga.startsWith(chiave + " "))
            return errato(QStringLiteral("manca la riga %1").arg(QLatin1String(chiave)));
        const Testo valore = riga.mid(chiave.size() + 1);
        const QList<Testo> parti = valore.split(' ');
        bool ok = true;
        if (chiave == "nome" || chiave == "ip") {
            const int massimo = chiave == "nome" ? massimo_byte_nome_stato : 60;
            // The limits match those that componi_stato applies through `pulito`, so a name it has
            // cut or cleaned passes here.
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
            // Relies on `domande` from the line before; the fixed order of the keys guarantees
            // that it has been read.
            ok = leggi_numero(valore, s.confermate) && s.confermate <= s.domande;
        } else if (chiave == "tempo") {
            ok = leggi_numero(valore, s.secondi_rimasti, true);
        } else if (chiave == "uscite") {
            ok = parti.size() == 2 && leggi_numero(parti[0], s.uscite) &&
                 leggi_numero(parti[1], s.secondi_fuori);
        } else if (chiave == "avvisi") {
            // Unknown words set nothing here. They fail in the comparison below, as do repeated
            // words or words in the other order.
            for (const Testo& parola : parti) {
                s.copia_non_salvata |= parola == parola_copia;
                s.diario_non_scritto |= parola == parola_diario;
            }
            // One spelling only: the words the composer writes, in its order.
            ok = !valore.isEmpty() && valore == parole_avvisi(s);
        }
        if (!ok) return errato(QStringLiteral("riga %1 malformata").arg(QLatin1String(chiave)));
    }
    if (prossima == chiavi.size()) {
        if (interrotto) return errato(QStringLiteral("dati dopo la fine del messaggio di stato"));
        a.esito = AnalisiStato::Esito::Completo;
        return a;
    }
    // A line still arriving must fit its key (either one where "avvisi" may be left out).
    if (interrotto && chiaro.size() > intestazione_stato.size()) {
        // The header is complete at this point, so `ultima` is a real LF and `resto` holds the
        // bytes after it.
        const Testo resto = chiaro.mid(ultima + 1);
        const auto adatta = [&](const Testo& chiave) {
            // Compares as many bytes as have come: "tem" fits "tempo ", while "tex" is refused now
            // instead of after its LF. "fine" has no blank after it and fits up to four bytes; a
            // longer text starting that way must pass as the key of a further line.
            const Testo attesa = chiave == "fine" ? Testo("fine") : chiave + " ";
            const qsizetype k = std::min(resto.size(), attesa.size());
            if (resto.left(k) == attesa.left(k) && (chiave != "fine" || resto.size() <= 4))
                return true;
            if (chiave != "fine") return false;
            // The beginning of a further line.
            const qsizetype spazio = resto.indexOf(' ');
            return spazio < 0 ? chiave_ulteriore(resto)
                              : spazio > 0 && chiave_ulteriore(resto.left(spazio));
        };
        const Testo chiave = chiavi[prossima];
        // Where "avvisi" is expected, the beginning of "fine" or of a further line is just as
        // good.
        if (!adatta(chiave) && !(chiave == "avvisi" && adatta("fine")))
            return errato(chiave == "fine" || chiave == "avvisi"
                              ? QStringLiteral("manca la riga finale")
                              : QStringLiteral("manca la riga %1").arg(QLatin1String(chiave)));
    }
    if (finito) return errato(QStringLiteral("messaggio di stato interrotto"));
    // Still waiting: `esito` keeps its default, while `stato` holds the lines read so far.
    return a;
}

Testo componi_risposta_stato(RispostaStato r)
{
    return intestazione_stato + (r == RispostaStato::Fine ? "FINE\n" : "OK\n");
}

// The text must match whole: a reply cut short or followed by other bytes gives Nessuna.
RispostaStato analizza_risposta_stato(const Testo& chiaro)
{
    if (chiaro == componi_risposta_stato(RispostaStato::Fine)) return RispostaStato::Fine;
    if (chiaro == componi_risposta_stato(RispostaStato::Ok)) return RispostaStato::Ok;
    return RispostaStato::Nessuna;
}

// Derives the key for marking orders with HMAC-SHA256, the password being the HMAC key and the
// fixed label its message. Both ends must start from the same password; togli_blank_finali is
// applied here, so callers pass the field as they have it.
QByteArray chiave_ordini(const Testo& pwd_consegna)
{
    return QMessageAuthenticationCode::hash("QUADRIVO ORDINI 1", togli_blank_finali(pwd_consegna),
                                            QCryptographicHash::Sha256);
}

namespace {

// The part of an order covered by the mark. analizza_ordine also uses it to check the spelling, so
// a new line has to be added here and read there.
Testo righe_ordine(const OrdineStato& ordine)
{
    Testo m = intestazione_stato + (ordine.risposta == RispostaStato::Fine ? "FINE\n" : "OK\n");
    if (ordine.extra_s > 0) m += "extra " + numero(ordine.extra_s) + "\n";
    return m;
}

Testo marca_ordine(const Testo& righe, const MessaggioStato& stato, const QByteArray& chiave)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, chiave);
    // The nonce and the name tie the order to one status message: the same reply fails against a
    // status with another nonce. Both sides must use the same name bytes, so a client has to pass
    // the name in the form in which it was sent.
    mac.addData(stato.nonce + "\n" + stato.nome + "\n" + righe);
    // The first 16 bytes of the digest, written as 32 hexadecimal digits.
    return mac.result().left(16).toHex();
}

} // namespace

Testo componi_ordine(const OrdineStato& ordine, const MessaggioStato& stato,
                     const QByteArray& chiave)
{
    const Testo righe = righe_ordine(ordine);
    return righe + "mac " + marca_ordine(righe, stato, chiave) + "\n";
}

OrdineStato analizza_ordine(const Testo& chiaro, const MessaggioStato& stato,
                            const QByteArray& chiave)
{
    // The final LF shows that the last line is whole. A status without a valid nonce can have no
    // order, whatever the reply says.
    if (chiaro.size() > massimo_byte_risposta || !nonce_valido(stato.nonce) ||
        !chiaro.endsWith('\n'))
        return {};
    // The search includes the LF before "mac", and adding 1 leaves that LF in `righe`, where
    // componi_ordine had it when the mark was computed. Not found gives -1 + 1 = 0, hence the test
    // below.
    const qsizetype inizio_marca = chiaro.lastIndexOf("\nmac ") + 1;
    if (inizio_marca <= 0) return {};
    const Testo righe = chiaro.left(inizio_marca);
    // Skips the four bytes of "mac " and drops the closing LF.
    const Testo marca = chiaro.mid(inizio_marca + 4).chopped(1);
    // Compared in full whatever differs, so the time taken tells nothing about the mark.
    const Testo attesa = marca_ordine(righe, stato, chiave);
    if (marca.size() != attesa.size()) return {};
    char diversi = 0;
    for (qsizetype i = 0; i < marca.size(); ++i)
        diversi |= char(marca[i] ^ attesa[i]);
    if (diversi != 0) return {};
    // Authenticated: read it, and take it only when it is spelled as the composer spells it.
    OrdineStato o;
    // "FINE", LF, "extra 60", LF splits into three parts, the last one empty; without the extra
    // line there are two.
    const QList<Testo> parti = righe.mid(intestazione_stato.size()).split('\n');
    if (!righe.startsWith(intestazione_stato) || parti.size() < 2 || parti.size() > 3) return {};
    // Any word other than FINE is taken as Ok for now; the comparison with righe_ordine below
    // refuses it unless it really is "OK".
    o.risposta = parti[0] == "FINE" ? RispostaStato::Fine : RispostaStato::Ok;
    if (parti.size() == 3 &&
        (!parti[1].startsWith("extra ") || !leggi_numero(parti[1].mid(6), o.extra_s)))
        return {};
    // Also refuses "extra 0", which is read as a number but is not written by the composer.
    if (righe_ordine(o) != righe) return {};
    return o;
}

// The state in words for people to read, with blanks where parole_stato has underscores; a value
// outside the enumerators gives an empty text.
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
