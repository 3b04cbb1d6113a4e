/*
 * Carries corrections of a questionnaire's keys from command text to table rows and back, and
 * recomputes scores under them. leggi_rettifica checks an order against the questions;
 * lega_rettifica and leggi_righe_rettifiche write and read a row with the same kind names and
 * number lists. rettifiche_in_vigore reduces the history to at most one correction per question,
 * and applica_rettifiche lays those over each result. The delivered score is set aside in
 * `consegnato` and each new run starts from it, so corrections do not pile up.
 */
#include "server/esiti/rettifiche.h"

#include "server/questionario/questionario.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

// Takes a 1-based answer number: 1 gives "A", 3 gives "C".
QString lettera(int risposta)
{
    return QString(QLatin1Char(char('A' + risposta - 1)));
}

} // namespace

// Gives back the text leggi_rettifica accepts after the equals sign: keys 2 and 3 become "B,C",
// and a removal becomes an empty text.
QString valore_rettifica(const RettificaDomanda& r)
{
    switch (r.tipo) {
    case TipoRettifica::Chiave: {
        QStringList lettere;
        for (int c : r.chiavi)
            lettere.append(lettera(c));
        return lettere.join(QLatin1Char(','));
    }
    case TipoRettifica::Tutti:
        return QStringLiteral("tutti");
    case TipoRettifica::Annullata:
        return QStringLiteral("annullata");
    case TipoRettifica::Rimossa:
        return {};
    }
    return {};
}

QString stato_rettifica(const RettificaDomanda& r)
{
    switch (r.tipo) {
    case TipoRettifica::Chiave:
    case TipoRettifica::Tutti:
        return QStringLiteral("rettificata");
    case TipoRettifica::Annullata:
        return QStringLiteral("annullata");
    case TipoRettifica::Rimossa:
        return {};
    }
    return {};
}

bool leggi_rettifica(const QString& valore, const QList<DatiDomanda>& domande,
                     RettificaDomanda& r, QString& errore)
{
    // Without an equals sign the index is -1 and both left and mid return the whole text, so a
    // bare "7" would pass as a number: the test on `uguale` below is what refuses it.
    const qsizetype uguale = valore.indexOf(QLatin1Char('='));
    const QString numero = valore.left(uguale).trimmed();
    const QString cosa = valore.mid(uguale + 1).trimmed();
    bool ok = false;
    const int k = numero.toInt(&ok);
    if (uguale < 0 || numero.isEmpty() || !ok) {
        errore = QStringLiteral("--regrade vuole DOMANDA=CORREZIONE (per esempio 7=B, 7=B,C, "
                                "7=tutti, 7=annullata, 7= per togliere la correzione), non \"%1\"")
                     .arg(valore);
        return false;
    }
    if (k < 1 || k > domande.size()) {
        errore = QStringLiteral("la domanda %1 non esiste: il questionario ha %2")
                     .arg(numero, quante_domande(domande.size()));
        return false;
    }
    // Wipes whatever the caller had put in `r`: who ordered it, the reason, the time and the
    // fingerprint have to be set after this call.
    r = {};
    r.domanda = k;
    r.chiave_originale = domande[k - 1].corretta;
    // Has to come before the split, which would turn an empty text into one empty part and refuse
    // it as an unknown letter.
    if (cosa.isEmpty()) {
        r.tipo = TipoRettifica::Rimossa;
        return true;
    }
    if (cosa.compare(QLatin1String("tutti"), Qt::CaseInsensitive) == 0) {
        r.tipo = TipoRettifica::Tutti;
        return true;
    }
    if (cosa.compare(QLatin1String("annullata"), Qt::CaseInsensitive) == 0) {
        r.tipo = TipoRettifica::Annullata;
        return true;
    }
    const int risposte = domande[k - 1].risposte;
    for (const QString& parte : cosa.split(QLatin1Char(','))) {
        const QString l = parte.trimmed().toUpper();
        // First the letter must be one from A to E, then the check below holds it to this
        // question's own count: "C" is 3, refused when the question has two answers.
        if (l.size() != 1 || l[0] < QLatin1Char('A') || l[0] > QLatin1Char('E')) {
            errore = QStringLiteral("domanda %1: la risposta \"%2\" non esiste (le risposte sono "
                                    "lettere da A a E, oppure tutti o annullata)")
                         .arg(k)
                         .arg(parte.trimmed());
            return false;
        }
        const int n = l[0].unicode() - 'A' + 1;
        if (n > risposte) {
            errore = QStringLiteral("domanda %1: la risposta %2 non c'è, la domanda ha %3 "
                                    "risposte (da A a %4)")
                         .arg(k)
                         .arg(l)
                         .arg(risposte)
                         .arg(lettera(risposte));
            return false;
        }
        // Repeated letters count once, and the sort below makes "C,b,B" and "B,C" the same keys, 2
        // and 3.
        if (!r.chiavi.contains(n)) r.chiavi.append(n);
    }
    std::sort(r.chiavi.begin(), r.chiavi.end());
    return true;
}

