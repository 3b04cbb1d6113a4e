/*
 * Turns a Diario into one run of bytes and back into a test that can go on. The bytes are a header
 * line, length-prefixed texts, big-endian integers and a closing HMAC; no field carries a name, so
 * componi_diario and decodifica_diario must keep the same order and widths. leggi_diario decodes
 * the layout, compares the mark, then has ricostruisci_prova check that the contents fit together.
 * Decoding goes first because the mark's key is derived from the questionnaire inside the journal.
 */
#include "model/diario.h"

#include "scramble/cripto.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QtEndian>

namespace {

const Testo intestazione = "QUADRIVO-DIARIO 1\n";
constexpr qsizetype lunghezza_marca = 32; // HMAC-SHA256
// Far above any questionnaire the store can hold (300 questions of 13 lines); a length beyond
// these is damage, not data.
constexpr quint32 massimo_questionario = 16 * 1024 * 1024;
constexpr quint32 massimo_testo = 64 * 1024;

class Scrittore
{
public:
    Testo byte = intestazione;

    template <typename T> void intero(T valore)
    {
        char b[sizeof(T)];
        qToBigEndian(valore, b);
        byte.append(b, sizeof(T));
    }
    void testo(const Testo& t)
    {
        intero<quint32>(quint32(t.size()));
        byte += t;
    }
};

class Lettore
{
public:
    explicit Lettore(const Testo& byte) : byte_(byte) {}

    template <typename T> bool intero(T& valore)
    {
        if (byte_.size() - pos_ < qsizetype(sizeof(T))) return false;
        valore = qFromBigEndian<T>(byte_.constData() + pos_);
        pos_ += sizeof(T);
        return true;
    }
    // Refuses a length over the limit or beyond the bytes left before copying anything. On failure
    // the position may already stand past the length, so the reader cannot be used further.
    bool testo(Testo& t, quint32 massimo)
    {
        quint32 n = 0;
        if (!intero(n) || n > massimo || byte_.size() - pos_ < qsizetype(n)) return false;
        t = byte_.mid(pos_, n);
        pos_ += n;
        return true;
    }
    bool finito() const { return pos_ == byte_.size(); }

private:
    // Held by reference: the bytes must outlive the reader, hence the named local in
    // decodifica_diario.
    const Testo& byte_;
    qsizetype pos_ = 0;
};

// The key: the access code and the three passwords of the questionnaire's header. A journal is
// only as secret as these; see the guide for what that protects against.
Testo chiave_marca(const Testo& questionario, const Impostazioni& impostazioni)
{
    Testo chiaro = questionario;
    cripto_testo(chiaro, impostazioni.chiave_iniziale_testo);
    Testata testata;
    qint32 cursore = 1;
    carica_testata(testata, chiaro, cursore);
    Testo chiave = impostazioni.codice_client;
    // A zero byte before each password marks the border: without it "ab" and "c" would give the
    // same key as "a" and "bc".
    for (const Testo& parte :
         {testata.pwd_partenza.get(), testata.pwd_consegna.get(), testata.pwd_correzione.get()})
        chiave += '\0' + parte;
    return chiave;
}

Testo marca(const Testo& firmato, const Testo& questionario, const Impostazioni& impostazioni)
{
    return QMessageAuthenticationCode::hash(firmato, chiave_marca(questionario, impostazioni),
                                            QCryptographicHash::Sha256);
}

// The shuffle of one question as mischiatutto leaves it: its options a permutation of its
// answers, nothing past them, the correct one where the correct answer stands.
bool posto_coerente(const Estrazione& posto, const Domanda& domanda)
{
    const int risposte = qBound(0, int(domanda.nrisp), 5);
    if (posto.nrisp != domanda.nrisp) return false;
    QSet<qint16> visti;
    qint16 pos_corretta = 0;
    for (int k = 1; k <= 5; ++k) {
        const qint16 r = posto.ordine(k);
        if (k > risposte) {
            if (r != 0) return false;
            continue;
        }
        // Distinct numbers within 1..risposte at that many positions can only be a permutation.
        // With three answers and corretta 1, the order 2, 3, 1, 0, 0 passes and puts the correct
        // one at position 3.
        if (r < 1 || r > risposte || visti.contains(r)) return false;
        visti.insert(r);
        if (r == domanda.corretta) pos_corretta = qint16(k);
    }
    return posto.pos_corretta == pos_corretta;
}

} // namespace

Testo componi_diario(const Diario& d, const Impostazioni& impostazioni)
{
    Scrittore s;
    s.testo(d.questionario);
    s.testo(d.nome);
    s.testo(d.ip);
    s.testo(d.host);
    s.intero<qint32>(d.porta);
    s.intero<quint16>(quint16(d.estratti.size()));
    for (const Estrazione& e : d.estratti) {
        s.intero<qint16>(e.numero);
        s.intero<qint16>(e.pos_corretta);
        s.intero<qint16>(e.nrisp);
        for (int k = 1; k <= 5; ++k)
            s.intero<qint16>(e.ordine(k));
    }
    s.intero<quint16>(quint16(d.scelte.size()));
    for (const qint8 scelta : d.scelte)
        s.intero<qint8>(scelta);
    s.intero<qint16>(d.limite_s);
    s.intero<qint64>(d.usati_ms);
    // The mark covers everything before it, header line included.
    return s.byte + marca(s.byte, d.questionario, impostazioni);
}

