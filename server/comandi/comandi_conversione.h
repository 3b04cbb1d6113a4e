#pragma once

#include "core/testo.h"
#include "server/conversione/banca.h"
#include "server/conversione/rapporto_conversione.h"
#include "server/questionario/file_questionario.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

// A bank of questions (GIFT, Aiken, CSV, Moodle XML) as the commands take it: serve, check,
// import, results and pack-media read one where a questionnaire goes; convert and export build
// on the same pieces.

// The settings file: a missing file gives the defaults only when it was not named explicitly
// (`esplicito`); a file the teacher named must exist.
struct Impostazioni;
bool leggi_impostazioni_esistenti(const QString& percorso, bool esplicito, Impostazioni& imp,
                                  QString& errore);
// The settings of --settings; false with the message written.
bool carica_impostazioni(const QCommandLineParser& p, Impostazioni& imp);

// The options of a command that takes a bank: --format, --skip-unsupported, the three passwords,
// --minutes, --title.
QList<QCommandLineOption> opzioni_banca();
// The same for a command that reads a bank only for its questions (results, pack-media): the
// passwords, --minutes and --title are taken, as serve takes them, but not listed in its help.
QList<QCommandLineOption> opzioni_banca_da_leggere();
QCommandLineOption opzione_formato();
QCommandLineOption opzione_salta();
QCommandLineOption opzione_minuti();
QCommandLineOption opzione_titolo();

// The three passwords of a bank, each with its option, its prompt and its name in messages.
struct VocePassword
{
    QCommandLineOption opzione;
    QString domanda; // "Password di partenza (per iniziare il test)"
    QString quale;   // "di partenza", as the questionnaire's check names it
    QString Intestazione::*campo;
    QString variabile; // where the service finds it: QUADRIVO_START_PASSWORD
};
QList<VocePassword> voci_password();

// What keeps `password` from being the one `v` names, in the words of the questionnaire's check
// ("la password di partenza ha 20 caratteri: al massimo 12"); empty when it can be used.
QString problema_password(const VocePassword& v, const QString& password,
                          const Testo& codice_client);

// The passwords of a bank: each from its option, else (`chiedi`) asked on the terminal and
// checked as it is typed, else a placeholder. False when one could not be had (message written).
bool password_della_banca(const QCommandLineParser& p, bool chiedi, const Testo& codice_client,
                          Intestazione& in);

// True for a bank (not a questionnaire), by --format or by its content.
bool e_una_banca(const QCommandLineParser& p, const QString& percorso);
// True for a bank read without all three of its passwords as options.
bool banca_senza_password(const QCommandLineParser& p, const QString& percorso);

// The questionnaire of `check` and `serve`: a questionnaire file as it is, or a bank converted in
// memory. With `chiedi_password` the passwords not given as options are asked on the terminal;
// without, placeholders stand in for them. Problems are reported against the file's own lines.
// For a bank, `rapporto` (when given) gets what the conversion says, the check of the
// questionnaire written included; for a questionnaire it is left as it is.
FileQuestionario leggi_verifica(const QCommandLineParser& p, const QString& percorso,
                                const QString& cartella_media, const Testo& codice_client,
                                bool chiedi_password, RapportoConversione* rapporto = nullptr);
// The same with the passwords already had (`password`'s three fields).
FileQuestionario leggi_verifica(const QCommandLineParser& p, const QString& percorso,
                                const QString& cartella_media, const Testo& codice_client,
                                const Intestazione& password,
                                RapportoConversione* rapporto = nullptr);
// The line a command adds after the problems when a bank left questions or files out:
// "banca.xml: 12 domande lette, 1 saltata, 1 file non portato (vedi sopra)"; empty
// otherwise.
QString riga_rapporto(const QString& percorso, const RapportoConversione& rapporto);

// Shared by convert and export.
bool leggi_file(const QString& percorso, QByteArray& contenuto, QString& errore,
                qint64 limite = massima_dimensione);
QString descrivi(const QString& percorso, const QList<Problema>& problemi);
// The format of --format, or the one the content shows; false (message written) when --format
// names none.
bool formato_scelto(const QCommandLineParser& p, const QByteArray& contenuto,
                    const QString& percorso, FormatoBanca& formato);
// Reads and converts a bank with the passwords of `password` (and --minutes, --title); false when
// it cannot become a questionnaire (problems reported). `rapporto` gets the same problems, with
// the questions skipped and the files left behind.
bool converti(const QCommandLineParser& p, const QByteArray& contenuto, FormatoBanca formato,
              const Intestazione& password, QuestionarioScritto& scritto, QList<Problema>& problemi,
              QList<FileIncorporato>& file, RapportoConversione* rapporto = nullptr);
// Lines of the written questionnaire mapped back to the lines of the bank.
void riporta_alla_banca(QList<Problema>& problemi, const QList<int>& origine);
