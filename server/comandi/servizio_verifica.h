#pragma once

#include "server/questionario/file_questionario.h"
#include "server/servizio/server_quadrivo.h"

#include <QHostAddress>
#include <QString>

#include <memory>

// The test served as `serve` serves it, shared by `serve` and the teacher's page: the server's
// configuration made in one place, and the server started on its port.

ConfigurazioneServer configurazione_servizio(const Impostazioni& imp, const FileQuestionario& f,
                                             const QString& percorso_esiti, bool kill,
                                             Sincronia sincronia, int per_indirizzo);

// Remembers the test beside its results (for import), raises the open files' limit and listens.
// Null with `errore` set when the port cannot be bound; `avviso` gets a line for the teacher.
std::unique_ptr<ServerQuadrivo> avvia_servizio(const ConfigurazioneServer& config,
                                               const QHostAddress& indirizzo, quint16 porta,
                                               QString& avviso, QString& errore);
