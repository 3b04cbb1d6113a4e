#pragma once

#include "server/conversione/banca.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the conversion of a bank says, as plain data: the questions read, those skipped and why,
// the files it cannot carry, and every problem with its line. The commands print it; a page
// reads it as JSON. Texts are Italian, lines are the bank's own.
struct RapportoConversione
{
    QString formato; // as teachers know it: "Moodle XML"
    int lette = 0;   // questions that go into the test
    QList<DomandaSaltata> saltate;
    QList<FileNonPortato> non_portati;
    QStringList portati;      // files the bank carries, for the media folder
    QList<Problema> problemi; // all of them, as the command line says them

    // No error: the questionnaire can be written.
    bool pronta() const;
    QList<Problema> errori() const;
    // The warnings that are neither a question skipped nor a file left behind.
    QList<Problema> altri_avvisi() const;
    // "12 domande lette, 1 saltata, 2 file non portati"
    QString riassunto() const;
    QJsonObject json() const;
    // Problems found later, by the check of the questionnaire written (media folder...).
    void aggiungi(const QList<Problema>& altri);
};

RapportoConversione rapporto_conversione(const Banca& banca, FormatoBanca formato);
