#pragma once

#include "core/testo.h"
#include "platform/servizi.h"

#include <QDateTime>

#include <optional>

// The time limit of a test. It runs on the monotonic clock: setting the PC's clock, a
// synchronisation or a daylight-saving change can neither cut nor stretch a test. The wall clock
// only gives the times of day the panel shows.
class Cronometro
{
  public:
    explicit Cronometro(Orologio& orologio) : orologio_(orologio) {}

    // Starts the limit: `secondi` from now.
    void imposta(qint16 secondi);
    // Goes on with a limit of `secondi` of which `usati_ms` were used before: the time the
    // program was not running does not count. The panel's start is moved back by what was used.
    void riprendi(qint16 secondi, qint64 usati_ms);
    // The limit last set, and how much of it has been used; 0 before the first imposta.
    qint16 limite_s() const { return limite_s_; }
    qint64 usati_ms();
    // Time remains up to and including the last millisecond of the limit; none before the first
    // imposta.
    bool disponibile();
    // The limit is reached now, as if its time had passed; nothing before the first imposta.
    void scadi();
    // Moves the limit `secondi` later (at most to the largest limit); nothing before the first
    // imposta.
    void estendi(int secondi);
    // Seconds to the forced end; -1 before the limit was set.
    qint64 secondi_rimanenti();
    // The clock panel's text for a test of `durata` seconds (" Tempo Scaduto" once time is up).
    Testo pannello(qint16 durata);

    QDateTime inizio() const { return inizio_; }
    QDateTime fine() const { return fine_; }

    // A time of day as the clock panel shows it: the locale's long time format without a zone.
    static Testo ora_del_giorno(const QDateTime& momento);

  private:
    Orologio& orologio_;
    QDateTime inizio_; // invalid: no value yet
    // The zero date-time, earlier than any clock reading, so that time counts as up before the
    // clock first starts.
    QDateTime fine_ = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    // The forced end on the monotonic clock; no value until the clock first starts.
    std::optional<qint64> scadenza_ms_;
    qint16 limite_s_ = 0;
};