std::optional<Diario> decodifica_diario(const Testo& byte, Testo* firmato, Testo* marca_letta)
{
    if (byte.size() < intestazione.size() + lunghezza_marca || !byte.startsWith(intestazione))
        return std::nullopt;
    const Testo corpo = byte.chopped(lunghezza_marca);
    const Testo resto = corpo.mid(intestazione.size());
    Lettore r(resto);
    Diario d;
    quint16 posti = 0;
    quint16 scelte = 0;
    // The chain reads the fields from left to right in the order they were written and stops at
    // the first failure. posti is bounded before the loop below uses it.
    if (!r.testo(d.questionario, massimo_questionario) || !r.testo(d.nome, massimo_testo) ||
        !r.testo(d.ip, massimo_testo) || !r.testo(d.host, massimo_testo) || !r.intero(d.porta) ||
        !r.intero(posti) || posti > capacita_quiz)
        return std::nullopt;
    for (int p = 0; p < posti; ++p) {
        Estrazione e;
        if (!r.intero(e.numero) || !r.intero(e.pos_corretta) || !r.intero(e.nrisp))
            return std::nullopt;
        for (int k = 1; k <= 5; ++k)
            if (!r.intero(e.ordine(k))) return std::nullopt;
        d.estratti.append(e);
    }
    if (!r.intero(scelte) || scelte > capacita_quiz) return std::nullopt;
    for (int k = 0; k < scelte; ++k) {
        qint8 scelta = 0;
        if (!r.intero(scelta)) return std::nullopt;
        d.scelte.append(scelta);
    }
    if (!r.intero(d.limite_s) || !r.intero(d.usati_ms) || !r.finito()) return std::nullopt;
    // Written only on success: after nullopt the caller's two texts are unchanged.
    if (firmato) *firmato = corpo;
    if (marca_letta) *marca_letta = byte.right(lunghezza_marca);
    return d;
}

std::optional<Prova> ricostruisci_prova(const Diario& d, const Impostazioni& impostazioni)
{
    if (d.porta < -1 || d.porta > 65535 || d.usati_ms < 0) return std::nullopt;

    // Read as the download reads it: a questionnaire the client would not have taken is no test.
    Testo dati = d.questionario;
    // Must start out fresh, as carica_quiz adds to numero_quiz and to each question's nrisp.
    Prova p;
    qint32 cursore = 1;
    // esamina_questionario unscrambles dati in place and leaves cursore at the first question,
    // where carica_quiz goes on. The size is capped before the cast so that it cannot wrap.
    if (esamina_questionario(dati, qint32(qMin<qsizetype>(dati.size(), INT_MAX)),
                             impostazioni.chiave_iniziale_testo, p.testata,
                             cursore) != EsitoQuestionario::Accettato)
        return std::nullopt;
    // Has to come before answers are recorded: registra_risposta keeps the earlier choice when
    // given 0, and that is the 1 set here.
    azzera_scelte(p);
    carica_quiz(p, dati, cursore);

    const int posti = qBound(0, int(p.numero_quiz), capacita_quiz);
    // The draw must cover every question, while the answers may stop short of the end.
    if (d.estratti.size() != posti || d.scelte.size() > posti) return std::nullopt;
    QSet<qint16> presenti;
    for (int k = 1; k <= posti; ++k) {
        const Estrazione& e = d.estratti[k - 1];
        // The range test stands before p.quiz(e.numero) to keep that index within the store. As
        // the list has posti entries, distinct numbers in 1..posti mean that each question is
        // drawn exactly once.
        if (e.numero < 1 || e.numero > posti || presenti.contains(e.numero) ||
            !posto_coerente(e, p.quiz(e.numero)))
            return std::nullopt;
        presenti.insert(e.numero);
        p.estratti(k) = e;
    }
    // Each answer is recorded as the confirm button records it: with the position it was
    // confirmed at just shown.
    for (qsizetype k = 0; k < d.scelte.size(); ++k) {
        const qint8 scelta = d.scelte[k];
        if (scelta < 0 || scelta > 5) return std::nullopt;
        // registra_risposta scores the position before corrente, so the first answer, k = 0, needs
        // corrente 2 to land on position 1.
        p.corrente = qint16(k + 2);
        registra_risposta(p, scelta);
    }
    // After three answers this is 4; once all are answered it lies past the last question and
    // domanda_da_mostrare gives nullopt.
    p.corrente = qint16(d.scelte.size() + 1);
    return p;
}

std::optional<Ripresa> leggi_diario(const Testo& byte, const Impostazioni& impostazioni)
{
    Testo firmato;
    Testo marca_letta;
    std::optional<Diario> d = decodifica_diario(byte, &firmato, &marca_letta);
    if (!d) return std::nullopt;
    const Testo attesa = marca(firmato, d->questionario, impostazioni);
    // Compared in full whatever differs first, so the time taken tells nothing of the mark.
    char diverso = 0;
    // Both marks have 32 bytes, the length of a SHA-256 result and of the piece decodifica_diario
    // cut off. diverso stays 0 only if every pair is equal.
    for (qsizetype k = 0; k < lunghezza_marca; ++k)
        diverso |= char(attesa[k] ^ marca_letta[k]);
    if (diverso != 0) return std::nullopt;
    std::optional<Prova> prova = ricostruisci_prova(*d, impostazioni);
    if (!prova) return std::nullopt;
    return Ripresa{*d, *prova};
}
