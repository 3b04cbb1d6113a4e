#include "server/rete/connessione.h"

#include "core/cp1252.h"
#include "scramble/cripto.h"

namespace {

// Unscrambles bytes that continue a message at `inizio`: the key depends only on the position.
Testo decifra_seguito(const Testo& pezzo, qsizetype inizio, int chiave)
{
    const qsizetype salto = chiave > 0 ? inizio % chiave : 0;
    Testo t = Testo(salto, '\0') + pezzo;
    cripto_testo(t, chiave);
    return t.mid(salto);
}

Passo passo(Passo::Cosa cosa, Passo::Evento evento = Passo::Evento::Nessuno)
{
    Passo p;
    p.cosa = cosa;
    p.evento = evento;
    return p;
}

} // namespace

MacchinaConnessione::MacchinaConnessione(const RegoleConnessione& regole, qint64 ora)
    : regole_(regole), scadenza_(ora + regole.attesa_ms)
{
}

void MacchinaConnessione::aggiungi(const Testo& cifrati)
{
    chiaro_ += decifra_seguito(cifrati, chiaro_.size(), regole_.chiave);
}

Passo MacchinaConnessione::ricevuti(const Testo& nuovi, qint64 ora)
{
    if (fase_ == Fase::Registrazione || fase_ == Fase::Chiusura || nuovi.isEmpty()) return {};
    if (fase_ == Fase::DopoKill) {
        // Kept for the teacher, judged when the sender closes or its time is up.
        aggiungi(nuovi.left(qMax(0, regole_.massimo_byte - int(chiaro_.size()))));
        return {};
    }
    if (chiaro_.size() + nuovi.size() > regole_.massimo_byte) {
        aggiungi(nuovi.left(regole_.massimo_byte - chiaro_.size()));
        return scarta(QStringLiteral("più di %1 byte: non è un messaggio dei client")
                          .arg(regole_.massimo_byte));
    }
    const qsizetype prima = chiaro_.size();
    aggiungi(nuovi);
    if (fase_ == Fase::Stato) return leggi_stato(ora);

    bool da_leggere = chiaro_.indexOf('\n', prima) >= 0;
    if (fase_ == Fase::Attesa) {
        if (chiaro_.size() < lunghezza_codice) return {};
        // A status starts with bytes no access code and no results message has: its beginning
        // waits for the rest, without the KILL a wrong code gets.
        if (sembra_stato(chiaro_, 0)) {
            if (!sembra_stato(chiaro_)) return {};
            fase_ = Fase::Stato;
            return leggi_stato(ora);
        }
        if (chiaro_.size() == lunghezza_codice) {
            if (chiaro_ == regole_.codice) return rispondi(regole_.kill_a_tutti, ora);
            quiete_ = ora + regole_.quiete_ms;
            return {};
        }
        // A download sends exactly ten bytes and waits: anything longer is a results message.
        quiete_ = 0;
        fase_ = Fase::Esiti;
        da_leggere = true;
    }
    // A message is judged again only when a line may have been completed, so a sender that
    // trickles bytes costs little.
    if (!da_leggere) return {};

    const AnalisiEsiti a = analizza_esiti(chiaro_, regole_.attesi, false);
    switch (a.stato) {
    case AnalisiEsiti::Stato::Incompleto:
        return {};
    case AnalisiEsiti::Stato::Errato:
        return scarta(a.motivo);
    case AnalisiEsiti::Stato::Completo:
        break;
    }
    fase_ = Fase::Registrazione;
    Passo p = passo(Passo::Cosa::Registra);
    p.esiti = a;
    return p;
}

Passo MacchinaConnessione::leggi_stato(qint64 ora)
{
    const AnalisiStato a = analizza_stato(chiaro_, false);
    if (a.esito == AnalisiStato::Esito::Incompleto) return {};
    if (a.esito == AnalisiStato::Esito::Errato) {
        fase_ = Fase::Chiusura;
        scadenza_ = 0;
        Passo p = passo(Passo::Cosa::StatoErrato);
        p.motivo = a.motivo;
        return p;
    }
    risposta_in_corso(ora);
    Passo p = passo(Passo::Cosa::Stato);
    p.stato = a.stato;
    return p;
}

