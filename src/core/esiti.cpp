/*
 * Reads and writes the results text that a client hands in. analizza_esiti checks the bytes
 * received so far against what the server already knows, from the password field down to the wrong
 * answers, so it can be called again on the same text as it grows. A fault that further bytes
 * cannot mend gives Errato at once; a mere gap gives Incompleto until `finito` is set. The
 * componi_esiti overloads write the same layout, and riga_punteggio shares the score separator
 * with the parser, so a change of layout has to touch both sides.
 */
#include "core/esiti.h"

#include "core/numeri.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const Testo separatore_punteggio = "  ";

AnalisiEsiti errato(const QString& motivo)
{
    AnalisiEsiti a;
    a.stato = AnalisiEsiti::Stato::Errato;
    a.motivo = motivo;
    return a;
}

// The same gap is a reason to wait while bytes may still come and a refusal once `finito` is set.
AnalisiEsiti incompleto(bool finito, const QString& motivo)
{
    AnalisiEsiti a;
    a.stato = finito ? AnalisiEsiti::Stato::Errato : AnalisiEsiti::Stato::Incompleto;
    a.motivo = motivo;
    return a;
}

// Two numbers as the client joins them: each as numero_in_testo, `spazi` blanks between.
// Anything else (leading zeros, signs, extra blanks) is refused by composing it back.
bool due_numeri(const Testo& riga, const Testo& separatore, int& primo, int& secondo)
{
    // At most five digits each, so toInt cannot overflow. The pattern is loose about the blanks
    // between the numbers; the comparison at the end settles their exact count.
    static const QRegularExpression forma(QStringLiteral("^ ([0-9]{1,5}) +([0-9]{1,5})$"));
    const auto m = forma.match(QString::fromLatin1(riga));
    if (!m.hasMatch()) return false;
    primo = m.captured(1).toInt();
    secondo = m.captured(2).toInt();
    return riga == numero_in_testo(primo) + separatore + numero_in_testo(secondo);
}

