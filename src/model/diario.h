#pragma once

// The journal of a running test: what a client that dies mid-test needs to go on where it was,
// without the server. It holds the questionnaire as it came (still scrambled), the student, the
// draw, the options confirmed so far and the time used. The bytes end with an HMAC keyed from the
// questionnaire's own passwords and the access code, so that a journal edited by hand or damaged
// on disk is told apart from one this program wrote.

#include "core/impostazioni.h"
#include "core/testo.h"
#include "model/prova.h"

#include <QList>

#include <optional>

struct Diario
{
    Testo questionario;         // scrambled, exactly as received
    Testo nome;                 // the name box when the test began
    Testo ip;                   // the local address the results message carries
    Testo host;                 // the server the result goes to
    qint32 porta = -1;          // its port; -1 when the server box held no usable one
    QList<Estrazione> estratti; // the draw, positions 1..n
    QList<qint8> scelte;        // the option confirmed at each position answered so far, in order
    qint16 limite_s = 0;        // the time limit the clock was last set to
    qint64 usati_ms = 0;        // monotonic time used of it

    bool operator==(const Diario&) const = default;
};

// The journal's bytes, signed.
Testo componi_diario(const Diario& diario, const Impostazioni& impostazioni);

// The fields of a journal, without checking its mark: nullopt when the bytes are not laid out as
// a journal. `firmato` and `marca` receive the signed part and the mark.
std::optional<Diario> decodifica_diario(const Testo& byte, Testo* firmato = nullptr,
                                        Testo* marca = nullptr);

// The test the journal describes: the questionnaire read again, the draw put back and the
// answers confirmed so far recorded again in their order; `corrente` is the next position to
// show. Nullopt when the parts do not fit together (a draw that names no question of the
// questionnaire, an option outside A..E, more answers than questions...).
std::optional<Prova> ricostruisci_prova(const Diario& diario, const Impostazioni& impostazioni);

// A journal that is whole, carries this program's mark and describes a test that fits together;
// nullopt otherwise. Any byte content is safe here.
struct Ripresa
{
    Diario diario;
    Prova prova;
};
std::optional<Ripresa> leggi_diario(const Testo& byte, const Impostazioni& impostazioni);
