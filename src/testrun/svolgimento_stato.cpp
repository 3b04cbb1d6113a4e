// The status sent to the server while the test runs: where the student is, the time left, and
// how often and how long the window was left. It is never shown to the student and nothing
// waits for it.

#include "testrun/svolgimento.h"

#include "core/cp1252.h"
#include "link/stato.h"

#include <QGuiApplication>

#include <cstdio>
#include <QTimer>

namespace {

// How often a status goes while nothing changes.
constexpr int intervallo_stato_ms = 5000;

} // namespace

void Svolgimento::collega_stato()
{
    invio_stato_ = new InvioStato(impostazioni_.chiave_iniziale_testo, this);
    battito_stato_ = new QTimer(this);
    battito_stato_->setObjectName(QStringLiteral("Tm_stato"));
    battito_stato_->setInterval(intervallo_stato_ms);
    connect(battito_stato_, &QTimer::timeout, this, &Svolgimento::manda_stato);
    connect(invio_stato_, &InvioStato::fine_ordinata, this, &Svolgimento::fine_ordinata);
    connect(invio_stato_, &InvioStato::tempo_concesso, this, &Svolgimento::tempo_concesso);
    // The application as a whole: a dialog of this program taking the activation from the
    // window is no departure, another program's window is.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) { attivazione_cambiata(s == Qt::ApplicationActive); });
}

void Svolgimento::cambia_stato(StatoProva stato)
{
    if (!stato_attivo_) {
        stato_attivo_ = true;
        battito_stato_->start();
    }
    // A departure still under way when the test ends is counted up to that moment.
    if (stato_prova_ == StatoProva::InCorso && stato != StatoProva::InCorso && uscito_da_ms_) {
        attivazione_cambiata(true);
    }
    stato_prova_ = stato;
    manda_stato();
}

void Svolgimento::attivazione_cambiata(bool attiva)
{
    const qint64 ora = servizi_.orologio.monotono_ms();
    if (!attiva) {
        if (stato_attivo_ && stato_prova_ == StatoProva::InCorso && !uscito_da_ms_)
            uscito_da_ms_ = ora;
        return;
    }
    if (!uscito_da_ms_) return;
    ++uscite_;
    fuori_ms_ += ora - *uscito_da_ms_;
    uscito_da_ms_.reset();
    manda_stato();
}

void Svolgimento::manda_stato()
{
    if (!stato_attivo_ || fase_ == Fase::Terminata) return;
    MessaggioStato s;
    s.nome = schermo_.nome_alunno();
    s.ip = ip_locale_;
    s.stato = stato_prova_;
    s.ripreso = ripresa_;
    s.domande = prova_.numero_quiz;
    s.confermate = prova_.esatte + prova_.nerrati;
    // The question on screen is the one before `corrente` until every one was answered.
    if (stato_prova_ == StatoProva::InCorso)
        s.domanda = qBound(0, int(prova_.corrente) - 1, int(prova_.numero_quiz));
    const qint64 massimo = 99999;
    s.secondi_rimasti = cronometro_.inizio().isValid()
                            ? int(qBound<qint64>(0, cronometro_.secondi_rimanenti(), massimo))
                            : -1;
    s.uscite = uscite_;
    qint64 fuori = fuori_ms_;
    // Away right now: this departure counts already.
    if (uscito_da_ms_) {
        ++s.uscite;
        fuori += servizi_.orologio.monotono_ms() - *uscito_da_ms_;
    }
    s.secondi_fuori = int(qMin<qint64>(fuori / 1000, massimo));
    s.copia_non_salvata = copia_non_salvata_;
    s.diario_non_scritto = diario_non_scritto_;
    s.ricominciata = prova_ricominciata_;
    s.extra_s = extra_applicato_s();
    // Said once the questions are over, so that a status of a running test stays what servers
    // before it read; a resumed test lost what was confirmed before the interruption.
    if (stato_prova_ != StatoProva::InCorso && !ripresa_) s.dopo_tempo = dopo_tempo_;
    if (!server_.porta_valida) leggi_server();
    // The orders' key comes with the questionnaire, which every status follows.
    if (!chiave_ordini_impostata_) {
        chiave_ordini_impostata_ = true;
        invio_stato_->imposta_chiave_ordini(chiave_ordini(prova_.testata.pwd_consegna.get()));
    }
    invio_stato_->invia(da_cp1252(server_.host), porta(), s);
}

int Svolgimento::extra_applicato_s() const
{
    // The limit is the questionnaire's until time is added; the journal keeps the grown limit,
    // so what was added is known again after a resume.
    // Before the questionnaire is read there is no limit of its own to add to.
    if (prova_.durata <= 0) return 0;
    return qMax(0, int(cronometro_.limite_s()) - int(prova_.durata));
}

void Svolgimento::tempo_concesso(int extra_s)
{
    if (fase_ == Fase::Terminata || stato_prova_ != StatoProva::InCorso || fine_ricevuta_) return;
    // The order carries the total: repeated, it adds nothing more.
    const int da_aggiungere = extra_s - extra_applicato_s();
    if (da_aggiungere <= 0 || prova_.durata <= 0) return;
    cronometro_.estendi(da_aggiungere);
    std::fprintf(stderr, "quadrivo: tempo aggiunto dall'insegnante: %d secondi\n", da_aggiungere);
    mostra_tempo();
    scrivi_diario();
    manda_stato();
}

void Svolgimento::fine_ordinata()
{
    if (fase_ == Fase::Terminata || stato_prova_ != StatoProva::InCorso) return;
    fine_ricevuta_ = true;
    // Exactly what the limit does when it passes: the clock says no time is left, the panel
    // follows at its next tick, and the questions go on with option A only.
    cronometro_.scadi();
    mostra_tempo();
}
