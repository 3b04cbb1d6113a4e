#pragma once

#include "server/questionario/questionario.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A bank of questions as teachers keep them (GIFT, Aiken, a spreadsheet, Moodle XML), read into one
// in-memory form, and the writer that lays it into the questionnaire file the clients receive.
// Pure: no file, no terminal.

enum class FormatoBanca { Questionario, Gift, Aiken, Csv, Xml };

struct DomandaBanca
{
    int riga = 0;         // 1-based line of the source where the question starts
    QString testo;        // paragraphs separated by '\n'
    QStringList risposte; // the answers, in order
    int corretta = 0;     // 1-based index into `risposte`
    char tipo_media = 0;  // 'I' picture, 'A' other document, 'L' link; 0 without a medium
    QString media;
    int minuti = 0; // a time limit written on this question; 0 when none
    QString nome;   // the name the bank gives the question (Moodle's), for messages
};

// A file carried inside the bank (the pictures and documents of Moodle XML), for the media
// folder.
struct FileIncorporato
{
    QString nome; // a plain file name, checked: no folder, no drive
    QByteArray dati;
};

// A question of the bank left out of the test. `messaggio` is the warning among the bank's
// problems that tells it on the command line.
struct DomandaSaltata
{
    int riga = 0;
    QString domanda; // the name the bank gives it; empty when it has none
    QString motivo;
    QString messaggio;
};

// A file the bank carries or names that the questionnaire leaves behind (a document beside a
// picture, a second picture, a picture kept in Moodle); `messaggio` as in DomandaSaltata.
struct FileNonPortato
{
    int riga = 0;
    QString domanda;
    QString file;
    QString motivo;
    QString messaggio;
};

struct Banca
{
    QList<DomandaBanca> domande;
    QList<Problema> problemi;    // lines of the source
    int minuti = 0;              // time limit of the whole test; 0: the client's default
    QList<FileIncorporato> file; // named by the questions' media
    QList<DomandaSaltata> saltate;
    QList<FileNonPortato> non_portati;

    bool ha_errori() const;
    // A question skipped, with its warning: "chi: motivo: domanda saltata" (`chi` may be empty).
    void salta(int riga, const QString& domanda, const QString& chi, const QString& motivo);
    // A file left behind, with its warning unless `messaggio` names one already given.
    void non_porta(int riga, const QString& domanda, const QString& chi, const QString& file,
                   const QString& motivo, const QString& messaggio = {});
};

// What the questionnaire file needs beyond the questions.
struct Intestazione
{
    QString pwd_partenza;
    QString pwd_consegna;
    QString pwd_correzione;
    QString titolo; // header line 5, free text
    int minuti = 0; // overrides the bank's time limit when > 0
};

// The questionnaire file written from a bank: UTF-8, LF line ends. `origine[i]` is the source
// line that file line i + 1 comes from (0 for the header), so that the file's check can be
// reported against the bank the teacher wrote.
struct QuestionarioScritto
{
    QByteArray testo; // empty when a question could not be laid into the fixed fields
    QList<int> origine;
    QList<Problema> problemi; // lines of the source
};

// Every format a bank comes in, in the order texts name them: the --format option, the commands'
// help and their messages read this list.
inline constexpr FormatoBanca formati_banca[] = {FormatoBanca::Gift, FormatoBanca::Aiken,
                                                 FormatoBanca::Csv, FormatoBanca::Xml};

// Names as the --format option takes them ("quadrivo" for a questionnaire).
QString nome_formato(FormatoBanca f);
// The name a teacher knows the format by: "GIFT", "Moodle XML".
QString titolo_formato(FormatoBanca f);
bool formato_da_nome(const QString& nome, FormatoBanca& f);

// The format of a file from its content; the extension (without dot, any case) breaks ties and
// names the format when the content says little.
FormatoBanca riconosci_formato(const QByteArray& contenuto, const QString& estensione);

// The readers. With `salta_non_supportate` a question the file's format allows but the test
// cannot hold is skipped with a warning; otherwise it is an error with its line.
Banca leggi_gift(const QString& testo, bool salta_non_supportate);
Banca leggi_aiken(const QString& testo, bool salta_non_supportate);
Banca leggi_csv(const QString& testo, bool salta_non_supportate);
Banca leggi_xml(const QByteArray& contenuto, bool salta_non_supportate);
Banca leggi_banca(const QByteArray& contenuto, FormatoBanca formato, bool salta_non_supportate);

QuestionarioScritto scrivi_questionario(const Banca& banca, const Intestazione& intestazione);

// A questionnaire file read back into a bank, for export. False (with problems) when the file
// has errors of its own.
bool banca_da_questionario(const QByteArray& contenuto, Banca& banca, Intestazione& intestazione);

QByteArray scrivi_gift(const Banca& banca);
QByteArray scrivi_csv(const Banca& banca);
// Moodle XML; the pictures found in `file` (by name) go inside, the other media as markers.
QByteArray scrivi_xml(const Banca& banca, const QHash<QString, QByteArray>& file);

// A Moodle XML file carries its pictures, so it may be larger than a questionnaire.
inline constexpr qint64 massima_dimensione_xml = qint64(64) << 20;

// Markers written inside a GIFT or Aiken question text: "[tempo:20]", "[immagine:foto.png]",
// "[documento:brano.pdf]", "[link:https://...]" (also with the letters I, A, L). Each marker
// found is taken out of `testo`; a problem names the marker that cannot be used.
struct MarcatoriTesto
{
    int minuti = 0;
    char tipo_media = 0;
    QString media;
    QStringList errori;
    QStringList avvisi;
};
MarcatoriTesto estrai_marcatori(QString& testo);

// A question text's markers taken out (see estrai_marcatori): blanks made plain first, as the
// exported text will have them, then the stand-ins (`due_punti_testo`) turned back into colons
// everywhere.
MarcatoriTesto marcatori_del_testo(QString& testo);
