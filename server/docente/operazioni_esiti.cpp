/*
 * Reads, corrects, imports into and copies a results file for its callers. Reading follows one
 * pattern: raw deliveries come from ArchivioEsiti, then assigned names and key corrections are
 * applied in memory over them. An import goes the other way: the bytes are decrypted, matched to a
 * test by their delivery password, analysed and stored. Refusals, which the user can act on, are
 * kept apart from errors of the archive.
 */
#include "server/docente/operazioni_esiti.h"

#include "core/esiti.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"
#include "server/esiti/rettifiche.h"
#include "server/rapporti/verifiche.h"

#include <QSet>

#include <algorithm>

bool leggi_dati_esiti(ArchivioEsiti& archivio, DatiRaccolti& dati, QString& errore)
{
    QSet<QString> hanno_scaricato;
    QList<RettificaDomanda> storia;
    ArchivioEsiti::Segno segno;
    // The reads stop at the first failure, which leaves dati partly filled: use it only when the
    // result is true. The new segno keeps no position from an earlier call.
    if (!archivio.leggi_aggiunte(segno, dati.esiti, dati.scartati, dati.scaricamenti, errore) ||
        !archivio.leggi_chi_ha_scaricato(hanno_scaricato, errore) ||
        !archivio.leggi_non_conservati(dati.non_conservati, errore) ||
        !archivio.leggi_nomi_assegnati(dati.nomi_assegnati, errore) ||
        !archivio.leggi_rettifiche(storia, errore))
        return false;
    applica_nomi_assegnati(dati.esiti, dati.nomi_assegnati);
    dati.rettifiche = rettifiche_in_vigore(storia);
    applica_rettifiche(dati.esiti, dati.rettifiche);
    // Comes last, so that the checks see the results with names and corrections already applied.
    dati.avvisi = da_verificare(dati.esiti, hanno_scaricato);
    return true;
}

AssegnazioneNome assegna_nome_digitato(ArchivioEsiti& archivio, const ElencoClasse& elenco,
                                       const QString& nome_elenco,
                                       const QList<EsitoRegistrato>& esiti, const QString& digitato,
                                       const QString& voluto)
{
    // Starts as a refusal, so the early returns below need only a message.
    AssegnazioneNome a;
    a.esito = AssegnazioneNome::Esito::Rifiutato;
    // Names are compared by key on both sides, never by their raw text.
    const QString chiave = chiave_nome(digitato);
    const auto consegne = std::count_if(
        esiti.cbegin(), esiti.cend(), [&](const auto& e) { return chiave_nome(e.nome) == chiave; });
    if (consegne == 0) {
        a.messaggio = QStringLiteral("nessuna consegna con il nome digitato \"%1\"").arg(digitato);
        return a;
    }
    QString studente;
    if (!voluto.isEmpty()) {
        // Takes the spelling of the class list, not the one asked for; if two entries share a key,
        // the later one wins.
        for (const QString& s : elenco.studenti)
            if (chiave_nome(s) == chiave_nome(voluto)) studente = s;
        if (studente.isEmpty()) {
            a.messaggio =
                QStringLiteral("\"%1\" non è nell'elenco della classe %2").arg(voluto, nome_elenco);
            return a;
        }
    }
    // An empty studente reaches the archive as it is and takes the assignment back. On failure the
    // archive's own text becomes the message.
    if (!archivio.assegna_nome(chiave, digitato, studente, a.messaggio)) {
        a.esito = AssegnazioneNome::Esito::Errore;
        return a;
    }
    a.esito = AssegnazioneNome::Esito::Fatto;
    // Number and agreement follow the count: 1 gives "1 consegna ... attribuita a", 3 gives "3
    // consegne ... attribuite a".
    a.messaggio =
        (consegne == 1 ? QStringLiteral("1 consegna")
                       : QStringLiteral("%1 consegne").arg(consegne)) +
        QStringLiteral(" di \"%1\" ").arg(digitato) +
        (studente.isEmpty()
             ? QStringLiteral("di nuovo sotto il nome digitato")
             : QStringLiteral("attribuit%1 a %2")
                   .arg(consegne == 1 ? QStringLiteral("a") : QStringLiteral("e"), studente));
    return a;
}

QDateTime momento_dal_nome(const QString& nome, const QDateTime& altrimenti)
{
    // Date, dash and time fill 15 characters. The next one must be "_" or ".", so
    // "20261216-1015023.esito" is not taken as a time because a digit follows; a name of exactly
    // 15 characters is accepted.
    QDateTime t = QDateTime::fromString(nome.left(15), QStringLiteral("yyyyMMdd-HHmmss"));
    if (nome.size() > 15 && nome.at(15) != QLatin1Char('_') && nome.at(15) != QLatin1Char('.'))
        t = {};
    if (!t.isValid()) t = altrimenti;
    return t.toUTC();
}

