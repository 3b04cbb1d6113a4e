#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include "core/testo.h"
#include "server/servizio/destinatario_ascolto.h"

#include <QObject>
#include <QString>

#include <vector>

class QSocketNotifier;
class QTcpServer;

// The listener's sockets on Linux: every connection a plain descriptor in one epoll set, and
// Qt's loop watches only the set. A class of thousands costs the loop one descriptor, no socket
// object, buffer or notifier per client, and a turn costs what is ready, not what is open.
class AscoltoEpoll : public QObject
{
  public:
    explicit AscoltoEpoll(DestinatarioAscolto& destinatario);
    ~AscoltoEpoll() override;

    // False, with the reason, when the epoll set could not be made.
    bool pronto(QString* errore) const;
    // Takes over the bound listener: from here connections are accepted here.
    bool segui(QTcpServer* ascoltatore, QString* errore);
    void lascia();
    bool in_ascolto() const { return ascolto_ >= 0; }

    // Backpressure: the others wait in the kernel's queue until `riprendi`.
    void sospendi();
    void riprendi();
    bool in_pausa() const { return in_pausa_; }

    // Reads what has come: the access code has often come with the connection, and a download
    // is then served without ever entering the epoll set.
    void leggi(int presa);
    // Watches a new connection from here on; false, with the system's reason, when it cannot.
    bool segui_connessione(int presa, QString* errore);
    // Sends what the kernel takes now and keeps the rest for later: true when nothing is left
    // to send (all gone, or the connection failed), else `inviato` follows once it has gone.
    bool invia(int presa, const Testo& dati);
    // Closes the sending side; false when it could not.
    bool chiudi_invio(int presa);
    void chiudi(int presa);

  private:
    struct Presa
    {
        quint32 numero = 0; // tells this connection from a later one on the descriptor; 0: none
        // What the kernel could not take at once: shares the server's reply, never a copy.
        Testo uscita;
        qsizetype inviati = 0;
        bool osservata = false;    // in the epoll set
        bool in_scrittura = false; // watched for room to write as well
    };

    Presa* trova(int presa, quint32 numero);
    void eventi();
    void accetta();
    void scrivibile(int presa);
    bool continua_invio(int presa, Presa& p);
    // Puts the descriptor in the epoll set, or changes what it is watched for.
    bool osserva(int presa, Presa& p, bool anche_scrittura);

    DestinatarioAscolto& destinatario_;
    int epoll_ = -1;
    QSocketNotifier* notifica_ = nullptr;
    int ascolto_ = -1;
    bool in_pausa_ = false;
    quint32 ultimo_numero_ = 0;
    // By descriptor: the kernel gives the lowest free ones, so the vector stays short.
    std::vector<Presa> prese_;
};
#endif
