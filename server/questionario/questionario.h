#pragma once

#include "core/esiti.h"
#include "core/protocollo.h"
#include "core/testo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Checks a questionnaire as the teacher wrote it and prepares the text the clients receive.
// Pure: no file, no clock, no network; the media files are checked by the caller from `media`.

struct Problema
{
    enum class Gravita { Errore, Avviso };
    Gravita gravita = Gravita::Errore;
    int riga = 0; // 1-based line of the file; 0 for the file as a whole
    QString messaggio;
};

enum class TipoMedia { Link, Immagine, Documento };

struct RiferimentoMedia
{
    int riga = 0;
    TipoMedia tipo = TipoMedia::Link;
    QString nome; // as the client looks it up: the name without its trailing blanks
};

enum class Codifica { Utf8, Windows1252 };

struct Questionario
{
    Codifica codifica = Codifica::Utf8;
    // The text sent to the clients: Windows-1252, LF line ends, declared size in header field 6.
    // Empty when the file has errors.
    Testo testo;
    Testo pwd_consegna; // the 12-character delivery password field, as the client sends it
    QList<DatiDomanda> domande;
    QList<RiferimentoMedia> media;
    QList<Problema> problemi;
    int minuti = 0; // time limit of the first question's marker; 0: the client's default

    bool ha_errori() const;
};

// A text saved as UTF-16 (Notepad's "Unicode"): what the teacher does about it.
inline const QString salva_in_utf8 =
    QStringLiteral("il file è salvato in Unicode (UTF-16): salvalo di nuovo scegliendo la "
                   "codifica UTF-8");

// "1 domanda", "3 domande": a count of questions as the messages print it.
QString quante_domande(qsizetype n);
// "1 risultato", "0 risultati": any count, its words agreeing with it ("risultato inviato",
// "risultati inviati").
QString quanti(qsizetype n, const char* uno, const char* molti);

inline constexpr int massimo_domande = 299;
inline constexpr int righe_testata = 6;
inline constexpr int righe_domanda = 13;
inline constexpr int larghezza_riga = 80;
// Header field 6 holds 7 characters: the declared size must fit.
inline constexpr qint64 massima_dimensione = 9'999'999;

// `codice_client` is the deployment's access code: a delivery password that begins with it would
// make a results message look like a download.
Questionario prepara_questionario(const QByteArray& contenuto, const Testo& codice_client);

// The declared size for a text of `base` bytes plus the size field's own digits: the client
// accepts the text only once more bytes than declared have arrived, i.e. all of them. Returns -1
// when no number of at most 7 digits fits.
qint64 dimensione_dichiarata(qint64 base);
