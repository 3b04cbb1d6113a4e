#pragma once

#include "server/comandi/comandi_classe.h"
#include "server/esiti/archivio_esiti.h"
#include "server/rapporti/anteprima_rettifiche.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

// results --regrade: the teacher's corrections of the keys after the test, a preview first and
// recorded with --apply.
struct OpzioniRettifica
{
    QCommandLineOption rettifica{
        QStringLiteral("regrade"),
        QStringLiteral("Corregge la chiave di una domanda: 7=B (la risposta giusta è B), 7=B,C "
                       "(tutte e due giuste), 7=tutti (punto a tutti), 7=annullata (non conta "
                       "più), 7= (toglie la correzione). Senza --apply mostra solo cosa "
                       "cambierebbe."),
        QStringLiteral("DOMANDA=CORREZIONE")};
    QCommandLineOption motivo{QStringLiteral("reason"),
                              QStringLiteral("Il motivo della correzione, registrato con essa."),
                              QStringLiteral("TESTO")};
    QCommandLineOption applica{QStringLiteral("apply"),
                               QStringLiteral("Registra le correzioni di --regrade.")};

    QList<QCommandLineOption> tutte() const { return {rettifica, motivo, applica}; }
};

// The preview, or the corrections recorded with --apply; the exit code.
int rettifica_results(const QCommandLineParser& p, const OpzioniRettifica& r,
                      const OpzioniClasse& classe, ArchivioEsiti& archivio);

// Checks `valori` ("7=B"...) against `domande`, reads the store and works out which results the
// corrections would change; with `applica` records them. False with an Italian message.
bool rettifiche_su_archivio(ArchivioEsiti& archivio, const QList<DatiDomanda>& domande,
                            const QString& impronta, const QStringList& valori,
                            const QString& motivo, const QString& chi, const QString& da_dove,
                            bool applica, AnteprimaRettifiche& anteprima, QString& errore);
// False with a message when the stored results were collected with a questionnaire other than
// the one of fingerprint `impronta`.
bool stesso_questionario(ArchivioEsiti& archivio, const QString& impronta,
                         const QString& percorso_esiti, QString& errore);

// The questions of the questionnaire the results file was collected with, and its fingerprint:
// --questionnaire when given (refused when the results were collected with another one), else
// the tests `serve` recorded beside the results, else the questionnaire beside the results. False
// with a message for the teacher.
bool domande_dei_risultati(const QCommandLineParser& p, const OpzioniClasse& classe,
                           ArchivioEsiti& archivio, const QList<EsitoRegistrato>& esiti,
                           QList<DatiDomanda>& domande, QString& impronta, QString& errore);
