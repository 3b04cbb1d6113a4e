#pragma once

#include "core/impostazioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/pannello/pannello.h"
#include "server/rapporti/viste_classe.h"

#include <QDateTime>
#include <QString>

// What the commands and the teacher's page do to a results file, written once: read it for the
// views, attribute a typed name, take a rescue file, copy it whole.

// Everything the views need from a local results file, the corrections applied and the reasons
// to check each result filled in.
bool leggi_dati_esiti(ArchivioEsiti& archivio, DatiRaccolti& dati, QString& errore);

// Deliveries typed `digitato` counted for the listed `voluto` (an empty `voluto` takes the
// correction back). `nome_elenco` names the list in a refusal.
struct AssegnazioneNome
{
    enum class Esito { Fatto, Rifiutato, Errore } esito = Esito::Errore;
    QString messaggio; // Italian: what was done, or why not
};
AssegnazioneNome assegna_nome_digitato(ArchivioEsiti& archivio, const ElencoClasse& elenco,
                                       const QString& nome_elenco,
                                       const QList<EsitoRegistrato>& esiti, const QString& digitato,
                                       const QString& voluto);

// One rescue file's bytes (read up to one past the results port's cap) judged as a delivery by
// network and stored once.
struct EsitoImportazione
{
    enum class Esito { Registrato, GiaPresente, Rifiutato, Errore } esito = Esito::Rifiutato;
    QString motivo; // why it was refused, or the store's error
    EsitoRegistrato registrato;
};
EsitoImportazione importa_messaggio(ArchivioEsiti& archivio,
                                    const QList<IdentitaVerifica>& verifiche,
                                    const Impostazioni& imp, const QByteArray& contenuto,
                                    const QString& nome_file, const QDateTime& momento);

// When the student finished: the local time in the rescue file's name
// (20261216-101502_Rossi.esito), else `altrimenti`; in UTC.
QDateTime momento_dal_nome(const QString& nome_file, const QDateTime& altrimenti);

// A consistent copy of the results file in `destinazione` (which must not exist), read back; the
// test kept for import goes with it (a failure there is only an `avviso`).
bool copia_coerente(const QString& esiti, const QString& destinazione, qsizetype& risultati,
                    QString& avviso, QString& errore);

// Loads from a results file only what was added since the previous call, the corrections read
// whole each time. The file is opened at once (empty on failure, with `errore` set).
CaricaDati caricatore_esiti(const QString& percorso_esiti, QString& errore);
