/*
 * Moves a test from phase to phase: a click, a signal from the download or the delivery, or a
 * dialog's answer enters a step, which hands its successor to passa_a. That call runs the
 * successor at once, so steps nest, and code after it sees whatever phase they reached. Events
 * keep arriving while a dialog is open and may change fase_; avvisa and chiedi report this and the
 * waiting step gives up. prova_ is filled from the download or from a resumed journal, then feeds
 * the questions, the correction, the delivery and the review.
 */
#include "testrun/svolgimento.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "link/consegna.h"
#include "link/esiti_locali.h"
#include "link/scaricamento.h"
#include "scramble/cripto.h"
#include "testrun/testi.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

#include <cstdio>

namespace {

// The address the machine is known by on the network: the first IPv4 address of an interface
// that is up and is not the loopback. It is known before any connection stands, and it is what
// the teacher sees next to the student's name.
Testo indirizzo_locale()
{
    const QList<QHostAddress> indirizzi = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : indirizzi) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString().toLatin1();
    }
    // With no IPv4 address beyond the loopback, ip_locale_ still gets a usable text for the
    // screen, the journal and the result message.
    return "127.0.0.1";
}

} // namespace

Svolgimento::Svolgimento(Servizi servizi, const Impostazioni& impostazioni, SchermoProva& schermo,
                         QObject* parent)
    : QObject(parent), servizi_(servizi), impostazioni_(impostazioni), schermo_(schermo),
      cronometro_(servizi.orologio)
{
    setObjectName(QStringLiteral("svolgimento"));
    battito_ = new QTimer(this);
    battito_->setObjectName(QStringLiteral("Tm_tempo"));
    battito_->setInterval(1000);
    battito_diario_ = new QTimer(this);
    battito_diario_->setObjectName(QStringLiteral("Tm_diario"));
    // Often enough that a crash costs the student only seconds of the time used.
    battito_diario_->setInterval(5000);
    scaricamento_ = new Scaricamento(servizi_.orologio, impostazioni_, this);
    consegna_ = new Consegna(impostazioni_.chiave_iniziale_testo, this);

    connect(battito_, &QTimer::timeout, this, [this] {
        mostra_tempo();
        emit secondo();
    });
    connect(battito_diario_, &QTimer::timeout, this, &Svolgimento::scrivi_diario);
    // The panel ticks from here on, in all phases; battito_diario_ stays idle until inizia_diario
    // or riprendi starts it.
    battito_->start();

    connect(scaricamento_, &Scaricamento::pezzo, this,
            [this](qint64 byte) { schermo_.pezzo_arrivato(byte); });
    connect(scaricamento_, &Scaricamento::finestra_chiusa, this, &Svolgimento::fine_finestra);
    connect(scaricamento_, &Scaricamento::arrivato, this, &Svolgimento::questionario_arrivato);
    connect(scaricamento_, &Scaricamento::rifiutato, this, &Svolgimento::termina);
    connect(scaricamento_, &Scaricamento::impostazioni_diverse, this, [this] {
        avvisa(testi::impostazioni_diverse);
        termina();
    });
    connect(scaricamento_, &Scaricamento::fallito, this, &Svolgimento::scaricamento_fallito);
    connect(consegna_, &Consegna::ricevuto, this, &Svolgimento::esiti_ricevuti);
    connect(consegna_, &Consegna::fallito, this, &Svolgimento::esiti_non_consegnati);
    collega_stato();

    const QDateTime ora = servizi_.orologio.adesso();
    // The cast keeps the low 32 bits, which change fastest. This is the generator that
    // apri_questionario passes to mischiatutto, so it has to be seeded before a questionnaire is
    // opened.
    servizi_.casuale.semina(quint32(ora.toMSecsSinceEpoch() ^ servizi_.orologio.monotono_ms()));
    titolo_ = testi::titolo_dialoghi;
}

// The timers are children of this object, so QObject deletes them.
Svolgimento::~Svolgimento() = default;

// ---- Phases and dialogs ----