// Relies on the history being oldest first, since a later row replaces or removes the earlier one:
// 7=B, 7=C, 7= leaves nothing for question 7, and a further 7=D puts it back.
QMap<int, RettificaDomanda> rettifiche_in_vigore(const QList<RettificaDomanda>& storia)
{
    QMap<int, RettificaDomanda> in_vigore;
    for (const RettificaDomanda& r : storia) {
        if (r.tipo == TipoRettifica::Rimossa)
            in_vigore.remove(r.domanda);
        else
            in_vigore.insert(r.domanda, r);
    }
    return in_vigore;
}

void applica_rettifiche(EsitoRegistrato& e, const QMap<int, RettificaDomanda>& in_vigore)
{
    // Must come before the return on an empty map: when the last correction has been taken back,
    // this step is what restores the delivered score.
    if (e.consegnato) {
        e.esatte = e.consegnato->esatte;
        e.totale = e.consegnato->totale;
        e.errate = e.consegnato->errate;
        e.consegnato.reset();
    }
    if (in_vigore.isEmpty()) return;
    // The sums run on copies so that `e.totale` stays the delivered one during the loop. It bounds
    // the question numbers: with 10 questions and the third annulled, a correction of question 10
    // must still apply.
    int esatte = e.esatte;
    int totale = e.totale;
    QList<RispostaErrata> errate = e.errate;
    // Removes every listing of the question, also when it appears more than once.
    const auto togli = [&errate](int domanda) {
        errate.removeIf([domanda](const RispostaErrata& w) { return w.domanda == domanda; });
    };
    for (const RettificaDomanda& r : in_vigore) {
        // A result of fewer questions was never asked this one.
        if (r.domanda < 1 || r.domanda > e.totale) continue;
        // The first listing of a question counts, as in the archive copy.
        const auto w = std::find_if(errate.cbegin(), errate.cend(),
                                    [&r](const RispostaErrata& x) { return x.domanda == r.domanda; });
        const bool esatta = w == errate.cend();
        // A question that is not listed as wrong was answered with the original key. The choice is
        // copied out here, before the cases below change the list `w` points into.
        const int scelta = esatta ? r.chiave_originale : w->risposta;
        switch (r.tipo) {
        // From 7 right out of 10, annulling a question answered rightly gives 6 out of 9, and one
        // answered wrongly gives 7 out of 9.
        case TipoRettifica::Annullata:
            --totale;
            if (esatta)
                --esatte;
            else
                togli(r.domanda);
            break;
        case TipoRettifica::Tutti:
            if (!esatta) {
                ++esatte;
                togli(r.domanda);
            }
            break;
        // With the key moved from B to C, a student who chose B loses the point and is listed with
        // answer 2, while one listed with answer 3 gains it. With B,C both have it. New wrong
        // answers go to the end of the list, so it may no longer be in question order.
        case TipoRettifica::Chiave: {
            const bool ora = r.chiavi.contains(scelta);
            if (esatta && !ora) {
                --esatte;
                errate.append({r.domanda, scelta});
            } else if (!esatta && ora) {
                ++esatte;
                togli(r.domanda);
            }
            break;
        }
        case TipoRettifica::Rimossa:
            break;
        }
    }
    // When the corrections change nothing for this result, `consegnato` stays unset and
    // rettificato() stays false.
    if (esatte == e.esatte && totale == e.totale && errate == e.errate) return;
    // The delivered values must be saved before the lines below overwrite them.
    e.consegnato = EsitoRegistrato::Consegnato{e.esatte, e.totale, e.errate};
    // A delivery whose count of right answers is lower than its list of wrong ones implies could
    // go below zero: 0 right with nothing listed, then one question annulled, gives -1.
    e.esatte = std::max(0, esatte);
    e.totale = std::max(0, totale);
    e.errate = errate;
}

void applica_rettifiche(QList<EsitoRegistrato>& esiti, const QMap<int, RettificaDomanda>& in_vigore)
{
    for (EsitoRegistrato& e : esiti)
        applica_rettifiche(e, in_vigore);
}

