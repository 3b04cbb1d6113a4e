#include "server/servizio/passi_connessione.h"

#include <QDateTime>

#include <algorithm>

#include <utility>

PassiConnessione::PassiConnessione(RisposteConnessione risposte, Ascolto& ascolto, CodaEsiti& coda,
                                   const TabellaPc& pc, UsoPassi uso, QObject* parent)
    : QObject(parent), risposte_(std::move(risposte)), ascolto_(ascolto), coda_(coda), pc_(pc),
      uso_(std::move(uso))
{
}

void PassiConnessione::esegui(int presa, Connessione& c, const Passo& passo)
{
    const QString& indirizzo = c.indirizzo;
    switch (passo.cosa) {
    case Passo::Cosa::Niente:
        return;
    case Passo::Cosa::Questionario:
    case Passo::Cosa::Kill:
        rispondi(presa, c, passo.cosa == Passo::Cosa::Kill, passo.forse_esiti);
        return;
    case Passo::Cosa::Registra:
        registra(presa, c, passo.esiti);
        return;
    case Passo::Cosa::Scarta:
        scarta(presa, c, passo.motivo, passo.sempre);
        return;
    case Passo::Cosa::Stato: {
        const Testo r = uso_.registra_stato(passo.stato, indirizzo).value_or(risposte_.stato_ok);
        if (ascolto_.invia(presa, r)) uso_.chiudi(presa);
        return;
    }
    case Passo::Cosa::StatoErrato:
        // Only logged: a status is no result, and the refused results stay the teacher's list.
        uso_.evento(indirizzo, QStringLiteral("stato scartato"),
                    QStringLiteral("stato di %1 scartato: %2").arg(indirizzo, passo.motivo));
        uso_.chiudi(presa);
        return;
    case Passo::Cosa::Chiudi:
        break;
    }
    const qsizetype byte = c.macchina.chiaro().size();
    switch (passo.evento) {
    case Passo::Evento::Nessuno:
        break;
    case Passo::Evento::Muta:
        uso_.evento(indirizzo, QStringLiteral("connessione muta chiusa"),
                    QStringLiteral("%1 non ha inviato nulla: connessione chiusa").arg(indirizzo));
        break;
    case Passo::Evento::PochiByte:
        uso_.evento(indirizzo, QStringLiteral("connessione chiusa dopo pochi byte"),
                    QStringLiteral("%1 ha inviato solo %2 byte: connessione chiusa")
                        .arg(indirizzo)
                        .arg(byte));
        break;
    case Passo::Evento::ChiusaPochiByte:
        uso_.evento(indirizzo, QStringLiteral("chiusa dopo pochi byte"),
                    QStringLiteral("%1 ha chiuso dopo %2 byte").arg(indirizzo).arg(byte));
        break;
    case Passo::Evento::StatoIncompleto:
        uso_.evento(indirizzo, QStringLiteral("stato incompleto"),
                    QStringLiteral("stato incompleto da %1: connessione chiusa").arg(indirizzo));
        break;
    case Passo::Evento::RispostaNonLetta:
        uso_.evento(indirizzo, QStringLiteral("risposta non letta"),
                    QStringLiteral("%1 non ha letto la risposta in tempo").arg(indirizzo));
        break;
    }
    uso_.chiudi(presa);
}

void PassiConnessione::registra(int presa, Connessione& c, const AnalisiEsiti& a)
{
    EsitoRegistrato e = esito_dal_messaggio(a, c.macchina.chiaro());
    e.ricevuto = QDateTime::currentDateTimeUtc();
    e.questionario = risposte_.nome_questionario;
    e.ip_connessione = c.indirizzo;
    e.impronta_questionario = risposte_.descrizione.impronta;
    e.titolo_questionario = risposte_.descrizione.titolo;
    // What this PC last reported from the same address; a status never changes a stored result.
    if (const auto p = pc_.trova(e.nome, c.indirizzo)) {
        e.uscite = p->stato.uscite;
        e.secondi_fuori = p->stato.secondi_fuori;
        e.ricominciata = p->stato.ricominciata;
        e.dopo_tempo = p->stato.dopo_tempo;
        // What the PC applied; granted but never received is not time it had.
        e.secondi_extra = std::min(p->extra_s, p->stato.extra_s);
    }
    coda_.esito(biglietto(presa, c.numero), e);
}

void PassiConnessione::rispondi(int presa, Connessione& c, bool kill, bool forse_esiti)
{
    const QString indirizzo = c.indirizzo;
    coda_.scaricamento({QDateTime::currentDateTimeUtc(), indirizzo, kill, c.porta});
    // Every client gets the same bytes: they go from the server's one copy straight to the
    // kernel, which nearly always takes them at once.
    const bool inviato = ascolto_.invia(presa, kill ? risposte_.kill : risposte_.questionario);
    bool mezza_chiusura = false;
    // Ten bytes that were not the code may be the start of a results message whose rest is
    // late: the client gets its KILL and the end of the stream, and what it still sends is kept.
    if (forse_esiti && inviato && ascolto_.chiudi_invio(presa)) {
        mezza_chiusura = true;
        c.macchina.dopo_kill(uso_.adesso());
    }
    // `c` is gone once the connection is closed; one with bytes still to send closes when they
    // have gone.
    if (!mezza_chiusura && inviato) uso_.chiudi(presa);
    if (kill) {
        uso_.evento(indirizzo, QStringLiteral("KILL inviato"),
                    QStringLiteral("KILL inviato a %1%2")
                        .arg(indirizzo, risposte_.kill_a_tutti
                                            ? QString()
                                            : QStringLiteral(" (codice di accesso errato)")));
        emit kill_inviato(indirizzo);
    } else {
        uso_.evento(indirizzo, QStringLiteral("questionario inviato"),
                    QStringLiteral("questionario inviato a %1").arg(indirizzo));
        emit questionario_inviato(indirizzo);
    }
}

void PassiConnessione::scarta(int presa, Connessione& c, const QString& motivo,
                              bool sempre_da_conservare)
{
    coda_.scartato(c.indirizzo, motivo, c.macchina.chiaro(), sempre_da_conservare);
    uso_.evento(
        c.indirizzo, QStringLiteral("messaggio scartato"),
        QStringLiteral("messaggio di %1 scartato, nessuna conferma: %2").arg(c.indirizzo, motivo));
    const QString perche = motivo; // `motivo` may live in the connection that is closed here
    uso_.chiudi(presa);
    emit messaggio_scartato(perche);
}
