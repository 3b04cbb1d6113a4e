#pragma once

#include "core/impostazioni.h"
#include "server/conversione/banca.h"
#include "server/esiti/identita_verifica.h"
#include "server/pannello/pannello.h"
#include "server/servizio/server_quadrivo.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QJsonObject>

#include <functional>
#include <map>
#include <memory>

class QHttpServerResponder;
class QTcpServer;

// What the page sends to start a test. The passwords live only as long as the request.
struct RichiestaAvvio
{
    QString banca; // a file of the folder
    Intestazione password;
    QByteArray elenco; // the class list as typed or uploaded; may be empty
    ScalaVoti scala;
};

// A test started: its server (listening), what the live view shows of it.
struct VerificaAvviata
{
    std::unique_ptr<ServerQuadrivo> server;
    QString percorso_esiti;
    QString nome_questionario;
    int numero_domande = 0;
    QList<TestoDomanda> testi;
};

struct ConfigurazioneDocente
{
    QString cartella;
    QHostAddress indirizzo = QHostAddress(QHostAddress::LocalHost);
    quint16 porta = 0;
    // Required when not empty, as on the live page: first in the path, the query or a header.
    QString token;
    Impostazioni impostazioni;
    // A bank or questionnaire of the folder read as serve reads it, with placeholders for the
    // passwords: {"domande", "banca", "errori", "rapporto"}.
    std::function<QJsonObject(const QString& percorso)> esamina;
    // Reads the bank with the passwords and serves it; false with a message for the teacher.
    std::function<bool(const RichiestaAvvio&, VerificaAvviata&, QString& errore)> avvia;
    // The texts of the questions of a questionnaire of the folder (none when it cannot be read).
    std::function<QList<TestoDomanda>(const QString& percorso, int& numero)> testi;
    // A test of the folder read with its delivery password typed in the page, for rescue files
    // whose results file does not know it.
    std::function<bool(const QString& percorso, const QString& pwd_consegna, IdentitaVerifica&,
                       QString& errore)>
        identita;
    // The corrections of the keys of a results file of the folder, previewed or recorded (as
    // `ConfigurazionePannello::rettifica`, with the results file first). None: no such form.
    std::function<bool(const QString& percorso_esiti, const QStringList& valori,
                       const QString& motivo, bool conferma, const QString& chi,
                       AnteprimaRettifiche& anteprima, QString& errore)>
        rettifica;
    // The largest request (an uploaded bank with its pictures), and the other bounds.
    qint64 massimo_caricamento = 32 * 1024 * 1024;
    int attesa_ms = 60000;
    int massimo_connessioni = 64;
};

// The teacher's page over a working folder: the tests in it, a new one prepared and started,
// the live view while it runs, and for any test the class, the report, the downloads, the
// corrections of names and the rescue files. Static files come from Qt resources.
class PaginaDocente : public QAbstractHttpServer
{
    Q_OBJECT

  public:
    explicit PaginaDocente(ConfigurazioneDocente configurazione, QObject* parent = nullptr);
    ~PaginaDocente() override;

    quint16 ascolta(QString* errore = nullptr);
    // Stops the test being served, if any, every acknowledged result kept.
    QString ferma();
    bool in_corso() const { return bool(in_corso_.server); }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    bool autorizzato(const QHttpServerRequest& request) const;
    void gestisci(const QHttpServerRequest& request, const QString& percorso,
                  QHttpServerResponder& r);
    void gestisci_verifica(const QHttpServerRequest& request, const QString& file,
                           const QString& resto, QHttpServerResponder& r);
    QJsonObject elenco_verifiche();
    // The live page's view of one results file, made on first use.
    Pannello* pannello_di(const QString& file, QString& errore);
    QString percorso(const QString& file) const;

    QJsonObject esamina(const QJsonObject& richiesta, int& stato);
    QJsonObject carica(const QJsonObject& richiesta, int& stato);
    QJsonObject avvia(const QJsonObject& richiesta, int& stato);
    QJsonObject assegna(const QString& file, const QJsonObject& richiesta, int& stato);
    QJsonObject importa(const QString& file, const QJsonObject& richiesta, int& stato);
    QJsonObject salva_elenco(const QString& file, const QJsonObject& richiesta, int& stato);

    ConfigurazioneDocente config_;
    QTcpServer* ascoltatore_ = nullptr;
    std::map<QString, std::unique_ptr<Pannello>> pannelli_;
    VerificaAvviata in_corso_;
    QString file_in_corso_;
};