Passo MacchinaConnessione::rispondi(bool kill, qint64 ora)
{
    quiete_ = 0;
    risposta_in_corso(ora);
    Passo p = passo(kill ? Passo::Cosa::Kill : Passo::Cosa::Questionario);
    // Ten bytes that were not the code may be the start of a results message whose rest is
    // late: what the client still sends is kept.
    p.forse_esiti = kill && !regole_.kill_a_tutti;
    return p;
}

void MacchinaConnessione::risposta_in_corso(qint64 ora)
{
    fase_ = Fase::Chiusura;
    scadenza_ = ora + regole_.attesa_ms;
}

void MacchinaConnessione::dopo_kill(qint64 ora)
{
    fase_ = Fase::DopoKill;
    scadenza_ = ora + regole_.attesa_dopo_kill_ms;
}

Passo MacchinaConnessione::scarta(const QString& motivo, bool sempre)
{
    fase_ = Fase::Chiusura;
    quiete_ = 0;
    scadenza_ = 0;
    Passo p = passo(Passo::Cosa::Scarta);
    p.motivo = motivo;
    p.sempre = sempre;
    return p;
}

Passo MacchinaConnessione::fine_quiete(qint64 ora)
{
    quiete_ = 0;
    if (fase_ == Fase::Attesa && chiaro_.size() == lunghezza_codice) return rispondi(true, ora);
    return {};
}

Passo MacchinaConnessione::fine_attesa()
{
    scadenza_ = 0;
    switch (fase_) {
    case Fase::Attesa:
        return passo(Passo::Cosa::Chiudi,
                     chiaro_.isEmpty() ? Passo::Evento::Muta : Passo::Evento::PochiByte);
    case Fase::Esiti:
        return scarta(analizza_esiti(chiaro_, regole_.attesi, true).motivo);
    case Fase::Registrazione:
        return {}; // the commit is due (or retried while the file is locked)
    case Fase::Stato:
        return passo(Passo::Cosa::Chiudi, Passo::Evento::StatoIncompleto);
    case Fase::DopoKill:
        return fine_dopo_kill();
    case Fase::Chiusura:
        return passo(Passo::Cosa::Chiudi, Passo::Evento::RispostaNonLetta);
    }
    return {};
}

Passo MacchinaConnessione::chiusa_dal_client()
{
    switch (fase_) {
    case Fase::Esiti:
        return scarta(QStringLiteral("connessione chiusa dal client: %1")
                          .arg(analizza_esiti(chiaro_, regole_.attesi, true).motivo));
    case Fase::DopoKill:
        return fine_dopo_kill();
    case Fase::Attesa:
        if (!chiaro_.isEmpty()) return passo(Passo::Cosa::Chiudi, Passo::Evento::ChiusaPochiByte);
        break;
    default:
        break;
    }
    // A result waiting for its commit is still stored; nobody is left to acknowledge.
    return passo(Passo::Cosa::Chiudi);
}

Passo MacchinaConnessione::fine_dopo_kill()
{
    if (chiaro_.size() <= lunghezza_codice) return passo(Passo::Cosa::Chiudi);
    // The first ten bytes were taken for a wrong access code and answered KILL: the student's
    // client reports a failed delivery, and the teacher finds the message among the refused.
    const AnalisiEsiti a = analizza_esiti(chiaro_, regole_.attesi, true);
    const bool valido = a.stato == AnalisiEsiti::Stato::Completo;
    const QString cosa =
        valido ? QStringLiteral("risultato valido di %1 (%2/%3): da recuperare a mano")
                     .arg(da_cp1252(a.esito.nome))
                     .arg(a.esito.esatte)
                     .arg(a.esito.totale)
               : a.motivo;
    return scarta(QStringLiteral("consegna arrivata a pezzi: i primi %1 byte sono arrivati soli e "
                                 "hanno avuto KILL, il resto dopo; %2")
                      .arg(lunghezza_codice)
                      .arg(cosa),
                  valido);
}
