#pragma once

#include "server/rapporti/classe.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The teacher's working folder: its tests (a results file each, with the class list and the
// marks' scale the page keeps beside it) and its banks. The page names files by their plain name
// in the folder, never by a path.

// A plain file name: no folder part, no "..", not hidden, nothing a file system treats apart.
bool nome_semplice(const QString& nome);

// True for a results file of Quadrivo, looked at with one query and nothing written (a
// read-only connection would leave the WAL's files behind): another program's SQLite file in
// the folder is never opened as results, which would add the results' tables to it.
bool file_dei_risultati(const QString& percorso);

struct VoceVerifica
{
    QString file;         // the results file's name in the folder
    QString questionario; // the questionnaire or bank served, when known
    QString titolo;
    QDateTime data; // of the last delivery, else of the file
    int consegne = 0;
};

// The results files of the folder, newest first, and the banks or questionnaires in it.
// `errori` gets a line for each file that looks like results but cannot be read.
QList<VoceVerifica> verifiche_della_cartella(const QString& cartella, QStringList& errori);
QStringList banche_della_cartella(const QString& cartella);

// The results file a test started from the page writes: "verifica.gift" gives
// "verifica-risultati.sqlite".
QString nome_esiti_per(const QString& banca);
// Beside "X.sqlite": the class list "X-classe.txt" and the marks' scale "X-voti.ini".
QString file_elenco(const QString& percorso_esiti);
QString file_voti(const QString& percorso_esiti);
ScalaVoti leggi_voti(const QString& percorso_esiti);
bool scrivi_voti(const QString& percorso_esiti, const ScalaVoti& scala, QString& errore);
// Replaces the class list (an empty one removes it).
bool scrivi_elenco(const QString& percorso_esiti, const QByteArray& elenco, QString& errore);

// Writes `contenuto` as `nome` in `cartella`, never over another file: a file already there with
// the same bytes is left as it is (Uguale), one with other bytes refuses (Diverso).
enum class Scrittura { Scritta, Uguale, Diversa, Errore };
Scrittura scrivi_senza_sostituire(const QString& cartella, const QString& nome,
                                  const QByteArray& contenuto, QString& errore);