void Svolgimento::passa_a(Fase fase, const std::function<void()>& primo_passo)
{
    // Terminata is final: a step still unwinding after termina can neither leave it nor start the
    // next step.
    if (fase_ == Fase::Terminata) return;
    // Set before the first step runs, because the dialogs of that step compare against the phase
    // they find when they open.
    fase_ = fase;
    if (primo_passo) primo_passo();
}

bool Svolgimento::avvisa(const Testo& testo, Dialoghi::Stile stile)
{
    const Fase fase = fase_;
    servizi_.dialoghi.messaggio(titolo_, testo, stile);
    return fase_ == fase;
}

std::optional<Testo> Svolgimento::chiedi(const Testo& prompt, Dialoghi::Stile stile)
{
    const Fase fase = fase_;
    Testo digitata = servizi_.dialoghi.chiedi(titolo_, prompt, stile);
    // Empty text is still an answer, distinct from nullopt: the password loops ask again when an
    // answer does not match and give up only on nullopt.
    if (fase_ != fase) return std::nullopt;
    return digitata;
}

void Svolgimento::termina()
{
    if (fase_ == Fase::Terminata) return;
    // Set before the shutdown calls, so that a signal raised while they run finds the test ended,
    // and a second termina returns at once.
    fase_ = Fase::Terminata;
    scaricamento_->interrompi();
    consegna_->svuota(3000);
    servizi_.terminazione.termina();
}

// ---- Download ----

void Svolgimento::leggi_server()
{
    server_ = leggi_indirizzo(schermo_.nome_server());
    if (server_.cambiato) schermo_.mostra_server(server_.host);
}

std::optional<quint16> Svolgimento::porta() const
{
    // The cast below is reached only for a port that was read as valid. inizia_diario stores the
    // missing case as -1.
    if (!server_.porta_valida) return std::nullopt;
    return quint16(server_.porta);
}

void Svolgimento::scarica()
{
    if (fase_ != Fase::Inizio) return;
    passa_a(Fase::Scaricamento, [this] {
        // Goes first because it may rewrite the server box without the port, and avvia is given
        // the content of that box.
        leggi_server();
        ip_locale_ = indirizzo_locale();
        schermo_.scaricamento_avviato(ip_locale_);
        azzera_scelte(prova_);
        // The download reports back by signals once its receive window is over.
        scaricamento_->avvia(da_cp1252(schermo_.nome_server()), porta());
    });
}

void Svolgimento::fine_finestra()
{
    if (fase_ != Fase::Scaricamento) return;
    schermo_.prova_avviata();
    // A provisional hour, counted from the end of the receive window. apri_questionario replaces
    // it with prova_.durata only when the questionnaire marks a time; otherwise these 3600 seconds
    // stay the limit.
    imposta_tempo(3600);
    mostra_tempo();
}

void Svolgimento::questionario_arrivato()
{
    // The start password is in the header, so only that is taken now; the questions are loaded
    // once the password has matched.
    prova_.testata = scaricamento_->testata();
    if (!avvisa(testi::test_ricevuto)) return;
    passa_a(Fase::Password, [this] { chiedi_password_partenza(); });
}

void Svolgimento::chiedi_password_partenza()
{
    // Only the stored password goes through togli_blank_finali; the typed text is compared exactly
    // as entered.
    const Testo partenza = togli_blank_finali(prova_.testata.pwd_partenza.get());
    // Typed passwords are not echoed on the screen.
    while (const auto digitata = chiedi(testi::password_partenza, Dialoghi::Stile::Segreto)) {
        if (*digitata == partenza) {
            passa_a(Fase::Domande, [this] { apri_questionario(); });
            return;
        }
    }
}

void Svolgimento::apri_questionario()
{
    qint32 cursore = scaricamento_->cursore();
    const LetturaQuiz letti = carica_quiz(prova_, scaricamento_->dati(), cursore);
    if (letti.tempo_marcato) imposta_tempo(prova_.durata);
    if (letti.prima_domanda) schermo_.mostra_pannello_tempo();
    if (letti.letto) schermo_.mostra_testi(letti.righe_mostrate, {});
    // The draw must come before inizia_diario, which copies the drawn questions from prova_ into
    // the journal.
    mischiatutto(prova_, servizi_.casuale, schermo_.nome_alunno(), prova_.numero_quiz);
    // A failed journal write alone does not stop the test: this returns only when the phase
    // changed during the warning.
    if (!inizia_diario()) return;
    avvia_domande();
}

