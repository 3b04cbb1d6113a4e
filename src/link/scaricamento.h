#pragma once

#include "core/impostazioni.h"
#include "core/testo.h"
#include "model/archivio.h"
#include "platform/servizi.h"

#include <QAbstractSocket>
#include <QObject>

class QTcpSocket;
class QTimer;

// In a namespace of its own: the teacher's server keeps a record of the same name, and a program
// may link both (the tests against the real server do).
namespace client {

// The download of the questionnaire: connect, send the scrambled client code, take every byte
// that comes during the receive window, then unscramble and check what came. It reports by
// signals and never blocks: the window stays responsive and the clock keeps ticking.
//
// After finestra_chiusa exactly one of arrivato, rifiutato, impostazioni_diverse or fermo
// follows, unless fallito came first; fallito may also come later, from a stalled download whose
// connection is lost. Nothing is reported after fallito.
class Scaricamento : public QObject
{
    Q_OBJECT

public:
    Scaricamento(Orologio& orologio, const Impostazioni& impostazioni, QObject* parent = nullptr);

    // No usable port (`porta` empty) counts as an unreachable server, reported from the event
    // loop.
    void avvia(const QString& host, std::optional<quint16> porta);
    // Nothing more is reported (the program is ending).
    void interrompi();

    // What came: scrambled while the window runs, unscrambled after it.
    const Testo& dati() const { return dati_; }
    // After arrivato: the header read, and where the questions begin in dati().
    const Testata& testata() const { return testata_; }
    qint32 cursore() const { return cursore_; }

signals:
    // A piece of `byte` bytes arrived (the client lists each size).
    void pezzo(qint64 byte);
    // The receive window is over; the checks run next.
    void finestra_chiusa();
    // The whole questionnaire came and looks right; the socket is closed.
    void arrivato();
    // The server refused this client (KILL).
    void rifiutato();
    // Unscrambled with another start value than the teacher's: the reply is noise.
    void impostazioni_diverse();
    // Too little came: the download stalls, silently, with the socket left open.
    void fermo();
    // No server, a socket error, or a connection lost before the whole questionnaire came.
    void fallito();

private:
    void connesso();
    void leggi();
    void errore(QAbstractSocket::SocketError codice);
    void attendi();
    void controlla();
    void fallisci();

    enum class Fase { Pronto, Finestra, Fermo, Finito };

    Orologio& orologio_;
    Impostazioni impostazioni_;
    QTcpSocket* socket_ = nullptr;
    QTimer* sveglia_ = nullptr;
    Fase fase_ = Fase::Pronto;
    bool chiuso_ = false; // the server has ended the connection
    qint64 partenza_ms_ = 0;
    Testo dati_;
    qint32 byte_totali_ = 0;
    Testata testata_;
    qint32 cursore_ = 1;
};

} // namespace client

using client::Scaricamento;
