/*
 * Backs the service interfaces with objects that keep state between calls: a dialog parent, a
 * running timer and a random generator.
 */
#pragma once

#include "platform/servizi.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidget>

// The real services, backed by Qt.

class DialoghiQt : public Dialoghi
{
public:
    // Dialogs are centred on `genitore` when it is set.
    void imposta_genitore(QWidget* genitore) { genitore_ = genitore; }
    void messaggio(const Testo& titolo, const Testo& testo, Stile stile) override;
    Testo chiedi(const Testo& titolo, const Testo& prompt, Stile stile) override;

private:
    // Becomes null when the window is destroyed, so later dialogs open without a parent.
    QPointer<QWidget> genitore_;
};

class OrologioQt : public Orologio
{
public:
    OrologioQt() { monotono_.start(); }
    QDateTime adesso() override;
    qint64 monotono_ms() override { return monotono_.elapsed(); }

private:
    QElapsedTimer monotono_;
};

class CasualeQt : public Casuale
{
public:
    // The same seed restarts the same sequence of prossimo() values.
    void semina(quint32 seme) override { gen_.seed(seme); }
    float prossimo() override;

private:
    QRandomGenerator gen_;
};

class ProcessiQt : public Processi
{
public:
    bool avvia(const QString& programma, const QStringList& argomenti) override;
};

class TerminazioneQt : public Terminazione
{
public:
    // Flushes the C streams, then exits without running destructors.
    void termina() override;
};
