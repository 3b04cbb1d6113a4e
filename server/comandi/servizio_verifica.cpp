/*
 * Prepares and starts the server of one test. configurazione_servizio gathers the choices into one
 * configuration, and avvia_servizio takes that, records the test's identity beside the results,
 * then creates the server and makes it listen. Failing to record only produces a warning; failing
 * to listen means no server.
 */
#include "server/comandi/servizio_verifica.h"

#include "server/comandi/opzioni.h"
#include "server/esiti/identita_verifica.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A class connects at once: allow as many open files as the system lets this process have.
void alza_limite_file()
{
    rlimit r{};
    // An ordinary process may raise its soft limit up to the hard one: with 1024 and 4096 it gets
    // 4096. If the call fails the old limit simply stays.
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}
#endif

} // namespace

ConfigurazioneServer configurazione_servizio(const Impostazioni& imp, const FileQuestionario& f,
                                             const QString& percorso_esiti, bool kill,
                                             Sincronia sincronia, int per_indirizzo)
{
    ConfigurazioneServer config;
    config.impostazioni = imp;
    config.questionario = f.questionario;
    // The folder is dropped: "prove/storia.txt" is known as "storia.txt".
    config.nome_questionario = QFileInfo(f.percorso).fileName();
    config.percorso_esiti = percorso_esiti;
    config.regole.kill_a_tutti = kill;
    config.sincronia = sincronia;
    config.massimo_per_indirizzo = per_indirizzo;
    return config;
}

std::unique_ptr<ServerQuadrivo> avvia_servizio(const ConfigurazioneServer& config,
                                               const QHostAddress& indirizzo, quint16 porta,
                                               QString& avviso, QString& errore)
{
    // So that `import` can take the rescue files of this test without its bank and passwords.
    if (QString e; !ricorda_verifica(config.percorso_esiti,
                                     identita_di(config.questionario, config.nome_questionario), e))
        avviso = QStringLiteral("avviso: %1 (import vorrà il questionario)")
                     .arg(comando::in_italiano(e));
#ifdef Q_OS_UNIX
    // Before listening, so that the first connections already find the higher limit.
    alza_limite_file();
#endif
    auto server = std::make_unique<ServerQuadrivo>(config);
    // Zero means that it is not listening; `errore` was handed to ascolta for the reason, and the
    // server object is destroyed on return.
    if (server->ascolta(indirizzo, porta, &errore) == 0) return nullptr;
    return server;
}
