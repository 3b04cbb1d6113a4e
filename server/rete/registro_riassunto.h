#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Keeps the log readable under attack: the first event of each kind from an address in a
// period is written out, the others are only counted and summed up at the end of the period.
// Memory stays bounded whatever the number of addresses.
class RegistroRiassunto
{
  public:
    explicit RegistroRiassunto(int massimo_chiavi = 4096) : massimo_chiavi_(massimo_chiavi) {}

    // True when the event is to be written out now.
    bool da_scrivere(const QString& indirizzo, const QString& tipo);

    // The summary lines of the period that ends, one per address and kind with repeats; the
    // counts start again from zero.
    QStringList chiudi_periodo(const QString& periodo);

  private:
    struct Conteggio
    {
        QString indirizzo;
        QString tipo;
        qint64 non_scritti = 0;
    };
    int massimo_chiavi_;
    QHash<QString, Conteggio> conteggi_;
    qint64 altri_ = 0; // events past the key bound
};