void Svolgimento::scaricamento_fallito()
{
    if (fase_ != Fase::Scaricamento) return;
    // The result can be ignored, since termina does nothing if the program ended while this was
    // open.
    avvisa(riempi(testi::server_non_trovato, {schermo_.nome_server()}));
    termina();
}

// ---- Questions ----

void Svolgimento::inizia_prova(const Prova& prova)
{
    // This path starts no journal: the questions begin directly from the given test.
    prova_ = prova;
    passa_a(Fase::Domande, [this] { avvia_domande(); });
}

void Svolgimento::avvia_domande()
{
    schermo_.domande_avviate();
    prossima_domanda();
}

void Svolgimento::prossima_domanda()
{
    const std::optional<VistaDomanda> vista = domanda_da_mostrare(prova_);
    if (!vista) {
        schermo_.domande_finite();
        // Sent before the correction starts, because passa_a returns only after the password
        // dialogs, too late for the status.
        cambia_stato(StatoProva::Finito);
        passa_a(Fase::Correzione, [this] { Correzione_risposta(); });
        return;
    }
    schermo_.mostra_domanda(vista->righe, vista->risposte);
    if (!vista->media.isEmpty()) apri_media(vista->tipo_media, vista->media);
    // Once the time is up only option A is offered, whatever the question has.
    schermo_.mostra_opzioni(tempo_disponibile() ? vista->opzioni : 1, numero_domanda(prova_));
    // From here corrente is one past the question on screen: entering with 1 shows question 1 and
    // leaves 2, and conferma gets back 2 - 1 = 1. numero_domanda above needs the value before this
    // step.
    ++prova_.corrente;
    cambia_stato(StatoProva::InCorso);
}

void Svolgimento::conferma()
{
    if (fase_ != Fase::Domande) return;
    // Stands as the answer when the time is up, so the remaining questions pass without a dialog.
    Testo risposta = "s";
    if (tempo_disponibile()) {
        const auto digitata = chiedi(testi::conferma_scelta);
        if (!digitata) return;
        risposta = *digitata;
    }
    // Other text records nothing and leaves the same question on screen.
    if (risposta == "S" || risposta == "s") {
        const int p = prova_.corrente - 1;
        if (!tempo_disponibile() && p >= 1 && p <= capacita_quiz)
            dopo_tempo_.append(prova_.estratti(p).numero);
        // Read once, so that prova_ and the journal hold the same choice, both before the next
        // question replaces it on screen.
        const int scelta = schermo_.scelta();
        registra_risposta(prova_, scelta);
        annota_risposta(scelta);
        prossima_domanda();
    }
}

void Svolgimento::imposta_tempo(qint16 secondi)
{
    cronometro_.imposta(secondi);
}

bool Svolgimento::tempo_disponibile()
{
    return cronometro_.disponibile();
}

void Svolgimento::mostra_tempo()
{
    // Time the teacher added shows in the total as well as in the forced end.
    schermo_.aggiorna_tempo(cronometro_.pannello(qint16(prova_.durata + extra_applicato_s())));
}

// ---- Correction, delivery and review ----

void Svolgimento::Correzione_risposta()
{
    // Must be written before the delivery: invia_esiti reads the score back from the screen.
    schermo_.mostra_punteggio(testo_punteggio(prova_));
    if (!Password_correzione()) return;
    passa_a(Fase::Consegna, [this] {
        if (avvisa(testi::clicca_invio)) schermo_.invio_possibile();
    });
}

bool Svolgimento::Password_correzione()
{
    schermo_.mostra_testi(testi::test_terminato_domanda, testi::test_terminato_risposte);
    const Testo attesa = togli_blank_finali(prova_.testata.pwd_correzione.get());
    // Asked until it matches. The teacher types it on the student's screen, so it is not echoed.
    while (const auto digitata = chiedi(testi::password_correzione, Dialoghi::Stile::Segreto)) {
        if (*digitata == attesa) return true;
    }
    // Reached only when the phase changed under the dialog; a wrong password just asks again.
    return false;
}

