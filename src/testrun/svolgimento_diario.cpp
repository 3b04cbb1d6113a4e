// The journal of the running test, and resuming a test that a crash, a power cut or a killed
// client interrupted. The journal needs no server: the questionnaire travels in it.

#include "testrun/svolgimento.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "link/diario_file.h"
#include "link/scaricamento.h"
#include "scramble/cripto.h"
#include "testrun/testi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

QString nome_mostrato(const QString& percorso)
{
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(percorso));
}

} // namespace

void Svolgimento::apri_diario(const QString& percorso)
{
    percorso_diario_ = percorso;
    // A start that finds no journal reads nothing.
    if (percorso.isEmpty() || !QFileInfo::exists(percorso)) return;
    QString errore;
    const std::optional<Testo> byte = leggi_file_diario(percorso, errore);
    const std::optional<Ripresa> ripresa = byte ? leggi_diario(*byte, impostazioni_) : std::nullopt;
    if (!ripresa) {
        // Never resumed, never deleted, and never in the way of a new test: the file is kept
        // beside it for the teacher and the page is told (see the guide).
        prova_ricominciata_ = true;
        const QString messo = metti_da_parte_diario(percorso, servizi_.orologio.adesso());
        if (messo.isEmpty()) {
            // Left where it is; the new test keeps no journal rather than overwrite it.
            percorso_diario_.clear();
            diario_non_scritto_ = true;
            std::fprintf(stderr, "quadrivo: impossibile mettere da parte %s\n",
                         qPrintable(percorso));
            avvisa(riempi(testi::diario_non_recuperabile_non_spostato,
                          {a_cp1252(nome_mostrato(percorso))}));
            return;
        }
        avvisa(riempi(testi::diario_non_recuperabile,
                      {a_cp1252(nome_mostrato(percorso)), a_cp1252(nome_mostrato(messo))}));
        return;
    }
    passa_a(Fase::Ripresa, [&] { offri_ripresa(*ripresa, percorso); });
}

void Svolgimento::offri_ripresa(const Ripresa& ripresa, const QString& nome_file)
{
    Prova raggiunta = ripresa.prova;
    raggiunta.corrente = qMin(raggiunta.corrente, qMax<qint16>(raggiunta.numero_quiz, 1));
    const Testo prompt =
        riempi(testi::offri_ripresa, {ripresa.diario.nome, numero_domanda(raggiunta)});
    const Testo correzione = togli_blank_finali(ripresa.prova.testata.pwd_correzione.get());
    while (const auto digitata = chiedi(prompt, Dialoghi::Stile::Segreto)) {
        if (*digitata == correzione) {
            passa_a(Fase::Domande, [&] { riprendi(ripresa); });
            return;
        }
        if (*digitata == testi::prefisso_scarta.testo() + correzione) {
            const QString messo = metti_da_parte_diario(nome_file, servizi_.orologio.adesso());
            if (messo.isEmpty()) {
                avvisa(riempi(testi::diario_non_scartato, {a_cp1252(nome_mostrato(nome_file))}));
                termina();
                return;
            }
            if (avvisa(riempi(testi::diario_scartato, {a_cp1252(nome_mostrato(messo))})))
                passa_a(Fase::Inizio);
            return;
        }
        // Escape (or nothing typed): the program ends and the journal stays for the next start.
        if (digitata->isEmpty()) {
            termina();
            return;
        }
    }
}

void Svolgimento::riprendi(const Ripresa& ripresa)
{
    prova_ = ripresa.prova;
    diario_ = ripresa.diario;
    ripresa_ = true;

    // The window as it stood once the questionnaire had come, without a download.
    server_ = IndirizzoServer{diario_.host, qMax(0, diario_.porta), diario_.porta >= 0, false};
    ip_locale_ = diario_.ip;
    schermo_.prova_ripresa(diario_.nome, diario_.host, ip_locale_);

    // The clock goes on from the time used before; the time the program was not running does
    // not count.
    cronometro_.riprendi(diario_.limite_s, diario_.usati_ms);
    mostra_tempo();
    diario_attivo_ = true;
    battito_diario_->start();
    if (!scrivi_diario() && !avvisa_diario_non_scritto()) return;
    avvia_domande();
}

bool Svolgimento::inizia_diario()
{
    if (percorso_diario_.isEmpty()) return true;
    diario_ = Diario{};
    // Kept as it came: scrambled, so that the passwords are not in the file in clear.
    diario_.questionario = scaricamento_->dati();
    cripto_testo(diario_.questionario, impostazioni_.chiave_iniziale_testo);
    diario_.nome = schermo_.nome_alunno();
    diario_.ip = ip_locale_;
    diario_.host = schermo_.nome_server();
    diario_.porta = porta() ? qint32(*porta()) : -1;
    for (int k = 1; k <= qBound(0, int(prova_.numero_quiz), capacita_quiz); ++k)
        diario_.estratti.append(prova_.estratti(k));
    diario_attivo_ = true;
    battito_diario_->start();
    return scrivi_diario() || avvisa_diario_non_scritto();
}

bool Svolgimento::avvisa_diario_non_scritto()
{
    return avvisa(riempi(testi::diario_non_scritto, {a_cp1252(nome_mostrato(percorso_diario_))}));
}

void Svolgimento::annota_risposta(int scelta)
{
    if (!diario_attivo_) return;
    diario_.scelte.append(qint8(scelta));
    scrivi_diario();
}

bool Svolgimento::scrivi_diario()
{
    if (!diario_attivo_) return true;
    diario_.limite_s = cronometro_.limite_s();
    diario_.usati_ms = cronometro_.usati_ms();
    QString errore;
    const bool scritto =
        scrivi_file_diario(percorso_diario_, componi_diario(diario_, impostazioni_), errore);
    if (!scritto)
        std::fprintf(stderr, "quadrivo: impossibile scrivere %s: %s\n",
                     qPrintable(percorso_diario_), qPrintable(errore));
    // The status follows at once when this changes what it says.
    if (diario_non_scritto_ != !scritto) {
        diario_non_scritto_ = !scritto;
        manda_stato();
    }
    return scritto;
}

void Svolgimento::chiudi_diario()
{
    if (!diario_attivo_) return;
    diario_attivo_ = false;
    diario_non_scritto_ = false;
    battito_diario_->stop();
    QFile::remove(percorso_diario_);
}