// "name.address": the address is the dotted IPv4 or the IPv6 text at the end; the name may hold
// full stops of its own.
void separa_nome_ip(const Testo& riga, Testo& nome, Testo& ip)
{
    static const QRegularExpression ipv4(
        QStringLiteral("^(.*)\\.([0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3})$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression ipv6(
        QStringLiteral("^(.*?)\\.([0-9A-Fa-f]*:[0-9A-Fa-f:.%A-Za-z_]*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 maps each byte to one character and back, so name bytes above 127 come out
    // unchanged.
    const QString testo = QString::fromLatin1(riga);
    for (const QRegularExpression* forma : {&ipv4, &ipv6}) {
        const auto m = forma->match(testo);
        if (m.hasMatch()) {
            nome = m.captured(1).toLatin1();
            ip = m.captured(2).toLatin1();
            return;
        }
    }
    // Neither form matched: the last full stop divides, so "anna.pc5" gives "anna" and "pc5". The
    // line must hold a full stop, which analizza_esiti checks before the call.
    const qsizetype punto = riga.lastIndexOf('.');
    nome = riga.left(punto);
    ip = riga.mid(punto + 1);
}

} // namespace

AnalisiEsiti analizza_esiti(const Testo& chiaro, const AttesiEsiti& attesi, bool finito)
{
    const int lp = larghezza_password;
    // The password is checked as soon as its first bytes are there: a wrong one can only grow
    // into a wrong message.
    if (chiaro.left(lp) != attesi.pwd_consegna.left(qMin(chiaro.size(), qsizetype(lp))))
        return errato(QStringLiteral("password di consegna errata"));
    if (chiaro.size() < lp + 2) return incompleto(finito, QStringLiteral("messaggio troppo corto"));
    if (chiaro.mid(lp, 2) != CRLF)
        return errato(QStringLiteral("manca il fine riga dopo la password di consegna"));

    // Whole lines are judged as they come; a line still arriving only makes the message wait.
    const Testo corpo = chiaro.mid(lp + 2);
    // With "a.b", CR LF and " 5" received, the CR LF is at 3, `intere` is 5 and the size is 7: one
    // whole line, and `interrotto` is true for the two bytes left over.
    const qsizetype fine = corpo.lastIndexOf(CRLF);
    const qsizetype intere = fine < 0 ? 0 : fine + 2;
    const bool interrotto = intere < corpo.size();
    QList<Testo> righe = corpo.left(intere).split('\n');
    righe.removeLast(); // empty: the whole lines end with CR LF
    for (Testo& riga : righe) {
        // The split is on LF alone, so an LF without its CR shows up here as a piece that does not
        // end in CR.
        if (!riga.endsWith('\r')) return errato(QStringLiteral("riga senza CR LF"));
        riga.chop(1);
        if (riga.contains('\r')) return errato(QStringLiteral("CR isolato in una riga"));
    }
    // When part of a line has already arrived, the reason given is the interruption and not the
    // item that seems to be missing.
    const auto in_attesa = [&](const QString& motivo) {
        return incompleto(finito,
                          interrotto ? QStringLiteral("messaggio interrotto a metà riga") : motivo);
    };
    AnalisiEsiti a;
    EsitoStudente& e = a.esito;
    if (righe.isEmpty()) return in_attesa(QStringLiteral("manca la riga del nome"));
    if (!righe[0].contains('.')) return errato(QStringLiteral("manca l'indirizzo dopo il nome"));
    separa_nome_ip(righe[0], e.nome, e.ip_messaggio);

    if (righe.size() < 2) return in_attesa(QStringLiteral("manca la riga del punteggio"));
    const int numero_domande = int(attesi.domande.size());
    if (!due_numeri(righe[1], separatore_punteggio, e.esatte, e.totale))
        return errato(QStringLiteral("riga del punteggio malformata"));
    if (e.totale != numero_domande)
        return errato(QStringLiteral("il punteggio è su %1 domande, il questionario ne ha %2")
                          .arg(e.totale)
                          .arg(numero_domande));
    // Keeps `attese` below from going negative.
    if (e.esatte > e.totale) return errato(QStringLiteral("più risposte esatte che domande"));

    if (righe.size() < 3) return in_attesa(QStringLiteral("manca la riga vuota dopo il punteggio"));
    if (!righe[2].isEmpty()) return errato(QStringLiteral("manca la riga vuota dopo il punteggio"));

    // With 10 questions and 7 right, three lines must follow the three leading ones. A surplus is
    // refused here, while a shortage is judged after the loop, so a bad line among those present
    // is refused without waiting for the rest.
    const int attese = e.totale - e.esatte;
    const int presenti = int(righe.size()) - 3;
    if (presenti > attese)
        return errato(QStringLiteral("%1 risposte errate elencate, il punteggio ne dice %2")
                          .arg(presenti)
                          .arg(attese));
    QSet<int> viste;
    for (int i = 3; i < righe.size(); ++i) {
        RispostaErrata r;
        // One blank between the numbers here, against two in the score line.
        if (!due_numeri(righe[i], " ", r.domanda, r.risposta))
            return errato(QStringLiteral("risposta errata %1 malformata").arg(i - 2));
        // This range check must come before attesi.domande is indexed with the number less one.
        if (r.domanda < 1 || r.domanda > numero_domande)
            return errato(QStringLiteral("domanda %1 fuori dal questionario").arg(r.domanda));
        if (viste.contains(r.domanda))
            return errato(QStringLiteral("domanda %1 elencata due volte").arg(r.domanda));
        viste.insert(r.domanda);
        const DatiDomanda& d = attesi.domande[r.domanda - 1];
        // The right answer cannot be listed as a wrong one, and an answer number beyond those in
        // use cannot have been chosen.
        if (r.risposta < 1 || r.risposta > d.risposte || r.risposta == d.corretta)
            return errato(QStringLiteral("risposta %1 impossibile come errata alla domanda %2")
                              .arg(r.risposta)
                              .arg(r.domanda));
        e.errate.append(r);
    }
    if (presenti < attese)
        return in_attesa(QStringLiteral("%1 risposte errate elencate, il punteggio ne dice %2")
                             .arg(presenti)
                             .arg(attese));
    // Every expected line is in, so leftover bytes can no longer complete anything, even if more
    // are coming.
    if (interrotto) return errato(QStringLiteral("dati dopo la fine del messaggio"));
    a.stato = AnalisiEsiti::Stato::Completo;
    return a;
}

Testo punteggio_centesimi(int esatte, int totale)
{
    // Avoids a division by zero for an empty questionnaire.
    if (totale <= 0) return "0";
    // The division is done in double: 18 of 24 gives 75.0, where integers would give 0.
    const double p = double(esatte) / double(totale) * 100.0;
    return numero_in_testo(p).trimmed();
}

Testo riga_punteggio(int esatte, int totale)
{
    return numero_in_testo(esatte) + separatore_punteggio + numero_in_testo(totale);
}

Testo componi_esiti(const Testo& pwd_consegna, const Testo& nome, const Testo& ip,
                    const Testo& punteggio, const QList<RispostaErrata>& errate)
{
    Testo m = pwd_consegna + CRLF + nome + "." + ip + CRLF + punteggio + CRLF;
    // Each line brings its CR LF in front. The first one thus makes the empty line after the
    // score, and the CR LF after the loop ends the last answer, or makes that empty line itself
    // when there are no wrong answers.
    for (const RispostaErrata& r : errate)
        m += CRLF + numero_in_testo(r.domanda) + " " + numero_in_testo(r.risposta);
    m += CRLF;
    return m;
}

Testo componi_esiti(const Testo& pwd_consegna, const EsitoStudente& esito)
{
    return componi_esiti(pwd_consegna, esito.nome, esito.ip_messaggio,
                         riga_punteggio(esito.esatte, esito.totale), esito.errate);
}
