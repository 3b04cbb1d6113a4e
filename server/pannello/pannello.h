#pragma once

#include "server/rapporti/anteprima_rettifiche.h"
#include "server/rapporti/viste_classe.h"
#include "server/servizio/stato_pc.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>

#include <functional>
#include <optional>

class QHttpServerResponder;
class QTcpServer;

// Brings what the page shows up to date: `DatiRaccolti` holds what the previous call gave, and
// the loader appends what is new (or fills it again). From the results file or any other store.
using CaricaDati = std::function<bool(DatiRaccolti&, QString&)>;

struct ConfigurazionePannello
{
    QHostAddress indirizzo = QHostAddress(QHostAddress::LocalHost);
    quint16 porta = 0;
    // Required when not empty: first in the path (/TOKEN/, so the page's relative requests carry
    // it), or in the query (?token=) or the X-Quadrivo-Token header.
    QString token;
    OpzioniViste viste;
    std::optional<ElencoClasse> elenco;
    int numero_domande = 0; // 0: taken from the results
    QList<TestoDomanda> testi;
    QString nome_questionario;
    // What the students type in the server box ("host:port"), shown at the top of the page.
    QStringList indirizzi_studenti;
    CaricaDati carica;
    // The PCs' live statuses and the table's clock in ms; none when the page only reads a file.
    const TabellaPc* pc = nullptr;
    std::function<qint64()> ora_pc;
    // Ends the test for every client; given who asked. None: the page has no such button.
    std::function<void(const QString&)> termina_per_tutti;
    // One PC (PcVisto::id): time added in seconds, or its test ended; given who asked. False
    // when the PC is not known. None: the rows have no such buttons.
    std::function<bool(const QString&, int, const QString&)> aggiungi_tempo;
    std::function<bool(const QString&, const QString&)> termina_uno;
    // Corrections of the keys ("7=B", "7=annullata"...): the preview, or recorded when `conferma`;
    // given the reason and who asked. False with an Italian message. None: the page has no form.
    std::function<bool(const QStringList& valori, const QString& motivo, bool conferma,
                       const QString& chi, AnteprimaRettifiche& anteprima, QString& errore)>
        rettifica;
    // The same bounds as the results port: a request must come whole within these.
    int attesa_ms = 10000;
    int massimo_byte = 8192;
    int massimo_connessioni = 64;
    // Data older than this is loaded again even without news from the server.
    int validita_ms = 1000;
};

// The teacher's read-only live page: the class, the scores, the report per question, the
// refused messages and the CSV. Static files come from Qt resources.
class Pannello : public QAbstractHttpServer
{
    Q_OBJECT

  public:
    explicit Pannello(ConfigurazionePannello configurazione, QObject* parent = nullptr);

    // Starts listening; the port, or 0 with a message in `errore`.
    quint16 ascolta(QString* errore = nullptr);
    // The server has news: the next data request loads again.
    void invalida() { caricato_ = false; }
    // The JSON of the data request.
    QByteArray dati_json(QString* errore = nullptr);

    // A random token for a page reachable from other machines.
    static QString nuovo_token();
    // A POST of the page's orders (/fine, /tempo, /termina-pc, /rettifica) answered, each with its
    // own checks; false when `percorso` is none of them or this page has no such order. For a
    // page that serves this one inside its own, which has checked the token.
    bool ordine(const QHttpServerRequest& request, const QString& percorso,
                QHttpServerResponder& r);
    // True when the request was sent by the page's own script with this action's header: a form
    // or a script of another site cannot send it without a preflight, which is never granted,
    // and a browser that names the request's origin must name this page.
    static bool dalla_pagina(const QHttpServerRequest& request, const QByteArray& azione);

  signals:
    void dati_serviti();

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    bool autorizzato(const QHttpServerRequest& request) const;
    QByteArray csv(bool excel);
    bool aggiorna(QString& errore);
    QJsonObject base_json();
    // The order to end the test for everyone: only from the page itself.
    void termina(const QHttpServerRequest& request, QHttpServerResponder& r);
    // The orders for one PC (time added, end), from the page itself, as JSON {"pc", "minuti"}.
    void ordine_pc(const QHttpServerRequest& request, QHttpServerResponder& r, bool fine);
    // The corrections of the keys, previewed or confirmed: only from the page itself.
    void rettifica(const QHttpServerRequest& request, QHttpServerResponder& r);

    ConfigurazionePannello config_;
    QTcpServer* ascoltatore_ = nullptr;
    DatiRaccolti dati_;
    bool caricato_ = false;
    QElapsedTimer eta_;
    QByteArray json_;
    QByteArray base_; // what comes from the store, without its closing brace
    quint64 versione_pc_ = 0;
    QElapsedTimer eta_pc_;
};
