#pragma once

#include "core/esiti.h"
#include "server/esiti/record_esiti.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSqlQuery>
#include <QString>

// A question's key corrected after the test (results --regrade). The deliveries are never
// rewritten: the corrections are kept beside them, one row per order, and every view recomputes
// the scores from what was delivered. The latest row of a question is the one in force; a
// `Rimossa` row takes the question back to its original key.

enum class TipoRettifica {
    Chiave,    // the right answers are `chiavi` (one letter, or several all right)
    Tutti,     // everybody gets the point
    Annullata, // the question no longer counts, for anybody
    Rimossa,   // the question's correction is taken back
};

struct RettificaDomanda
{
    int domanda = 0; // 1-based, questionnaire order
    TipoRettifica tipo = TipoRettifica::Chiave;
    QList<int> chiavi;        // Chiave: the right answers now, 1-based, ascending
    int chiave_originale = 0; // the key served, 1-based: what a student who was right chose
    QString impronta_questionario; // SHA-256 of the text served, in hex
    QString chi;                   // who ordered it
    QString da_dove;               // from where (the command line of a machine, a page's address)
    QDateTime quando;
    QString motivo; // optional
    // Unique across every classroom: the central database stores each row once.
    QString chiave_centrale;
    QString aula; // the classroom that recorded it (central rows only)

    bool operator==(const RettificaDomanda&) const = default;
};

// "B", "B,C", "tutti", "annullata", "" (removed): the value of --regrade after "K=".
QString valore_rettifica(const RettificaDomanda& r);
// The words a view writes beside the question: "rettificata" or "annullata" (empty when
// removed).
QString stato_rettifica(const RettificaDomanda& r);

// Reads one --regrade value ("7=B", "7=B,C", "7=tutti", "7=annullata", "7=") against the
// questionnaire's questions: false with an Italian message naming what is wrong.
bool leggi_rettifica(const QString& valore, const QList<DatiDomanda>& domande,
                     RettificaDomanda& rettifica, QString& errore);

// The rows in force after `storia` (oldest first): the latest row of each question, without the
// removed ones.
QMap<int, RettificaDomanda> rettifiche_in_vigore(const QList<RettificaDomanda>& storia);

// Recomputes a result under the corrections in force from what was delivered: each wrong
// answer carries the answer chosen, and a question not listed was answered with the original
// key. A result already recomputed is first taken back to its delivery, so this can run again
// on the same list. `EsitoRegistrato::consegnato` keeps the delivered score when it changed.
void applica_rettifiche(EsitoRegistrato& esito, const QMap<int, RettificaDomanda>& in_vigore);
void applica_rettifiche(QList<EsitoRegistrato>& esiti, const QMap<int, RettificaDomanda>& in_vigore);

// How the store and the central database write the kind: "chiave", "tutti", "annullata",
// "rimossa".
QString nome_tipo_rettifica(TipoRettifica tipo);
// The columns every reader of the rows selects: domanda, tipo, chiavi ("2,3"), chiave_originale,
// impronta_questionario, chi, da_dove, quando, motivo, chiave.
QString colonne_rettifica();
// Appends the rows of `q` (which has run and selects `colonne_rettifica()`); `quando` as
// `da_data` reads it. False on a row of an unknown kind.
bool leggi_righe_rettifiche(QSqlQuery& q, QList<RettificaDomanda>& dove,
                            QDateTime (*da_data)(const QVariant&), QString& errore);
// Binds ":domanda", ":tipo"... for an INSERT of the same columns.
void lega_rettifica(QSqlQuery& q, const RettificaDomanda& r, const QVariant& quando);
