#pragma once

#include <QtGlobal>

#ifndef Q_OS_LINUX
#include "core/testo.h"
#include "server/servizio/destinatario_ascolto.h"

#include <QObject>
#include <QString>

#include <unordered_map>

class QTcpServer;
class QTcpSocket;

// The listener's sockets where there is no epoll (Windows): one Qt socket a connection, driven
// by the same server, machine and caps as on Linux.
class AscoltoQt : public QObject
{
  public:
    explicit AscoltoQt(DestinatarioAscolto& destinatario);
    ~AscoltoQt() override;

    bool pronto(QString*) const { return true; }
    // Takes over the bound listener: what Qt accepts is taken at once, so that the caps decide.
    bool segui(QTcpServer* ascoltatore, QString* errore);
    void lascia();
    bool in_ascolto() const;

    // Backpressure: Qt keeps what it has accepted, the system's queue holds the others.
    void sospendi();
    void riprendi();
    bool in_pausa() const { return in_pausa_; }

    void leggi(int presa);
    bool segui_connessione(int, QString*) { return true; }
    // True when nothing is left to send; else `inviato` follows once it has gone.
    bool invia(int presa, const Testo& dati);
    bool chiudi_invio(int presa);
    void chiudi(int presa);

  private:
    struct Presa
    {
        QTcpSocket* socket = nullptr;
        Testo uscita;
        qsizetype inviati = 0;
        bool in_scrittura = false; // waiting for what Qt keeps to go
    };

    void accetta();
    void scrivibile(int presa);
    bool continua_invio(int presa, Presa& p);

    DestinatarioAscolto& destinatario_;
    QTcpServer* ascoltatore_ = nullptr;
    bool in_pausa_ = false;
    // Each connection's Qt socket, by the number that names the connection.
    std::unordered_map<int, Presa> prese_;
    int ultima_presa_ = 0;
};
#endif
