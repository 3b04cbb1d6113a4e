#pragma once

#include "server/rapporti/classe.h"

#include <QString>

// The `results` views: for a terminal, and CSV for a spreadsheet. They take results already in
// memory, whatever store they came from.

struct DatiRaccolti
{
    QList<EsitoRegistrato> esiti;
    QList<Scartato> scartati;
    QList<Scaricamento> scaricamenti;
    // Parallel to `esiti`: why each result is "da verificare" (empty when it is not).
    QList<QStringList> avvisi;
    // Refused messages only counted, per address, past the storage limits.
    QList<QPair<QString, qint64>> non_conservati;
    // The teacher's corrections of typed names, already applied to `esiti`.
    QList<QPair<QString, QString>> nomi_assegnati;
    // The corrections of the keys in force, already applied to `esiti` (by question).
    QMap<int, RettificaDomanda> rettifiche;
};

struct OpzioniViste
{
    ScalaVoti scala;
    // Spreadsheet set up for Italy: ';' between cells, decimal commas, a byte-order mark.
    bool excel = false;
};

// Every result, the refused messages and the downloads without a delivery.
QString tabella_risultati(const DatiRaccolti& dati, const OpzioniViste& o);
// Every student of the class with their state, then the deliveries that match nobody.
QString tabella_classe(const SituazioneClasse& s, const DatiRaccolti& dati, const OpzioniViste& o);
QString tabella_domande(const RapportoDomande& r);

// `avvisi`, parallel to `esiti`, fills the column da_verificare.
QString csv_risultati(const QList<EsitoRegistrato>& esiti, const OpzioniViste& o,
                      const QList<QStringList>& avvisi = {});
QString csv_classe(const SituazioneClasse& s, const QList<EsitoRegistrato>& esiti,
                   const OpzioniViste& o);
QString csv_domande(const RapportoDomande& r, const OpzioniViste& o);

// The Italian name of a student's state.
QString nome_stato(StatoStudente stato);
// The local time as the views show it.
QString ora_locale(const QDateTime& t);
