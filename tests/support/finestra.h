#pragma once

// What the client's tests share: the window with test doubles, its controls found by name, the
// dialog title, the 80-column field, and a test model built question by question.

#include "model/prova.h"
#include "support/finti.h"
#include "window/quizz.h"

#include <QList>
#include <QRadioButton>
#include <QWidget>

// The title of every dialog the client opens.
inline const Testo titolo = "Quadrivo 2.0 Beta 30 Set 2014";

// What an 80-character field reads back as.
inline Testo campo(const Testo& t)
{
    return t + Testo(80 - t.size(), ' ');
}

// The control called `nome`; a missing one fails loudly rather than give a null pointer.
template <typename T = QWidget>
T* controllo(const QWidget& finestra, const QString& nome)
{
    T* c = finestra.findChild<T*>(nome);
    if (!c) qFatal("no control %s", qPrintable(nome));
    return c;
}

// Option button of position k (1..5).
inline QRadioButton* opzione(const QWidget& finestra, int k)
{
    return controllo<QRadioButton>(finestra, QStringLiteral("OptR%1").arg(k));
}

// The bytes a control shows.
inline Testo testo_di(const QWidget& finestra, const QString& nome)
{
    return quizz::testo_di(controllo(finestra, nome));
}

// The window with test doubles. The settings are given before the window exists, as the program
// reads them before it makes its window.
struct Finestra
{
    explicit Finestra(const Impostazioni& impostazioni = {}) : w(f.servizi(), impostazioni) {}

    template <typename T = QWidget>
    T* c(const QString& nome) const
    {
        return controllo<T>(w, nome);
    }
    Testo testo(const QString& nome) const { return testo_di(w, nome); }

    ServiziFinti f;
    quizz w;
};

// Question q of a test model as the reader stores it: all fields padded, nrisp counting the
// non-blank answers.
inline void metti_domanda(Prova& p, int q, const QList<Testo>& righe, const QList<Testo>& risposte,
                          int corretta, const Testo& media = {}, const Testo& tipo = {})
{
    Domanda& d = p.quiz(q);
    d.nrisp = 0;
    for (int j = 1; j <= 5; ++j) {
        d.testo(j).store(j <= righe.size() ? righe[j - 1] : Testo());
        d.risposta(j).store(j <= risposte.size() ? risposte[j - 1] : Testo());
        if (j <= risposte.size() && !risposte[j - 1].trimmed().isEmpty()) ++d.nrisp;
    }
    d.media.store(media);
    if (!tipo.isEmpty()) d.tipo_media.store(tipo);
    d.corretta = qint16(corretta);
    d.scelta = 1;
}

// Draw position p showing question q with its answers in `ordine`.
inline void metti_posto(Prova& p, int posizione, int q, const QList<int>& ordine, int pos_corretta)
{
    Estrazione& e = p.estratti(posizione);
    e.numero = qint16(q);
    e.nrisp = p.quiz(q).nrisp;
    for (int k = 1; k <= 5; ++k)
        e.ordine(k) = qint16(k <= ordine.size() ? ordine[k - 1] : 0);
    e.pos_corretta = qint16(pos_corretta);
}
