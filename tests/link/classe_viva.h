#pragma once

// What the status tests share: the teacher's real server in-process on 127.0.0.1 with the
// 3-question questionnaire of the bench, and a window that has loaded it from there.

#include "banco.h"

#include "server/questionario/questionario.h"
#include "server/servizio/server_quadrivo.h"
#include "support/finestra.h"
#include "window/quizz.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct ServerInClasse
{
    // `ritocca` may change the configuration before the server starts.
    explicit ServerInClasse(const std::function<void(ConfigurazioneServer&)>& ritocca = {})
    {
        ConfigurazioneServer c;
        c.questionario = prepara_questionario(testo_questionario(QuestionarioProva{}),
                                              c.impostazioni.codice_client);
        c.nome_questionario = QStringLiteral("prova.txt");
        c.percorso_esiti = cartella.filePath(QStringLiteral("results.sqlite"));
        c.sincronia = Sincronia::Normale;
        c.registro = [this](const QString& riga) { registro << riga; };
        lunghezza = c.questionario.testo.size();
        if (ritocca) ritocca(c);
        server = std::make_unique<ServerQuadrivo>(c);
        porta = server->ascolta(QHostAddress(QHostAddress::LocalHost), 0);
    }

    QTemporaryDir cartella;
    QStringList registro;
    qsizetype lunghezza = 0;
    std::unique_ptr<ServerQuadrivo> server;
    quint16 porta = 0;
};

// A student's window that loaded the test from `s` and shows its first question.
struct StudenteInClasse
{
    // With `diario`, the window keeps its journal there (and offers one found there first).
    StudenteInClasse(ServerInClasse& s, const QString& nome, const QString& diario = {})
        : finestra(finti.servizi(), Impostazioni{})
    {
        if (!diario.isEmpty()) finestra.apri_diario(diario);
        finti.dialoghi.risposte.enqueue("via");
        controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(nome);
        FineFinestra fine(finti.orologio, 7000,
                          [&] { return byte_scaricati(finestra) >= s.lunghezza; });
        caricato = carica_da(finestra, QStringLiteral("127.0.0.1[%1]").arg(s.porta));
    }

    ServiziProva finti;
    quizz finestra;
    bool caricato = false;
};

// The PC of that name as the server's table has it; an empty one when it has none.
inline PcVisto pc_di(const ServerInClasse& s, const QString& nome)
{
    for (const PcVisto& p : s.server->pc().elenco())
        if (p.nome == nome) return p;
    return {};
}