EsitoImportazione importa_messaggio(ArchivioEsiti& archivio,
                                    const QList<IdentitaVerifica>& verifiche,
                                    const Impostazioni& imp, const QByteArray& contenuto,
                                    const QString& nome_file, const QDateTime& momento)
{
    EsitoImportazione r;
    const auto rifiuta = [&](const QString& motivo) {
        r.esito = EsitoImportazione::Esito::Rifiutato;
        r.motivo = motivo;
        return r;
    };
    // As on the network: at most as many bytes as a connection may send, and more than the
    // ten of a download.
    if (contenuto.size() > massimo_byte_esiti)
        return rifiuta(QStringLiteral("più di %1 byte").arg(massimo_byte_esiti));
    if (contenuto.size() <= 10) return rifiuta(QStringLiteral("troppo corto per un risultato"));
    // Decrypted in a copy, with the key the settings give for the start of a text; contenuto keeps
    // the bytes received.
    Testo chiaro = contenuto;
    cripto_testo(chiaro, imp.chiave_iniziale_testo);
    const Testo campo = chiaro.left(larghezza_password);
    const IdentitaVerifica* v = nullptr;
    // The password field at the head of the message picks the test, and the first match wins, so
    // the order of verifiche matters to the caller.
    for (const IdentitaVerifica& c : verifiche) {
        if (c.consegna_giusta(campo)) {
            v = &c;
            break;
        }
    }
    if (!v)
        return rifiuta(verifiche.size() == 1
                           ? QStringLiteral("password di consegna errata")
                           : QStringLiteral("password di consegna di nessuno dei test serviti"));
    AttesiEsiti attesi;
    // The analysis gets the field just matched and the questions of the test it picked, so the
    // message is judged against that test alone.
    attesi.pwd_consegna = campo;
    attesi.domande = v->domande;
    const AnalisiEsiti a = analizza_esiti(chiaro, attesi, true);
    if (a.stato != AnalisiEsiti::Stato::Completo) return rifiuta(a.motivo);
    EsitoRegistrato e = esito_dal_messaggio(a, chiaro);
    // When the student finished, not when the teacher brought the file in.
    e.ricevuto = momento;
    // Questionnaire, fingerprint and title come from the matched test, not from the message.
    e.questionario = v->questionario;
    e.impronta_questionario = v->impronta_questionario;
    e.titolo_questionario = v->titolo;
    // No connection: the PC's own address ties the result to its download.
    e.ip_connessione = e.ip_messaggio;
    e.importato_da = nome_file;
    bool gia_presente = false;
    if (!archivio.importa_esito(e, gia_presente, r.motivo)) {
        r.esito = EsitoImportazione::Esito::Errore;
        return r;
    }
    // A delivery already stored is an outcome of its own and not an error, so the same file can be
    // brought in twice.
    r.esito =
        gia_presente ? EsitoImportazione::Esito::GiaPresente : EsitoImportazione::Esito::Registrato;
    r.registrato = e;
    return r;
}

bool copia_coerente(const QString& esiti, const QString& destinazione, qsizetype& risultati,
                    QString& avviso, QString& errore)
{
    ArchivioEsiti archivio;
    QList<EsitoRegistrato> copiati;
    // The source must open before anything is written to the destination.
    if (!archivio.apri(esiti, Sincronia::Completa, true, errore) ||
        !archivio.copia_in(destinazione, errore))
        return false;
    // The copy is read back: what is reported is what the copy holds.
    ArchivioEsiti copia;
    if (!copia.apri(destinazione, Sincronia::Completa, true, errore) ||
        !copia.leggi_esiti(copiati, errore)) {
        errore = QStringLiteral("la copia %1 non si legge: %2").arg(destinazione, errore);
        return false;
    }
    risultati = copiati.size();
    // The test kept for import travels with its results, still for the owner alone.
    QList<IdentitaVerifica> verifiche;
    QString e;
    // From here on a failure to store a test only sets avviso: the results are already copied and
    // read back, so the copy still counts as done. With several failures the last text remains.
    if (leggi_verifiche(esiti, verifiche, e)) {
        for (const IdentitaVerifica& v : std::as_const(verifiche))
            if (!ricorda_verifica(destinazione, v, e)) avviso = e;
    }
    return true;
}

CaricaDati caricatore_esiti(const QString& percorso, QString& errore)
{
    struct Stato
    {
        ArchivioEsiti archivio;
        ArchivioEsiti::Segno segno;
    };
    // Shared, so that copies of the returned loader go on from the same open file and the same
    // position.
    auto stato = std::make_shared<Stato>();
    // Opened now: a server started as root gives up its rights before the first request.
    if (!stato->archivio.apri(percorso, Sincronia::Completa, true, errore)) return {};
    return [stato, percorso](DatiRaccolti& d, QString& e) {
        // Opens the file again if it has been closed since the last call.
        if (!stato->archivio.aperto() &&
            !stato->archivio.apri(percorso, Sincronia::Completa, true, e))
            return false;
        // The corrections may change at any time: read whole, applied to every result.
        d.nomi_assegnati.clear();
        QList<RettificaDomanda> storia;
        // segno moves on at each call and only newer rows are added to d. The caller must
        // therefore keep passing the same data, or carry it over, or the earlier results are
        // missing.
        if (!stato->archivio.leggi_aggiunte(stato->segno, d.esiti, d.scartati, d.scaricamenti, e) ||
            !stato->archivio.leggi_nomi_assegnati(d.nomi_assegnati, e) ||
            !stato->archivio.leggi_rettifiche(storia, e))
            return false;
        // Applied to old and new results alike, since a name may be assigned long after its
        // delivery was loaded.
        applica_nomi_assegnati(d.esiti, d.nomi_assegnati);
        // The same: each result is recomputed from its delivery every time.
        d.rettifiche = rettifiche_in_vigore(storia);
        applica_rettifiche(d.esiti, d.rettifiche);
        return true;
    };
}
