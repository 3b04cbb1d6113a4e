/*
 * Turns a questionnaire and one stored result into the plain data of a student's archive copy.
 * `modello_copie` gathers once what the copies of a class share; `copia_prova` then joins it with
 * a result and with what the store adds, including the corrections that `rettifiche_per_copie`
 * prepares. The title and fingerprint stored with the result win over the questionnaire's. What
 * the student answered is taken from the result as delivered, whether it counts from the result as
 * recomputed.
 */
#include "server/archivio/copia_prova.h"

#include "server/esiti/uscita_centrale.h"

#include <QHash>
#include <QSet>

namespace {

// "10", "2", "0,5": a number of the scale as the teacher wrote it.
QString numero_scala(double v)
{
    // Six significant digits, no trailing zeros: 0.5 gives "0,5" and 10.0 gives "10".
    return QString::number(v, 'g', 6).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

QString lettera_risposta(int risposta)
{
    // The bounds keep the sum below on the letters A to E: 3 gives 'A' + 2, "C".
    if (risposta < 1 || risposta > 5) return QStringLiteral("?");
    return QString(QLatin1Char(char('A' + risposta - 1)));
}

ModelloCopie modello_copie(const Questionario& q)
{
    ModelloCopie m;
    const DescrizioneQuestionario d = descrivi_questionario(q);
    m.titolo = d.titolo;
    m.impronta = d.impronta;
    m.domande = q.domande;
    m.testi = testi_domande(q);
    m.media.resize(q.domande.size());
    // A media marker is reported at its question's head line.
    for (const RiferimentoMedia& r : q.media) {
        const int d = (r.riga - righe_testata - 1) / righe_domanda;
        if (r.riga > righe_testata && d < m.media.size()) m.media[d] = r;
    }
    return m;
}

CopiaProva copia_prova(const ModelloCopie& m, const EsitoRegistrato& e, const DatiCopia& d)
{
    CopiaProva c;
    c.scuola = d.scuola;
    c.classe = d.classe;
    c.titolo = e.titolo_questionario.isEmpty() ? m.titolo : e.titolo_questionario;
    c.file_questionario = e.questionario;
    c.impronta_questionario = e.impronta_questionario.isEmpty() ? m.impronta
                                                                : e.impronta_questionario;
    c.scaricato = d.scaricato;
    c.consegnato = e.ricevuto;
    c.indirizzo = e.ip_connessione.isEmpty() ? e.ip_messaggio : e.ip_connessione;
    c.nome_digitato = e.nome;
    c.nome_assegnato = e.nome_assegnato;
    c.esatte = e.esatte;
    c.totale = e.totale;
    c.punteggio = testo_punteggio(e.esatte, e.totale, QLatin1Char(','));
    c.voto = testo_voto(d.scala.voto(e.esatte, e.totale), d.scala, QLatin1Char(','));
    c.scala = QStringLiteral("da %1 a %2, passo %3")
                  .arg(numero_scala(d.scala.minimo), numero_scala(d.scala.massimo),
                       numero_scala(d.scala.passo));
    c.da_verificare = d.da_verificare;
    c.importato_da = e.importato_da;
    c.uscite = e.uscite;
    c.secondi_fuori = e.secondi_fuori;
    c.concessione = d.concessione;
    // The time the PC had beyond the limit, as its last status told the server.
    if (c.concessione.isEmpty() && e.secondi_extra > 0)
        c.concessione = e.secondi_extra % 60 == 0
                            ? QStringLiteral("+%1 min").arg(e.secondi_extra / 60)
                            : QStringLiteral("+%1 s").arg(e.secondi_extra);
    c.dopo_tempo_noto = d.dopo_tempo.has_value();
    // A regraded result: the answers as delivered, what counts as recomputed.
    const int consegnate = e.consegnato ? e.consegnato->totale : e.totale;
    // A mismatch is only noted on the copy, which still lists the questionnaire's questions.
    if (consegnate != m.domande.size())
        c.da_verificare.append(QStringLiteral("il risultato conta %1, il questionario %2")
                                   .arg(quante_domande(consegnate))
                                   .arg(m.domande.size()));

    QHash<int, int> errate; // question -> answer chosen; the first listing counts
    for (const RispostaErrata& r : e.consegnato ? e.consegnato->errate : e.errate)
        if (!errate.contains(r.domanda)) errate.insert(r.domanda, r.risposta);
    // Kept apart from `errate`, which may predate a regrade: if the key of question 3 moves from A
    // to B, a student who chose B is in `errate` with 2 but not here, so the copy shows B and
    // counts it right.
    QSet<int> contate_errate;
    for (const RispostaErrata& r : e.errate)
        contate_errate.insert(r.domanda);

    c.domande.reserve(m.domande.size());
    for (int i = 0; i < m.domande.size(); ++i) {
        DomandaCopia q;
        q.numero = i + 1;
        if (i < m.testi.size()) {
            q.testo = m.testi[i].testo;
            q.risposte = m.testi[i].risposte;
        }
        if (i < m.media.size()) {
            q.media = m.media[i].nome;
            q.tipo_media = m.media[i].tipo;
        }
        q.corretta = m.domande[i].corretta;
        q.esatta = !contate_errate.contains(q.numero);
        q.scelta = errate.contains(q.numero) ? errate.value(q.numero) : q.corretta;
        if (d.dopo_tempo && d.dopo_tempo->contains(q.numero))
            q.risposta = DomandaCopia::Risposta::TempoScaduto;
        if (d.rettifiche.contains(q.numero)) q.rettifica = d.rettifiche.value(q.numero);
        c.domande.append(q);
    }
    return c;
}

// Indexed by each correction's own `domanda`; the keys of the map received are not used.
QMap<int, Rettifica> rettifiche_per_copie(const QMap<int, RettificaDomanda>& in_vigore)
{
    QMap<int, Rettifica> r;
    for (const RettificaDomanda& d : in_vigore)
        r.insert(d.domanda,
                 {d.quando, lettera_risposta(d.chiave_originale), valore_rettifica(d)});
    return r;
}
