#pragma once

#include "core/lettore.h"
#include "core/numeri.h"
#include "scramble/cripto.h"
#include "server/esiti/archivio_esiti.h"
#include "server/servizio/server_quadrivo.h"

#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTest>

#include <source_location>

// Bench for the server's tests: the server on the loopback, a client end to talk to it, what a
// real client does with the bytes it sends and receives, and what the results file holds.
namespace prova {

constexpr int chiave_testo = 173;

inline Testo cifra(Testo t)
{
    cripto_testo(t, chiave_testo);
    return t;
}

// What the client does with a received text: reads six header fields and compares the number
// of bytes with the declared size.
inline bool accettato_dal_client(const Testo& ricevuto)
{
    qint32 i = 1;
    qint32 posizione = 1;
    Testo campo;
    for (int n = 0; n < 6; ++n)
        campo = spezza_str(ricevuto, i, posizione);
    return ricevuto.size() > valore_numerico(campo.left(7));
}

// Driven by the test's event loop.
class Cliente : public QObject
{
  public:
    explicit Cliente(quint16 porta)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { ricevuto += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { chiuso = true; });
        socket.connectToHost(QHostAddress::LocalHost, porta);
    }
    bool connesso()
    {
        if (socket.state() != QAbstractSocket::ConnectedState &&
            !QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                             10000))
            return false;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    // Sends `dati` cut at `tagli`, pausing between the pieces so that they travel as separate
    // segments.
    void invia(const QByteArray& dati, const QList<int>& tagli = {})
    {
        int da = 0;
        for (int t : tagli) {
            socket.write(dati.mid(da, t - da));
            socket.flush();
            QTest::qWait(150);
            da = t;
        }
        socket.write(dati.mid(da));
        socket.flush();
    }
    bool attendi_chiusura(int ms = 15000)
    {
        return chiuso || QTest::qWaitFor([this] { return chiuso; }, ms);
    }
    Testo in_chiaro() const { return cifra(ricevuto); }

    QTcpSocket socket;
    QByteArray ricevuto;
    bool chiuso = false;
};

// Starts `server` on 127.0.0.1 at a free port; 0, with a warning, when it cannot listen.
inline quint16 ascolta_su_loopback(ServerQuadrivo& server)
{
    QString errore;
    const quint16 porta = server.ascolta(QHostAddress::LocalHost, 0, &errore);
    if (porta == 0) qWarning() << errore;
    return porta;
}

// Fails the running test, at the caller's line, when a results file cannot be read: an empty
// list must mean that nothing is stored, never that nothing could be read.
inline void lettura_fallita(const QString& percorso, const QString& errore,
                            const std::source_location& dove)
{
    QTest::qFail(qPrintable(QStringLiteral("cannot read %1: %2").arg(percorso, errore)),
                 dove.file_name(), int(dove.line()));
}

// The results stored in `percorso`, read as `quadrivo-server results` reads them.
inline QList<EsitoRegistrato>
esiti_registrati(const QString& percorso,
                 const std::source_location& dove = std::source_location::current())
{
    ArchivioEsiti a;
    QString errore;
    QList<EsitoRegistrato> esiti;
    if (!a.apri(percorso, Sincronia::Normale, true, errore) || !a.leggi_esiti(esiti, errore))
        lettura_fallita(percorso, errore, dove);
    return esiti;
}

} // namespace prova
