#pragma once

#include "core/testo_sicuro.h"
#include "server/esiti/archivio_esiti.h"
#include "server/questionario/questionario.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What the teacher gets out of the delivered results: the class list matched to the deliveries,
// marks, and the report per question. Pure: it works on results already in memory, whatever
// store they came from.

// ---- scores and marks

// The score in hundredths rounded to two decimals, as a number of ten-thousandths of the whole
// (6667 for 2 of 3): exact, so every view rounds the same way.
int punteggio_arrotondato(int esatte, int totale);

struct ScalaVoti
{
    double minimo = 0;
    double massimo = 10;
    double passo = 0.01; // 0.01, 0.1, 0.25, 0.5 or 1

    // A mistake for the teacher, or empty.
    QString controlla() const;
    // The share of correct answers spread linearly from `minimo` to `massimo`, rounded to the
    // nearest `passo` (halves up).
    double voto(int esatte, int totale) const;
};

// A number with `decimali` decimals and the given separator ("66,67").
QString numero_decimale(double valore, int decimali, QChar separatore);
// The score rounded to two decimals ("66,67").
QString testo_punteggio(int esatte, int totale, QChar separatore);
// A mark with as many decimals as its step needs ("6,5", "6,75", "7").
QString testo_voto(double voto, const ScalaVoti& scala, QChar separatore);

// ---- the class list

// Time a student gets beyond the test's limit: minutes, or a share of the limit.
struct TempoExtra
{
    int minuti = 0;
    int percento = 0;
    bool operator==(const TempoExtra&) const = default;
};

struct ElencoClasse
{
    QStringList studenti; // as written in the file, in its order, without any allowance
    QStringList avvisi;   // lines the teacher should look at (a name listed twice)
    // Allowances by the key of the name (chiave_nome).
    QHash<QString, TempoExtra> tempo_extra;
    // Lines that cannot be read ("riga 4: ..."): the list is refused.
    QStringList errori;
    // From "scuola=" and "classe=" lines above the first name; empty when absent.
    QString scuola;
    QString classe;
};

// Largest allowances a line may ask for.
inline constexpr int massimo_minuti_extra = 240;
inline constexpr int massimo_percento_extra = 100;

// One student a line, UTF-8 or Windows-1252; blank lines and lines starting with '#' ignored.
// A line may end with a time allowance after a semicolon: "Verdi Luca ; +30%" (a share of the
// test's limit) or "Verdi Luca ; +10" (minutes).
// Above the first name, "scuola=..." and "classe=..." (also after '#') name the school and class.
ElencoClasse leggi_elenco_classe(const QByteArray& contenuto);
bool leggi_file_elenco_classe(const QString& percorso, ElencoClasse& elenco, QString& errore);

// A name reduced to what identifies a student: no case, no accents, single blanks, the words in
// alphabetical order ("Rossi Mario" and "MARIO  ROSSI" give the same key).
QString chiave_nome(const QString& nome);
int distanza_nomi(const QString& a, const QString& b);

// The name a delivery counts for: the listed name the teacher attached it to, else as typed.
QString nome_per_la_classe(const EsitoRegistrato& e);
// Sets `nome_assegnato` of every delivery from the corrections (typed name, listed name); a typed
// name matches as `chiave_nome` does.
void applica_nomi_assegnati(QList<EsitoRegistrato>& esiti,
                            const QList<QPair<QString, QString>>& assegnati);

// A download that no later delivery from the same address accounts for. Downloads are counted
// per connection: two students behind one address are two downloads.
struct ScaricamentoAperto
{
    QString indirizzo;
    QDateTime momento;
};
QList<ScaricamentoAperto> scaricamenti_senza_consegna(const QList<Scaricamento>& scaricamenti,
                                                      const QList<EsitoRegistrato>& esiti);

enum class StatoStudente {
    Consegnato,
    NonConsegnato, // no delivery under this name; maybe among the open downloads
    Assente        // no delivery, and no download is left that could be theirs
};

struct RigaClasse
{
    QString studente; // as listed
    StatoStudente stato = StatoStudente::Assente;
    int esito = -1;   // index into the results: the latest delivery under this name
    int consegne = 0; // deliveries under this name
};

struct EsitoFuoriElenco
{
    int esito = -1;
    QString suggerito; // the closest listed name; empty when the list is empty
};

struct SituazioneClasse
{
    QList<RigaClasse> studenti;
    QList<EsitoFuoriElenco> fuori_elenco;
    QList<ScaricamentoAperto> aperti;
};

// A download carries no name, so a student without a delivery is Assente only when no open
// download is left to be theirs.
SituazioneClasse situazione_classe(const ElencoClasse& elenco, const QList<EsitoRegistrato>& esiti,
                                   const QList<Scaricamento>& scaricamenti);

// ---- the report per question

// The text of each question and of its answers, read back from the prepared questionnaire.
struct TestoDomanda
{
    QString testo;        // its lines joined
    QStringList risposte; // the answers in use
};
QList<TestoDomanda> testi_domande(const Questionario& q);

struct RapportoDomanda
{
    int numero = 0; // 1-based, questionnaire order
    QString testo;  // the start of the text; empty when the questionnaire is not at hand
    int errate = 0; // delivered results that got it wrong
    // (answer number, how many chose it), most chosen first
    QList<std::pair<int, int>> scelte_errate;
    QStringList testi_risposte;            // of the questionnaire, when at hand
    std::optional<double> facilita;        // 0..1
    std::optional<double> discriminazione; // -1..1
    bool da_rivedere = false;
    // "rettificata" or "annullata" when its key was corrected after the test, with the
    // correction as --regrade writes it ("B,C", "tutti"); empty otherwise.
    QString rettifica;
    QString correzione;
};

struct RapportoDomande
{
    QList<RapportoDomanda> domande; // most missed first
    int esiti = 0;
    // False when some student was not asked every question: no facility, no discrimination.
    bool completo = false;
};

// Below this a question tells strong from weak students too little to be trusted.
inline constexpr double discriminazione_minima = 0.2;

// `numero_domande` 0 takes the largest total of the results; `testi` may be empty. The results
// come with the corrections of the keys `rettifiche` already applied: an annulled question
// counts for nobody and has no facility or discrimination.
RapportoDomande rapporto_domande(const QList<EsitoRegistrato>& esiti, int numero_domande,
                                 const QList<TestoDomanda>& testi,
                                 const QMap<int, RettificaDomanda>& rettifiche = {});

// The start of a text for a column or a bar: at most `lunghezza` characters, single blanks.
QString inizio_testo(const QString& testo, int lunghezza);
