#pragma once

#include "core/testo.h"
#include "server/questionario/questionario.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What `import` needs, a week later, to recognise and judge the rescue files of a test that
// `serve` served, kept beside the results file so that the teacher need not bring the bank and
// its passwords again. The delivery password is kept only as a salted, slow hash; the file is
// readable by its owner alone, as it holds the number of the right answer of every question.

struct IdentitaVerifica
{
    QString questionario;          // file name served
    QString impronta_questionario; // SHA-256 of the text served, in hex
    QString titolo;
    QByteArray sale;
    QByteArray impronta_consegna; // PBKDF2 of the 12-character delivery field
    QList<DatiDomanda> domande;
    Testo consegna; // in memory only, when the questionnaire itself is at hand

    // True when `campo` (the first 12 bytes of a message) is this test's delivery field.
    bool consegna_giusta(const Testo& campo) const;
};

// The file beside the results: "results.sqlite" keeps its tests in "results.sqlite.verifiche".
QString file_identita(const QString& percorso_esiti);

IdentitaVerifica identita_di(const Questionario& q, const QString& nome_questionario);

// Adds the test unless it is there already (same text served); the file is written for its
// owner only.
bool ricorda_verifica(const QString& percorso_esiti, const IdentitaVerifica& v, QString& errore);
// The tests kept beside the results; an empty list when there is no file.
bool leggi_verifiche(const QString& percorso_esiti, QList<IdentitaVerifica>& verifiche,
                     QString& errore);
