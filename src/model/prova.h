#pragma once

// The test as plain data, apart from any window: the questionnaire as read, the draw, the answers
// given, the score, the review texts and the results message. The window shows a Prova and
// records clicks into it; tests and fuzz targets use these functions directly.

#include "core/casuale.h"
#include "core/testo.h"
#include "model/archivio.h"

#include <QList>

#include <optional>

struct Prova
{
    Serie<Domanda, capacita_quiz> quiz;
    qint16 numero_quiz = 0;
    Serie<Estrazione, capacita_quiz> estratti;
    Serie<QuizErrato, capacita_quiz> errati;
    qint16 nerrati = 0;
    qint16 esatte = 0;
    qint16 corrente = 1; // draw position of the question shown next
    Testata testata;
    qint16 durata = 0; // seconds, set by the first question's head line

    bool operator==(const Prova&) const = default;
};

// ---- Reading the unscrambled questionnaire (model/lettura.cpp) ----

// The six header lines from `cursore` on; `cursore` moves past them (-1 at the end).
void carica_testata(Testata& testata, const Testo& dati, qint32& cursore);

// What the client makes of the bytes that came in its receive window.
enum class EsitoQuestionario
{
    Fermo,               // too little came: the download stalls
    Rifiutato,           // the server refused this client (KILL)
    ImpostazioniDiverse, // unscrambled with another start value than the teacher's: noise
    Accettato,
};
// Unscrambles `dati` in place with `chiave`, reads the header into `testata` (the questions begin
// at `cursore` then) and judges it against the `byte_totali` that came.
EsitoQuestionario esamina_questionario(Testo& dati, qint32 byte_totali, int chiave,
                                       Testata& testata, qint32& cursore);

// What reading the questions leaves for the window to show.
struct LetturaQuiz
{
    bool letto = false;          // at least one pass ran
    bool prima_domanda = false;  // the first question was read: the clock panel is shown
    bool tempo_marcato = false;  // its head line set the limit to `durata`
    Testo righe_mostrate;        // the question lines of the last pass, as the box shows them
};

// Reads 13-line questions from `cursore` on until the text ends, or the store is full.
LetturaQuiz carica_quiz(Prova& prova, const Testo& dati, qint32& cursore);

// Every slot, loaded or not: the display reads `scelta` before any answer is recorded.
void azzera_scelte(Prova& prova);

// ---- The draw (model/estrazione.cpp) ----

// 1..limitesup from the generator.
qint16 random(Casuale& casuale, qint16 limitesup);
// Warms the generator up by the sum of the name's byte codes, so each name gets its own order.
void inizializza_seme(Casuale& casuale, const Testo& nome);
bool quizcegia(const Prova& prova, qint16 nelem);
bool rispcegia(const Prova& prova, qint16 nelem, qint16 nquiz);
// Shuffles the questions and, within each, its answers.
void mischiatutto(Prova& prova, Casuale& casuale, const Testo& nome, qint16 ntest);

// ---- One question (model/domande.cpp) ----

// What the window shows for the question at `corrente`.
struct VistaDomanda
{
    Testo righe;       // five question lines, CR LF after each
    Testo risposte;    // "A)answer" CR LF for each non-blank answer
    int opzioni = 0;   // how many options the student may choose from
    Testo media;       // file or link, trailing blanks removed; empty: none
    Testo tipo_media;  // "link", "imma", "altr"
};
// nullopt once every question was answered (or `corrente` lies outside the store).
std::optional<VistaDomanda> domanda_da_mostrare(const Prova& prova);
// " 3 SU  20": the position shown and the number of questions.
Testo numero_domanda(const Prova& prova);
// Records the option chosen (position 1..5; 0 when none is checked, which keeps the last choice)
// for the question shown before `corrente`.
void registra_risposta(Prova& prova, int posizione_scelta);

// ---- Score, review and results (model/correzione.cpp) ----

double calcola_punteggio(const Prova& prova);
// The final-score box: right answers and number of questions.
Testo testo_punteggio(const Prova& prova);
Testo testo_punteggio_conseguito(const Prova& prova);
Testo testo_programma_terminato(const Prova& prova);
// Review of one wrong answer: heading, the question, its answers with an arrow at the correct
// one, and the answer chosen.
Testo testo_revisione(int e, int nerrati, const Domanda& d, qint16 risposta_data);
// One review text per wrong answer that names a question of the store, in order.
QList<Testo> revisioni(const Prova& prova);
// The plain results message the server receives (scrambled before it leaves).
Testo messaggio_esiti(const Prova& prova, const Testo& nome, const Testo& ip,
                      const Testo& punteggio);

// ---- The server box (model/indirizzo.cpp) ----

// "host", "host[port]" or "host:port"; the port defaults to 100.
struct IndirizzoServer
{
    Testo host;
    qint32 porta = 0;
    bool porta_valida = false; // false when the port text is no usable TCP port
    bool cambiato = false;     // the box is to show `host` alone
};
IndirizzoServer leggi_indirizzo(const Testo& testo);
