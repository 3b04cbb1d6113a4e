#pragma once

#include "core/testo.h"
#include "server/esiti/record_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/rete/connessione.h"
#include "server/servizio/ascolto.h"
#include "server/servizio/coda_esiti.h"
#include "server/servizio/stato_pc.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A client's connection: its phases are the machine's, its socket the listener's.
struct Connessione
{
    Connessione(const RegoleConnessione& regole, qint64 ora) : macchina(regole, ora) {}
    quint32 numero = 0; // tells this connection from a later one with the same name
    QString indirizzo;
    quint16 porta = 0;
    MacchinaConnessione macchina;
};

// A queued result's connection, named so that it is not mistaken for a later one.
inline CodaEsiti::Biglietto biglietto(int presa, quint32 numero)
{
    return (quint64(numero) << 32) | quint32(presa);
}

// What the server that owns the connections does for their steps.
struct UsoPassi
{
    // Closes the socket at once and forgets the connection.
    std::function<void(int presa)> chiudi;
    // A per-connection event for the log (address, kind, line).
    std::function<void(const QString&, const QString&, const QString&)> evento;
    // Files a status; the reply it gets, scrambled, or nothing when it was not taken.
    std::function<std::optional<Testo>(const MessaggioStato&, const QString&)> registra_stato;
    std::function<qint64()> adesso;
};

// The texts every connection gets, scrambled once, and what goes with each result stored.
struct RisposteConnessione
{
    Testo questionario;
    Testo kill;
    Testo stato_ok; // scrambled: the reply to a status that was not taken
    QString nome_questionario;
    DescrizioneQuestionario descrizione;
    bool kill_a_tutti = false;
};

// Does what a connection's MacchinaConnessione asks: send the questionnaire or KILL, queue a
// result, keep a refused message, answer a status, close and say why.
class PassiConnessione : public QObject
{
    Q_OBJECT

  public:
    PassiConnessione(RisposteConnessione risposte, Ascolto& ascolto, CodaEsiti& coda,
                     const TabellaPc& pc, UsoPassi uso, QObject* parent = nullptr);

    // `c` may be gone afterwards: the step may close its connection.
    void esegui(int presa, Connessione& c, const Passo& passo);

  signals:
    void questionario_inviato(const QString& indirizzo);
    void kill_inviato(const QString& indirizzo);
    void messaggio_scartato(const QString& motivo);

  private:
    void rispondi(int presa, Connessione& c, bool kill, bool forse_esiti);
    void scarta(int presa, Connessione& c, const QString& motivo, bool sempre_da_conservare);
    void registra(int presa, Connessione& c, const AnalisiEsiti& a);

    RisposteConnessione risposte_;
    Ascolto& ascolto_;
    CodaEsiti& coda_;
    const TabellaPc& pc_;
    UsoPassi uso_;
};
