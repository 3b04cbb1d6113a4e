/*
 * Turns the raw bytes of a questionnaire into the text prepared for the client, or into a list of
 * problems tied to file lines. The bytes are decoded, split into lines and converted to
 * Windows-1252; then come the header, the step of the 13-line blocks, and the questions one by
 * one. The checks report into one shared list, and the final text is built only if that list holds
 * no error. Line numbers in the messages rely on each line keeping its index from the file, so
 * nothing but the blank lines at the end may be dropped.
 */
#include "server/questionario/questionario.h"

#include "core/cp1252.h"
#include "core/lettore.h"
#include "core/numeri.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cctype>

namespace {

// Appends straight into the caller's list, kept by reference, so `ha_errori` sees each problem at
// once and the list must outlive this object.
class Raccolta
{
  public:
    explicit Raccolta(QList<Problema>& problemi) : p_(problemi) {}
    void errore(int riga, const QString& testo)
    {
        p_.append({Problema::Gravita::Errore, riga, testo});
    }
    void avviso(int riga, const QString& testo)
    {
        p_.append({Problema::Gravita::Avviso, riga, testo});
    }

  private:
    QList<Problema>& p_;
};

QString mostra(const Testo& t)
{
    return da_cp1252(t);
}

bool ha_controlli(const Testo& riga)
{
    for (const char c : riga) {
        // Through a signed `char`, bytes from 0x80 up would be negative and so below 32, and
        // accented letters would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 && u != '\t') return true;
    }
    return false;
}

// Position (1-based) of the first `ago` in `riga` before character 10, or 0. Markers that start
// there are not seen by the client.
int prima_della_colonna_10(const Testo& riga, const char* ago)
{
    const qsizetype k = riga.indexOf(ago);
    return (k >= 0 && k < 9) ? int(k + 1) : 0;
}

// A lone digit from 1 to 5, with blanks allowed around it. It serves to find the step of the
// blocks and is stricter than the check in `controlla_domanda`, which also takes "03".
bool numero_risposta(const Testo& riga)
{
    static const QRegularExpression numero(QStringLiteral("^[ \\t]*[1-5][ \\t]*$"));
    return numero.match(mostra(riga)).hasMatch();
}

// Used for the hint about a missing header line: the sixth one is expected to be blank or digits,
// so other text there suggests that the first question began early.
bool vuota_o_numero(const Testo& riga)
{
    static const QRegularExpression numero(QStringLiteral("^[ \\t]*[0-9]*[ \\t]*$"));
    return numero.match(mostra(riga)).hasMatch();
}

// When the 13th line of the question starting at `s` (0-based) is not the number of the correct
// answer, the blocks may have gone out of step: a line too many or too few. Returns the shift
// (lines too many when positive) for which that number, and the next question's, fall in place;
// 0 when no small shift explains it.
int spostamento(const QList<Testo>& righe, int s)
{
    // The smallest shifts are tried first, and an extra line before a missing one. For the first
    // question `s` is 6 and the number belongs at index 18; with one line too many it is found at
    // 19.
    for (const int d : {1, -1, 2, -2, 3, -3}) {
        const int j = s + righe_domanda - 1 + d;
        if (j <= s + 7 || j >= righe.size() || !numero_risposta(righe[j])) continue;
        // A lone digit may also be the text of an answer, so the next question has to agree at the
        // same shift. When the file ends before that, there is nothing to compare and the first
        // match is enough.
        if (j + righe_domanda < righe.size() && !numero_risposta(righe[j + righe_domanda]))
            continue;
        return d;
    }
    return 0;
}

// Reports the first place where the blocks went out of step, with a hint at the likely slip.
void fuori_passo(Raccolta& r, const QList<Testo>& righe, int s, int d)
{
    const int riga = s + 1; // 1-based line of the head line the check expected
    const int attesa = s + righe_domanda;
    const int trovata = attesa + d;
    const QString seguito =
        QStringLiteral(" (ogni domanda ha esattamente 13 righe: le domande che seguono non "
                       "vengono controllate finché questa non è corretta)");
    // A blank where the head line should be points to a line added in front of the question rather
    // than inside it.
    if (d > 0 && riga_vuota(righe[s].trimmed())) {
        r.errore(riga, (s == righe_testata
                            ? QStringLiteral("riga %1 vuota: sembra una riga in più fra "
                                             "l'intestazione e la prima domanda")
                            : QStringLiteral("riga %1 vuota: sembra una riga in più fra due "
                                             "domande"))
                               .arg(riga) +
                           seguito);
    } else if (d < 0 && s == righe_testata && !vuota_o_numero(righe[righe_testata - 1])) {
        r.errore(righe_testata,
                 QStringLiteral("manca la riga 6 dell'intestazione: la riga 6 (\"%1\") sembra già "
                                "la prima domanda; l'intestazione ha 6 righe: password di "
                                "partenza, di consegna, di correzione, porta, riga libera, "
                                "dimensione (vuota o 0)")
                     .arg(mostra(righe[righe_testata - 1])));
    } else if (d > 0) {
        r.errore(riga, QStringLiteral("la domanda che comincia alla riga %1 ha %2 in più: il "
                                      "numero della risposta corretta è alla riga %3 invece che "
                                      "alla %4")
                               .arg(riga)
                               .arg(d == 1 ? QStringLiteral("una riga")
                                           : QStringLiteral("%1 righe").arg(d))
                               .arg(trovata)
                               .arg(attesa) +
                           seguito);
    } else {
        r.errore(riga, QStringLiteral("alla domanda che comincia alla riga %1 %2: il numero della "
                                      "risposta corretta è alla riga %3 invece che alla %4")
                               .arg(riga)
                               .arg(d == -1 ? QStringLiteral("manca una riga")
                                            : QStringLiteral("mancano %1 righe").arg(-d))
                               .arg(trovata)
                               .arg(attesa) +
                           seguito);
    }
}

// Reports at most one finding for a field, the first that applies. Only excess length is an error;
// a blank password or a leading space is just a warning.
void controlla_password(Raccolta& r, int riga, const Testo& campo, const QString& quale)
{
    if (campo.size() > larghezza_password) {
        r.errore(riga, QStringLiteral("la password %1 ha %2 caratteri: al massimo %3")
                           .arg(quale)
                           .arg(campo.size())
                           .arg(larghezza_password));
    } else if (riga_vuota(campo)) {
        r.avviso(riga, QStringLiteral("la password %1 è vuota: basta premere OK").arg(quale));
    } else if (campo.startsWith(' ')) {
        r.avviso(
            riga,
            QStringLiteral("la password %1 comincia con uno spazio, che va digitato").arg(quale));
    }
}

// Needs 13 whole lines from `inizio`, which the caller ensures by passing only complete blocks.
// `file_usati` is carried from question to question to catch a file named twice. A problem does
// not end the check, so one pass can report several in the same block.
void controlla_domanda(Raccolta& r, const QList<Testo>& righe, int inizio, bool prima,
                       Questionario& q, QHash<QString, int>& file_usati)
{
    // `inizio` is the 0-based index of the head line; file lines are 1-based.
    const auto riga_file = [inizio](int campo) { return inizio + campo; };
    const Testo& testa = righe[inizio];

    // Time marker: only the first question's counts.
    const std::optional<Testo> tempo = marcatore_tempo(testa);
    if (tempo) {
        if (!prima) {
            r.avviso(riga_file(1), QStringLiteral("il tempo vale solo nella prima domanda: qui "
                                                  "viene ignorato"));
        } else {
            static const QRegularExpression intero(QStringLiteral("^[ \\t]*([0-9]{1,4})[ \\t]*$"));
            const auto m = intero.match(mostra(*tempo));
            // Four digits at most keep `toInt` from overflowing, and -1 stands for text that is no
            // number, so both cases end in the same range check.
            const int minuti = m.hasMatch() ? m.captured(1).toInt() : -1;
            if (minuti < 1 || minuti > 546) {
                r.errore(riga_file(1),
                         QStringLiteral("tempo \"%1\" non valido: scrivi i minuti, da 1 a 546, "
                                        "come (tempo=30)")
                             .arg(mostra(*tempo)));
            } else {
                q.minuti = minuti;
            }
        }
    } else if (const int k = prima_della_colonna_10(testa, "(tempo="); k > 0) {
        r.errore(riga_file(1), QStringLiteral("(tempo= alla colonna %1 non viene visto: deve "
                                              "cominciare dalla colonna 10")
                                   .arg(k));
    }

    // What a teacher may have meant as a time marker but the client does not see as one.
    static const QRegularExpression quasi_tempo(
        QStringLiteral("\\([ \\t]*tempo[ \\t]*[=:][^)]*\\)?"),
        QRegularExpression::CaseInsensitiveOption);
    // Finds near misses such as "(Tempo = 20)", whatever the case and blanks. The exact spelling
    // is passed over here, since the checks above deal with it.
    for (auto it = quasi_tempo.globalMatch(mostra(testa)); it.hasNext();) {
        const QString visto = it.next().captured(0);
        if (!visto.startsWith(QStringLiteral("(tempo=")))
            r.avviso(riga_file(1), QStringLiteral("\"%1\" non è un tempo per il client: scrivi "
                                                  "esattamente (tempo=20), in minuscolo e senza "
                                                  "spazi")
                                       .arg(visto));
    }

    // Media marker.
    const MarcatoreMedia media = marcatore_media(testa);
    if (media.presente) {
        const qsizetype apre = testa.indexOf('[', 9);
        const qsizetype chiude = testa.indexOf(']', apre);
        if (chiude >= 0 && testa.indexOf('[', chiude) >= 0)
            r.avviso(riga_file(1), QStringLiteral("un secondo \"[\" nella riga di testa: il client "
                                                  "mostra un solo media, il primo"));
    }
    if (media.presente) {
        const qsizetype k = testa.indexOf('[', 9);
        const char lettera = k + 1 < testa.size() ? testa[k + 1] : '\0';
        const QString nome = mostra(togli_blank_finali(media.nome));
        if (media.tipo == "erro") {
            r.errore(riga_file(1),
                     lettera == '\0'
                         ? QStringLiteral("dopo \"[\" manca il tipo del media (L, I o A)")
                         : QStringLiteral("tipo di media \"%1\" sconosciuto: usa L (link), I "
                                          "(immagine) o A (altro documento)")
                               .arg(mostra(Testo(1, lettera))));
        } else if (nome.isEmpty()) {
            r.errore(riga_file(1), QStringLiteral("manca il nome del media: scrivi per esempio "
                                                  "[I:foto.png]"));
        } else if (nome.size() > larghezza_riga) {
            r.errore(riga_file(1),
                     QStringLiteral("il nome del media ha %1 caratteri: al massimo %2")
                         .arg(nome.size())
                         .arg(larghezza_riga));
        } else {
            const TipoMedia tipo = media.tipo == "link"   ? TipoMedia::Link
                                   : media.tipo == "imma" ? TipoMedia::Immagine
                                                          : TipoMedia::Documento;
            // Slashes are refused only for files. A link may hold them, and it never enters
            // `file_usati`, so several questions may share one.
            if (tipo != TipoMedia::Link &&
                (nome.contains(QLatin1Char('/')) || nome.contains(QLatin1Char('\\')))) {
                r.errore(riga_file(1), QStringLiteral("il nome del file \"%1\" non può contenere "
                                                      "/ o \\: solo il nome, senza cartelle")
                                           .arg(nome));
            } else {
                if (tipo != TipoMedia::Link) {
                    // The client deletes an image once shown and flips a document in place, so
                    // a second use of one file finds it gone or scrambled again.
                    if (file_usati.contains(nome)) {
                        r.errore(riga_file(1),
                                 QStringLiteral("il file \"%1\" è già usato alla riga %2: ogni "
                                                "domanda deve avere un file suo")
                                     .arg(nome)
                                     .arg(file_usati.value(nome)));
                    } else {
                        file_usati.insert(nome, riga_file(1));
                    }
                }
                q.media.append({riga_file(1), tipo, nome});
            }
            // In "[Ifoto.png]" this is the "f": a letter or digit here suggests that the separator
            // was left out and the name would lose its first character.
            const char separatore = k + 2 < testa.size() ? testa[k + 2] : '\0';
            if (std::isalnum(static_cast<unsigned char>(separatore)))
                r.avviso(riga_file(1), QStringLiteral("il carattere dopo la lettera del tipo "
                                                      "(\"%1\") viene saltato: scrivi [%2:nome]")
                                           .arg(QLatin1Char(separatore))
                                           .arg(QLatin1Char(lettera)));
        }
    } else if (const int k = prima_della_colonna_10(testa, "["); k > 0) {
        r.errore(riga_file(1), QStringLiteral("il \"[\" del media alla colonna %1 non viene visto: "
                                              "deve cominciare dalla colonna 10")
                                   .arg(k));
    }

    // Question lines 2..6 and answers 8..12; line 7 is not used.
    bool testo_presente = false;
    for (int campo = 2; campo <= 6; ++campo) {
        const Testo& t = righe[inizio + campo - 1];
        if (t.size() > larghezza_riga)
            r.errore(riga_file(campo),
                     QStringLiteral("la riga della domanda ha %1 caratteri: al massimo %2, il "
                                    "resto non si vedrebbe")
                         .arg(t.size())
                         .arg(larghezza_riga));
        testo_presente = testo_presente || !riga_vuota(t);
    }
    if (!testo_presente)
        r.errore(riga_file(2), QStringLiteral("la domanda non ha testo (righe %1-%2)")
                                   .arg(riga_file(2))
                                   .arg(riga_file(6)));

    // `risposte` counts only the unbroken run of answers from field 8: with text in fields 8 and
    // 10 and field 9 blank it stays 1, and field 10 is an error.
    int risposte = 0;
    int prima_vuota = 0;
    QHash<QString, int> gia_scritte;
    for (int campo = 8; campo <= 12; ++campo) {
        const Testo& t = righe[inizio + campo - 1];
        if (t.size() > larghezza_riga)
            r.errore(riga_file(campo), QStringLiteral("la risposta ha %1 caratteri: al massimo %2")
                                           .arg(t.size())
                                           .arg(larghezza_riga));
        // Only the part within the width counts: an answer whose text starts beyond it is treated
        // as blank.
        if (riga_vuota(t.left(larghezza_riga))) {
            if (prima_vuota == 0) prima_vuota = riga_file(campo);
        } else if (prima_vuota != 0) {
            r.errore(riga_file(campo),
                     QStringLiteral("risposta dopo una risposta vuota (riga %1): le risposte "
                                    "vanno scritte per prime, quelle vuote in fondo")
                         .arg(prima_vuota));
        } else {
            ++risposte;
            // Case and spacing are levelled for the comparison, so "Roma" and " roma " count as
            // the same. The repeat only earns a warning and is still counted in `risposte`.
            const QString chiave = mostra(t).simplified().toCaseFolded();
            if (gia_scritte.contains(chiave))
                r.avviso(riga_file(campo),
                         QStringLiteral("la risposta è uguale a quella della riga "
                                        "%1: lo studente non le distingue")
                             .arg(gia_scritte.value(chiave)));
            else
                gia_scritte.insert(chiave, riga_file(campo));
        }
    }
    if (risposte == 0)
        r.errore(riga_file(8), QStringLiteral("la domanda non ha risposte (righe %1-%2)")
                                   .arg(riga_file(8))
                                   .arg(riga_file(12)));
    else if (risposte == 1)
        r.avviso(riga_file(8), QStringLiteral("la domanda ha una sola risposta"));

    static const QRegularExpression numero(QStringLiteral("^[ \\t]*([0-9]{1,3})[ \\t]*$"));
    const Testo& campo13 = righe[inizio + 12];
    const auto m = numero.match(mostra(campo13));
    // No match gives 0, which lies outside 1 to 5. "03" passes as 3, while "12" matches the
    // pattern and is refused by the range.
    const int corretta = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (!m.hasMatch() || corretta < 1 || corretta > 5) {
        r.errore(riga_file(13),
                 QStringLiteral("\"%1\" non è il numero della risposta corretta (da 1 a 5); "
                                "ogni domanda ha esattamente 13 righe")
                     .arg(mostra(campo13)));
    } else if (corretta > risposte && risposte > 0) {
        r.errore(riga_file(13), QStringLiteral("la risposta corretta è la %1, ma la domanda ha "
                                               "solo %2")
                                    .arg(corretta)
                                    .arg(quanti(risposte, "risposta", "risposte")));
    }
    // One entry is added for each checked block, faulty or not, so positions in `domande` follow
    // the order of the questions. `corretta` can be out of range here, but then an error is
    // already in the list.
    q.domande.append({risposte, corretta});
}

} // namespace

