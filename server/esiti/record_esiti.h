#pragma once

#include "core/esiti.h"
#include "core/testo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The records of the results store, apart from the store itself: the store, its row readers and
// the outbox all speak them, and none of them needs the others to do so.

struct EsitoRegistrato
{
    QDateTime ricevuto;
    QString questionario; // file name of the questionnaire served
    QString nome;
    QString ip_messaggio;   // as the client reported it
    QString ip_connessione; // as the server saw it
    int esatte = 0;
    int totale = 0;
    QList<RispostaErrata> errate;
    // For the school's central database.
    QString aula;                  // the classroom that stored it (central results only)
    QString impronta_questionario; // SHA-256 of the text served, in hex
    QString titolo_questionario;
    QString impronta;     // SHA-256 of the unscrambled message: the same result twice is the same
    QString importato_da; // the rescue file it was imported from; empty when it came by network
    // The class list's name the teacher attached this delivery to (results --assign); the typed
    // name stays in `nome`. Empty when none.
    QString nome_assegnato;

    bool importato() const { return !importato_da.isEmpty(); }
    // Times the client's window was left during the test and the seconds away in all, as its
    // last status told; -1 when no status came.
    int uscite = -1;
    int secondi_fuori = -1;
    // As the PC's last status told: its journal was damaged, so this is a test begun again.
    bool ricominciata = false;
    // Seconds the teacher added to this PC's time limit (class list or page); -1 when no status
    // came, 0 when none were added.
    int secondi_extra = -1;

    // The questions (1-based) the client confirmed after the time ran out, as its last status
    // told; nullopt when not known (no such status, an imported result).
    std::optional<QList<int>> dopo_tempo;
    // The score as delivered, kept here when the teacher's corrections of the keys changed the
    // fields above (see rettifiche.h); unset otherwise. Never stored: the store keeps only the
    // delivery.
    struct Consegnato
    {
        int esatte = 0;
        int totale = 0;
        QList<RispostaErrata> errate;
    };
    std::optional<Consegnato> consegnato;
    bool rettificato() const { return consegnato.has_value(); }
};

struct Scartato
{
    QDateTime ricevuto;
    QString ip_connessione;
    QString motivo;
    QByteArray contenuto; // the unscrambled message, its password field blotted out
};

struct Scaricamento
{
    QDateTime momento;
    QString indirizzo;
    bool kill = false; // answered with KILL instead of the questionnaire
    quint16 porta = 0; // the client's port: tells apart two connections from one address
};

struct InAttesa
{
    QString indirizzo;
    QDateTime ultimo_scaricamento;
};

// The fingerprint that tells one result from another: SHA-256 of the unscrambled message, in
// hex (`EsitoRegistrato::impronta`).
QString impronta_esito(const Testo& chiaro);

// What a complete results message `a`, read from `chiaro`, says of itself: name, address, score,
// wrong answers and fingerprint. Where it came from and when is the caller's to add.
EsitoRegistrato esito_dal_messaggio(const AnalisiEsiti& a, const Testo& chiaro);
