#pragma once

#include "server/esiti/errore.h"
#include "server/esiti/record_esiti.h"
#include "server/esiti/rettifiche.h"
#include "server/esiti/sql_comune.h"
#include "server/questionario/questionario.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// The outbox towards the school's central database, kept in the classroom's SQLite store: one
// row per stored result, written in the same transaction as the result, marked once the central
// database has committed it. The key travels with the result so that a resend stores nothing
// twice.

// SHA-256 of the text served to the clients, in hex, and the title line of its header.
struct DescrizioneQuestionario
{
    QString impronta;
    QString titolo;
};
DescrizioneQuestionario descrivi_questionario(const Questionario& q);

// Prepares the insert used by `metti_in_uscita` inside the transaction that stores the result.
bool prepara_uscita(QSqlQuery& q, Errore& errore);
bool metti_in_uscita(QSqlQuery& q, qlonglong esito, const EsitoRegistrato& e, Errore& errore);

struct EsitoInUscita
{
    qlonglong id = 0; // row of the local store
    QString chiave;   // unique across every classroom
    EsitoRegistrato esito;
};

// Reads and marks the outbox through a connection of its own (the forwarder's thread).
class UscitaCentrale
{
  public:
    explicit UscitaCentrale(QString nome_connessione);
    ~UscitaCentrale();
    UscitaCentrale(const UscitaCentrale&) = delete;
    UscitaCentrale& operator=(const UscitaCentrale&) = delete;

    // The store must exist (the server has opened and upgraded it).
    bool apri(const QString& percorso, QString& errore);
    // The oldest `quanti` results not yet sent, every column of the store with them.
    bool leggi_lotto(int quanti, QList<EsitoInUscita>& lotto, QString& errore);
    bool segna_inviati(const QList<EsitoInUscita>& lotto, QString& errore);
    bool conta_in_attesa(qlonglong& quanti, QString& errore);
    // The addresses that downloaded the questionnaire (KILL answers aside) since download row
    // `dopo`; `ultimo` gets the last row read. The central database keeps them per classroom
    // for the check "never downloaded".
    bool leggi_scaricamenti(qint64 dopo, QStringList& indirizzi, qint64& ultimo, QString& errore);

    // The teacher's corrections of the keys not yet in the central database, oldest first, and
    // their marking once committed there (by their central key).
    bool leggi_rettifiche(int quanti, QList<RettificaDomanda>& rettifiche, QString& errore);
    bool segna_rettifiche_inviate(const QList<RettificaDomanda>& rettifiche, QString& errore);

  private:
    ConnessioneSql connessione_;
};
