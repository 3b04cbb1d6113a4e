#pragma once

#include "server/pannello/pannello.h"
#include "server/rapporti/viste_classe.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QList>

#include <memory>
#include <optional>

class ServerQuadrivo;
struct ConfigurazioneServer;

// The options of `results` and `serve` about the class: list, marks, report per question, CSV
// for a spreadsheet set up for Italy, and the live page.
struct OpzioniClasse
{
    QCommandLineOption classe{
        QStringLiteral("class"),
        QStringLiteral("Elenco della classe: uno studente per riga, con il tempo "
                       "in più dopo un punto e virgola (\"Verdi Luca ; +10\" "
                       "minuti, \"; +30%\" della durata)."),
        QStringLiteral("FILE")};
    QCommandLineOption voto_massimo{QStringLiteral("mark-max"), QStringLiteral("Voto massimo."),
                                    QStringLiteral("N"), QStringLiteral("10")};
    QCommandLineOption voto_minimo{QStringLiteral("mark-min"),
                                   QStringLiteral("Voto di chi non ha nessuna risposta esatta."),
                                   QStringLiteral("N"), QStringLiteral("0")};
    QCommandLineOption passo{QStringLiteral("mark-step"),
                             QStringLiteral("Arrotondamento del voto: 0.01, 0.1, 0.25, 0.5, 1."),
                             QStringLiteral("N"), QStringLiteral("0.01")};
    // results only
    QCommandLineOption domande{QStringLiteral("questions"),
                               QStringLiteral("Rapporto per domanda, dalla più sbagliata.")};
    QCommandLineOption excel{QStringLiteral("excel"),
                             QStringLiteral("CSV per un foglio di calcolo italiano (';', "
                                            "virgola decimale).")};
    QCommandLineOption questionario{QStringLiteral("questionnaire"),
                                    QStringLiteral("Il questionario, per i testi delle domande."),
                                    QStringLiteral("FILE")};
    QCommandLineOption assegna{QStringLiteral("assign"),
                               QStringLiteral("Attribuisce le consegne di un nome digitato a uno "
                                              "studente dell'elenco: \"Digitato=Studente\"."),
                               QStringLiteral("DIGITATO=STUDENTE")};
    // serve only
    QCommandLineOption pannello{QStringLiteral("panel"),
                                QStringLiteral("Pagina web per il docente su [INDIRIZZO:]PORTA."),
                                QStringLiteral("INDIRIZZO:PORTA")};

    QList<QCommandLineOption> per_results() const
    {
        return {classe, voto_massimo, voto_minimo, passo, domande, excel, questionario, assegna};
    }
    QList<QCommandLineOption> per_serve() const
    {
        return {classe, voto_massimo, voto_minimo, passo, pannello};
    }
    // Reads the marks scale and the class list; false with a message for the teacher.
    bool leggi(const QCommandLineParser& p, OpzioniViste& viste,
               std::optional<ElencoClasse>& elenco, QString& errore) const;
};

// What `results` prints; the exit code.
int stampa_risultati(const QCommandLineParser& p, const OpzioniClasse& o, const DatiRaccolti& dati,
                     QString& uscita, QString& errore);

// Loads from a results file only what was added since the previous call. The file is opened
// at once (empty on failure, with `errore` set).
CaricaDati caricatore_incrementale(const QString& percorso_esiti, QString& errore);

// The address and port of --panel; false with a message for the teacher when they are not valid.
bool indirizzo_pannello(const QCommandLineParser& p, const OpzioniClasse& o,
                        QHostAddress& indirizzo, quint16& porta, QString& errore);

// Starts the live page when --panel is given; null without it. `errore` set on failure (and null
// returned): the caller stops.
std::unique_ptr<Pannello> avvia_pannello(const QCommandLineParser& p, const OpzioniClasse& o,
                                         ServerQuadrivo& server, const ConfigurazioneServer& config,
                                         QString& avviso, QString& errore);