QString quante_domande(qsizetype n)
{
    return quanti(n, "domanda", "domande");
}

// `uno` and `molti` are read as UTF-8. Only 1 takes the singular, so 0 takes the plural.
QString quanti(qsizetype n, const char* uno, const char* molti)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? uno : molti));
}

bool Questionario::ha_errori() const
{
    for (const Problema& p : problemi)
        if (p.gravita == Problema::Gravita::Errore) return true;
    return false;
}

// The declared size counts its own digits, so each digit count is tried until the number has just
// that many. `base` is the length with field 6 empty, and the result is one less than the whole
// length. For base 998, three digits would give 1000, which has four; four give 1001, for a text
// of 1002 bytes. Returns -1 when seven digits are not enough.
qint64 dimensione_dichiarata(qint64 base)
{
    for (int cifre = 1; cifre <= 7; ++cifre) {
        const qint64 d = base + cifre - 1;
        if (d >= 0 && QByteArray::number(d).size() == cifre) return d;
    }
    return -1;
}

Questionario prepara_questionario(const QByteArray& contenuto, const Testo& codice_client)
{
    Questionario q;
    Raccolta r(q.problemi);

    if (contenuto.startsWith("\xFF\xFE") || contenuto.startsWith("\xFE\xFF")) {
        r.errore(0, salva_in_utf8);
        return q;
    }
    if (contenuto.size() > massima_dimensione) {
        r.errore(0, QStringLiteral("il file è troppo grande (%1 byte)").arg(contenuto.size()));
        return q;
    }

    // Lines of the file, CR LF taken as LF; the text after the last LF is a line too.
    bool utf8 = true;
    const QString testo = da_utf8_o_cp1252(contenuto, &utf8);
    q.codifica = utf8 ? Codifica::Utf8 : Codifica::Windows1252;
    // "a\nb\n" splits into "a", "b" and an empty piece, which is no line and is removed. An empty
    // file is left with no lines and is caught by the header check.
    QStringList righe_testo = testo.split(QLatin1Char('\n'));
    if (!righe_testo.isEmpty() && righe_testo.last().isEmpty()) righe_testo.removeLast();
    for (QString& riga : righe_testo)
        if (riga.endsWith(QLatin1Char('\r'))) riga.chop(1);
    // Blank lines at the very end are an editor's habit, never part of a question (a question
    // ends with the number of its correct answer).
    static const QRegularExpression bianca(QStringLiteral("^[ \\t]*$"));
    // Only lines at the end go, so index i is still file line i + 1. With no questions after it, a
    // header's own blank last line goes too, and the header is then reported as short.
    while (!righe_testo.isEmpty() && bianca.match(righe_testo.last()).hasMatch())
        righe_testo.removeLast();

    QList<Testo> righe;
    righe.reserve(righe_testo.size());
    for (int i = 0; i < righe_testo.size(); ++i) {
        bool perso = false;
        // Converting line by line lets a lost character be reported with its line. From here on
        // lengths are counted in Windows-1252 bytes, not in the bytes of the file.
        Testo riga = a_cp1252(righe_testo[i], &perso);
        if (perso)
            r.errore(i + 1, QStringLiteral("caratteri che il client non può mostrare: %1")
                                .arg(non_rappresentabili(righe_testo[i])));
        // The CR of a CR LF is already gone, so one left here is inside the line. It is tested
        // first because it is a control character too and would get the vaguer message.
        if (riga.contains('\r'))
            r.errore(i + 1, QStringLiteral("ritorno a capo (CR) isolato dentro la riga"));
        else if (ha_controlli(riga))
            r.errore(i + 1,
                     QStringLiteral("caratteri di controllo nella riga: è un file di testo?"));
        righe.append(riga);
    }

    if (righe.size() < righe_testata) {
        r.errore(righe.size() + 1,
                 QStringLiteral("l'intestazione ha %1 invece di %2: password di partenza, "
                                "di consegna, di correzione, porta, riga libera, dimensione")
                     .arg(quanti(righe.size(), "riga", "righe"))
                     .arg(righe_testata));
        return q;
    }

    controlla_password(r, 1, righe[0], QStringLiteral("di partenza"));
    controlla_password(r, 2, righe[1], QStringLiteral("di consegna"));
    controlla_password(r, 3, righe[2], QStringLiteral("di correzione"));
    // A reply that begins with KILL makes the client quit.
    if (righe[0].startsWith(prefisso_kill))
        r.errore(1, QStringLiteral("la password di partenza non può cominciare con KILL"));
    // A results message begins with the delivery password field; if it began with the access
    // code, its first ten bytes would read as a download.
    Testo consegna = righe[1].left(larghezza_password);
    consegna.append(Testo(larghezza_password - consegna.size(), ' '));
    q.pwd_consegna = consegna;
    if (!codice_client.isEmpty() && consegna.startsWith(codice_client))
        r.errore(2, QStringLiteral("la password di consegna non può cominciare con il codice di "
                                   "accesso dei client"));

    const int corpo = int(righe.size()) - righe_testata;
    // With 33 lines, 27 follow the header: two complete questions and one line over, so `blocchi`
    // is 3. The partial block is examined for a slip too, because a last question that lacks a
    // line is never complete.
    int complete = corpo / righe_domanda;
    if (corpo == 0) r.errore(righe_testata + 1, QStringLiteral("il questionario non ha domande"));
    // The first block out of step is the mistake; what follows it would only repeat it.
    bool spostate = false;
    const int blocchi = complete + (corpo > 0 && corpo % righe_domanda != 0 ? 1 : 0);
    for (int d = 0; d < qMin(blocchi, massimo_domande); ++d) {
        const int s = righe_testata + d * righe_domanda;
        const int fine = s + righe_domanda - 1;
        if (fine < righe.size() && numero_risposta(righe[fine])) continue;
        const int k = spostamento(righe, s);
        if (k == 0) continue;
        fuori_passo(r, righe, s, k);
        // Only the blocks before the slip get the full check; later ones would be read from the
        // wrong lines.
        complete = d;
        spostate = true;
        break;
    }
    if (!spostate && corpo % righe_domanda != 0)
        r.errore(righe_testata + complete * righe_domanda + 1,
                 QStringLiteral("l'ultima domanda ha %1 invece di %2")
                     .arg(quanti(corpo % righe_domanda, "riga", "righe"))
                     .arg(righe_domanda));
    if (complete > massimo_domande)
        r.errore(righe_testata + massimo_domande * righe_domanda + 1,
                 QStringLiteral("%1 domande: al massimo %2").arg(complete).arg(massimo_domande));

    QHash<QString, int> file_usati;
    for (int d = 0; d < qMin(complete, massimo_domande); ++d)
        controlla_domanda(r, righe, righe_testata + d * righe_domanda, d == 0, q, file_usati);

    // Warnings alone do not stop here. When errors do, `testo` is not filled, while the problems,
    // questions and media gathered so far still reach the caller.
    if (q.ha_errori()) return q;

    // Header field 6 becomes the declared size, so that the client accepts the text only once
    // all of it has arrived.
    qint64 base = 0;
    // Each line adds its size and one LF; field 6 adds only its LF, since its digits are not known
    // yet.
    for (int i = 0; i < righe.size(); ++i)
        base += (i == 5 ? 0 : righe[i].size()) + 1;
    const qint64 dimensione = dimensione_dichiarata(base);
    if (dimensione < 0) {
        r.errore(0, QStringLiteral("il questionario è troppo grande per il client"));
        return q;
    }
    righe[5] = QByteArray::number(dimensione);
    Testo pronto;
    pronto.reserve(base + righe[5].size());
    for (const Testo& riga : righe) {
        pronto += riga;
        // LF follows every line, the last one included, which matches the count in `base`.
        pronto += '\n';
    }
    q.testo = pronto;
    return q;
}
