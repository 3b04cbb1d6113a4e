#pragma once

// Test doubles of the platform services: scripted dialogs, a settable clock, a scripted
// generator, recorded process starts and a recorded termination.

#include "platform/servizi.h"

#include <QDateTime>
#include <QList>
#include <QQueue>
#include <functional>

struct DialogoVisto
{
    enum Tipo { Messaggio, Domanda } tipo;
    Testo titolo;
    Testo testo;
    Dialoghi::Stile stile = Dialoghi::Stile::Normale;
};

// Records every dialog. Input dialogs take their answers from a queue; an empty queue answers
// as a cancelled dialog would (the empty text). A hook may run at each dialog, to act "while the
// dialog is open" (advance the clock, pump events...).
class DialoghiFinti : public Dialoghi
{
public:
    void messaggio(const Testo& titolo, const Testo& testo, Stile stile) override;
    Testo chiedi(const Testo& titolo, const Testo& prompt, Stile stile) override;

    QList<DialogoVisto> visti;
    QQueue<Testo> risposte;
    std::function<void(const DialogoVisto&)> durante;
    // Safety net for loops that ask forever: after this many dialogs every dialog throws.
    int limite = 100000;
};

class OrologioFinto : public Orologio
{
public:
    QDateTime adesso() override { return ora; }
    qint64 monotono_ms() override { return mono_ms += passo_mono_ms; }
    // Real time passes: both clocks move.
    void avanza(int secondi)
    {
        ora = ora.addSecs(secondi);
        mono_ms += qint64(secondi) * 1000;
    }
    // Someone sets the PC's clock: only the wall clock moves.
    void sposta_ora(int secondi) { ora = ora.addSecs(secondi); }

    QDateTime ora = QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0));
    qint64 mono_ms = 0;
    qint64 passo_mono_ms = 0; // added at every reading
};

// Plays back a list of values, then a fixed value; counts what was consumed.
class CasualeFinto : public Casuale
{
public:
    void semina(quint32 s) override { seme = s; }
    float prossimo() override
    {
        ++consumati;
        return valori.isEmpty() ? dopo : valori.dequeue();
    }

    QQueue<float> valori;
    float dopo = 0.0f;
    int consumati = 0;
    quint32 seme = 0;
};

class ProcessiFinti : public Processi
{
public:
    bool avvia(const QString& programma, const QStringList& argomenti) override
    {
        avviati.append({programma, argomenti});
        return riesce;
    }

    struct Avvio
    {
        QString programma;
        QStringList argomenti;
    };
    QList<Avvio> avviati;
    bool riesce = true;
};

class TerminazioneFinta : public Terminazione
{
public:
    void termina() override { ++volte; }
    int volte = 0;
};

// All doubles together, ready to hand to a window.
struct ServiziFinti
{
    DialoghiFinti dialoghi;
    OrologioFinto orologio;
    CasualeFinto casuale;
    ProcessiFinti processi;
    TerminazioneFinta terminazione;
    Servizi servizi() { return Servizi{dialoghi, orologio, casuale, processi, terminazione}; }
};