void Svolgimento::invia_esiti()
{
    if (fase_ != Fase::Consegna) return;
    // The result is kept on this machine before it leaves, and dropped once the server has it.
    const Testo nome = schermo_.nome_alunno();
    Testo cifrato = messaggio_esiti(prova_, nome, ip_locale_, schermo_.punteggio());
    // Scrambled in place before the save, so the local copy and the message sent are the same
    // bytes.
    cripto_testo(cifrato, impostazioni_.chiave_iniziale_testo);
    QString errore;
    const QString salvato = salva_esito_locale(cartella_esiti_locali, servizi_.orologio.adesso(),
                                               nome, cifrato, errore);
    // The path of the local copy goes along with the message; it is empty when the save failed.
    consegna_->invia(da_cp1252(schermo_.nome_server()), porta(), cifrato, salvato);
    if (salvato.isEmpty()) {
        // Only the delivery holds the result now: the teacher must know before the PC is closed.
        std::fprintf(stderr, "quadrivo: impossibile conservare il risultato in %s: %s\n",
                     qPrintable(cartella_esiti_locali), qPrintable(errore));
        // Set before manda_stato, so the status reports it without waiting for the dialog below to
        // be closed. esiti_ricevuti clears it.
        copia_non_salvata_ = true;
        manda_stato();
        const QString cartella =
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(cartella_esiti_locali));
        if (!avvisa(riempi(testi::copia_non_salvata, {a_cp1252(cartella)}))) return;
    }
    // The upload goes on behind the dialogs that follow; its events open their own dialog on top.
    pulisci_media();
    visualizza_errtot();
}

void Svolgimento::esiti_ricevuti()
{
    // The result is stored on the server: nothing is left to resume, no copy is needed.
    chiudi_diario();
    copia_non_salvata_ = false;
    // The cleanup above comes before this check, so a receipt that arrives while termina flushes
    // still removes the journal. Both phases count because the review opens without waiting for
    // the upload.
    if (fase_ != Fase::Consegna && fase_ != Fase::Revisione) return;
    cambia_stato(StatoProva::Consegnato);
    const Testo ricevuto = testi::server_ha_ricevuto;
    if (consegna_->tentativi() > 1) {
        // A try in the background: the student may be in the review, so no dialog.
        std::fprintf(stderr, "quadrivo: risultato consegnato al server al tentativo %d\n",
                     consegna_->tentativi());
        schermo_.mostra_testo_domanda(ricevuto);
        return;
    }
    avvisa(ricevuto);
}

void Svolgimento::esiti_non_consegnati()
{
    if (fase_ != Fase::Consegna && fase_ != Fase::Revisione) return;
    cambia_stato(StatoProva::ConsegnaFallita);
    // This text is on screen behind the dialog and does not depend on its being answered.
    schermo_.mostra_testo_domanda(testi::errore_invio);
    if (!avvisa(testi::errore_invio)) return;
    if (!consegna_->copia().isEmpty()) {
        const QString dove =
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(consegna_->copia()));
        avvisa(riempi(testi::esito_conservato, {a_cp1252(dove)}));
    } else {
        avvisa(testi::esito_non_conservato);
    }
}

void Svolgimento::visualizza_errtot()
{
    passa_a(Fase::Revisione, [this] { rivedi(); });
}

void Svolgimento::rivedi()
{
    const Testo attesa = togli_blank_finali(prova_.testata.pwd_correzione.get());
    // The whole round of score, wrong answers and closing text repeats until the password matches;
    // termina then changes the phase, which ends the loop.
    while (fase_ == Fase::Revisione) {
        if (!avvisa(testo_punteggio_conseguito(prova_))) return;
        for (const Testo& revisione : revisioni(prova_)) {
            if (!avvisa(revisione, Dialoghi::Stile::Monospazio)) return;
        }
        if (!avvisa(testo_programma_terminato(prova_))) return;
        const auto digitata = chiedi(testi::rivedi_o_stop, Dialoghi::Stile::Segreto);
        // An empty optional never equals a text, so a dialog cut short by a phase change does not
        // count as the password.
        if (digitata == attesa) termina();
    }
}
