#pragma once

#include "server/esiti/record_esiti.h"
#include "server/esiti/rettifiche.h"
#include "server/questionario/questionario.h"
#include "server/rapporti/classe.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One student's test as the school's archive keeps it: plain data, built from the questionnaire
// and the stored result, drawn on paper by pdf_copia.h. Pure.

// A question's key corrected after the test (results --regrade): both keys as letters, or the
// words the correction uses ("tutti", "annullata").
struct Rettifica
{
    QDateTime quando;
    QString chiave_originale; // "A"
    QString chiave_nuova;     // "B", "B,C", "tutti", "annullata"
};

struct DomandaCopia
{
    enum class Risposta {
        Scelta,        // `scelta` is the answer the student confirmed
        TempoScaduto   // confirmed by the client after the time ran out: not the student's choice
    };
    int numero = 0;        // 1-based, questionnaire order
    QString testo;         // its lines joined
    QString media;         // the name of its picture, document or link; empty when none
    TipoMedia tipo_media = TipoMedia::Link;
    QStringList risposte;  // the answers in use; the first is A
    int corretta = 0;      // 1-based: the key
    int scelta = 0;        // 1-based: the answer the result records for the student
    Risposta risposta = Risposta::Scelta;
    bool esatta = false;   // as the recorded score counted it
    std::optional<Rettifica> rettifica;
};

struct CopiaProva
{
    // The class; empty when not known.
    QString scuola;
    QString classe;
    // The test.
    QString titolo;
    QString file_questionario;
    QString impronta_questionario; // SHA-256 of the text served, hex
    QDateTime scaricato;           // when the PC received the test; invalid when not known
    QDateTime consegnato;          // when the result arrived
    QString indirizzo;             // the PC's address as the server saw it
    // The student.
    QString nome_digitato;
    QString nome_assegnato; // the class list's name the teacher attached it to; empty when none
    // The result.
    int esatte = 0;
    int totale = 0;
    QString punteggio; // in hundredths, "66,67"
    QString voto;      // "6,5"
    QString scala;     // "da 2 a 10, passo 0,5"
    QStringList da_verificare;
    QString importato_da; // the rescue file; empty when it came by network
    int uscite = -1;      // departures from the window; -1 when not known
    int secondi_fuori = -1;
    QString concessione; // the extra time granted ("+10 min alle 10:32"); empty when none or unknown
    // False when the server cannot tell which answers were confirmed after the time ran out (an
    // imported rescue file, a lost status): the copy says so.
    bool dopo_tempo_noto = false;
    QList<DomandaCopia> domande;

    // The name the copy is filed under: as assigned where set, else as typed.
    QString nome() const { return nome_assegnato.isEmpty() ? nome_digitato : nome_assegnato; }
};

// What a copy needs of the questionnaire, read once for the whole class.
struct ModelloCopie
{
    QString titolo;   // the header's free line
    QString impronta; // SHA-256 of the text served, hex
    QList<DatiDomanda> domande;
    QList<TestoDomanda> testi;
    QList<RiferimentoMedia> media; // parallel to `domande`; `nome` empty when none
};
ModelloCopie modello_copie(const Questionario& q);

// What the store keeps beside a result, or the class has, that the record does not carry.
struct DatiCopia
{
    QString scuola;
    QString classe;
    ScalaVoti scala;
    QDateTime scaricato;
    QStringList da_verificare;
    // The questions (1-based, questionnaire order) the client confirmed after the time ran out;
    // nullopt when not known.
    std::optional<QList<int>> dopo_tempo;
    QString concessione;
    QMap<int, Rettifica> rettifiche; // by question number
};

// Every question is asked of every student: a question the result does not list as wrong was
// answered with the key, a listed one with the answer listed.
CopiaProva copia_prova(const ModelloCopie& m, const EsitoRegistrato& e, const DatiCopia& d);

// A letter of the questionnaire's answers: 1 is "A"; "?" outside 1..5.
QString lettera_risposta(int risposta);

// The corrections of the keys in force (`rettifiche_in_vigore` of the store's) as the copies
// show them, for `DatiCopia::rettifiche`. The result given to `copia_prova` is then the one
// recomputed with the same corrections (`applica_rettifiche`): the copy shows the answer the
// student delivered and whether it counts now.
QMap<int, Rettifica> rettifiche_per_copie(const QMap<int, RettificaDomanda>& in_vigore);