// These words are stored in the rows and compared on reading: changing one makes
// leggi_righe_rettifiche refuse the rows already written with it.
QString nome_tipo_rettifica(TipoRettifica tipo)
{
    switch (tipo) {
    case TipoRettifica::Chiave:
        return QStringLiteral("chiave");
    case TipoRettifica::Tutti:
        return QStringLiteral("tutti");
    case TipoRettifica::Annullata:
        return QStringLiteral("annullata");
    case TipoRettifica::Rimossa:
        return QStringLiteral("rimossa");
    }
    return {};
}

// The readers fetch values by column name, so the order here does not matter to them, but the
// names do.
QString colonne_rettifica()
{
    return QStringLiteral("domanda, tipo, chiavi, chiave_originale, impronta_questionario, chi, "
                          "da_dove, quando, motivo, chiave");
}

bool leggi_righe_rettifiche(QSqlQuery& q, QList<RettificaDomanda>& dove,
                            QDateTime (*da_data)(const QVariant&), QString& errore)
{
    // Gives -1 when the query does not select this column, and the field is then left empty.
    const int aula = q.record().indexOf(QStringLiteral("aula"));
    while (q.next()) {
        RettificaDomanda r;
        r.domanda = q.value(QStringLiteral("domanda")).toInt();
        const QString tipo = q.value(QStringLiteral("tipo")).toString();
        bool noto = false;
        for (TipoRettifica t : {TipoRettifica::Chiave, TipoRettifica::Tutti,
                                TipoRettifica::Annullata, TipoRettifica::Rimossa})
            if (tipo == nome_tipo_rettifica(t)) {
                r.tipo = t;
                noto = true;
            }
        // Stops the whole read, as a skipped row could leave an older correction in force; the
        // rows before it are already in the list.
        if (!noto) {
            errore = QStringLiteral("correzione della domanda %1 di tipo sconosciuto \"%2\"")
                         .arg(r.domanda)
                         .arg(tipo);
            return false;
        }
        // Reads "2,3" as keys 2 and 3. Empty parts are skipped because the kinds without keys
        // store an empty text, which would otherwise become a key 0.
        for (const QString& c : q.value(QStringLiteral("chiavi")).toString().split(
                 QLatin1Char(','), Qt::SkipEmptyParts))
            r.chiavi.append(c.toInt());
        r.chiave_originale = q.value(QStringLiteral("chiave_originale")).toInt();
        r.impronta_questionario = q.value(QStringLiteral("impronta_questionario")).toString();
        r.chi = q.value(QStringLiteral("chi")).toString();
        r.da_dove = q.value(QStringLiteral("da_dove")).toString();
        r.quando = da_data(q.value(QStringLiteral("quando")));
        r.motivo = q.value(QStringLiteral("motivo")).toString();
        r.chiave_centrale = q.value(QStringLiteral("chiave")).toString();
        if (aula >= 0) r.aula = q.value(aula).toString();
        dove.append(r);
    }
    // next() returns false both at the end of the rows and on a failure; the error tells the two
    // apart.
    if (q.lastError().isValid()) {
        errore = q.lastError().text();
        return false;
    }
    return true;
}

// The query must already be prepared with these placeholders, and running it is left to the
// caller. `quando` arrives already in the form the table keeps, the counterpart of `da_data` on
// reading.
void lega_rettifica(QSqlQuery& q, const RettificaDomanda& r, const QVariant& quando)
{
    // A null QString is bound as SQL NULL: the columns hold an empty text instead.
    const auto testo = [](const QString& t) { return t.isNull() ? QStringLiteral("") : t; };
    QStringList chiavi;
    for (int c : r.chiavi)
        chiavi.append(QString::number(c));
    q.bindValue(QStringLiteral(":domanda"), r.domanda);
    q.bindValue(QStringLiteral(":tipo"), nome_tipo_rettifica(r.tipo));
    q.bindValue(QStringLiteral(":chiavi"), testo(chiavi.join(QLatin1Char(','))));
    q.bindValue(QStringLiteral(":chiave_originale"), r.chiave_originale);
    q.bindValue(QStringLiteral(":impronta_questionario"), testo(r.impronta_questionario));
    q.bindValue(QStringLiteral(":chi"), testo(r.chi));
    q.bindValue(QStringLiteral(":da_dove"), testo(r.da_dove));
    q.bindValue(QStringLiteral(":quando"), quando);
    q.bindValue(QStringLiteral(":motivo"), testo(r.motivo));
    q.bindValue(QStringLiteral(":chiave"), r.chiave_centrale);
}
