// The window's side of the two network exchanges: what it shows and asks while the questionnaire
// comes and after, and the results message it hands to the delivery.

#include "window/quizz.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "link/consegna.h"
#include "link/esiti_locali.h"
#include "link/scaricamento.h"
#include "scramble/cripto.h"
#include "window/risposte.h"

#include <QDir>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>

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
    return "127.0.0.1";
}

const Testo testo_errore_invio =
    "Attenzione, Errore Spedizione Esiti al Server ... NON CHIUDERE IL PROGRAMMA !!!";

// Said after a failed delivery, so that the student knows the result is not lost.
const QString testo_esito_conservato = QStringLiteral(
    "Il risultato non è andato perso: è conservato su questo computer nel file\r\n%1\r\n"
    "Avvisa l'insegnante, che lo consegnerà al server.\r\n"
    "Finché il programma resta aperto, riprova da solo a consegnarlo.");
const QString testo_esito_non_conservato =
    QStringLiteral("Non è stato possibile conservare il risultato su questo computer: chiama "
                   "l'insegnante prima di chiudere il programma.");

} // namespace

void quizz::leggi_server()
{
    server_ = leggi_indirizzo(testo_di(TxtNomeserver));
    if (server_.cambiato) imposta_testo(TxtNomeserver, server_.host);
}

std::optional<quint16> quizz::porta() const
{
    if (!server_.porta_valida) return std::nullopt;
    return quint16(server_.porta);
}

void quizz::Cmdsock_Click()
{
    leggi_server();
    Cmdsock->setEnabled(false);
    TxtNomealunno->setEnabled(false);
    TxtNomeserver->setEnabled(false);
    ip_locale_ = indirizzo_locale();
    imposta_testo(LBLip, "Ip=" + ip_locale_);
    azzera_scelte(prova_);

    QFont carattere = Cmdsock->font();
    carattere.setBold(true);
    Cmdsock->setFont(carattere);
    imposta_testo(Cmdsock, "Attendere 7 secondi...");
    // The download reports back by signals once its receive window is over.
    Winprova2->avvia(da_cp1252(testo_di(TxtNomeserver)), porta());
}

void quizz::fine_finestra()
{
    if (terminato_) return;
    imposta_testo(Cmdsock, "Buon test!");
    Txtnumquiz->show();
    imposta_tempo(3600);
    mostra_tempo();
}

void quizz::questionario_arrivato()
{
    prova_.testata = Winprova2->testata();
    servizi_.dialoghi.messaggio(titolo_, "TEST ricevuto dal server correttamente...");
    if (terminato_) return;
    const Testo partenza = togli_blank_finali(prova_.testata.pwd_partenza.get());
    Testo digitata;
    do {
        // Typed passwords are not echoed on the screen.
        digitata = servizi_.dialoghi.chiedi(titolo_, "Digita la PASSWORD per iniziare TEST...",
                                            Dialoghi::Stile::Segreto);
        if (terminato_) return;
    } while (digitata != partenza);

    qint32 cursore = Winprova2->cursore();
    const LetturaQuiz letti = carica_quiz(prova_, Winprova2->dati(), cursore);
    if (letti.tempo_marcato) imposta_tempo(prova_.durata);
    if (letti.prima_domanda) Lbl_tempo->setVisible(true);
    if (letti.letto) {
        imposta_testo(Txttesto, letti.righe_mostrate);
        imposta_testo(Txtrisposta, {});
    }
    mischiatutto(prova_, servizi_.casuale, testo_di(TxtNomealunno), prova_.numero_quiz);
    inizia_diario();
    avvia_domande();
}

void quizz::scaricamento_fallito()
{
    if (terminato_) return;
    servizi_.dialoghi.messaggio(titolo_, "Errore Socket - Server " + testo_di(TxtNomeserver) +
                                             " non trovato, programma interrotto!!!");
    termina();
}

void quizz::Cmdinvio_Click()
{
    // From here on the student may enlarge the window to read the review; it stays a tool window.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Cmdinvio->setEnabled(false);
    // The result is kept on this machine before it leaves, and dropped once the server has it.
    Testo cifrato =
        messaggio_esiti(prova_, testo_di(TxtNomealunno), ip_locale_, testo_di(txtPunteggio));
    cripto_testo(cifrato, impostazioni_.chiave_iniziale_testo);
    QString errore;
    const QString salvato = salva_esito_locale(cartella_esiti_locali, servizi_.orologio.adesso(),
                                               testo_di(TxtNomealunno), cifrato, errore);
    winProva->invia(da_cp1252(testo_di(TxtNomeserver)), porta(), cifrato, salvato);
    // The upload goes on behind the dialogs that follow; its events open their own dialog on top.
    pulisci_media();
    if (terminato_) return;
    visualizza_errtot();
}

void quizz::esiti_ricevuti()
{
    // The result is stored on the server: nothing is left to resume.
    chiudi_diario();
    if (terminato_) return;
    cambia_stato(StatoProva::Consegnato);
    const Testo ricevuto = "IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...";
    if (winProva->tentativi() > 1) {
        // A try in the background: the student may be in the review, so no dialog.
        std::fprintf(stderr, "quadrivo: risultato consegnato al server al tentativo %d\n",
                     winProva->tentativi());
        imposta_testo(Txttesto, ricevuto);
        return;
    }
    servizi_.dialoghi.messaggio(titolo_, ricevuto);
}

void quizz::esiti_non_consegnati()
{
    if (terminato_) return;
    cambia_stato(StatoProva::ConsegnaFallita);
    imposta_testo(Txttesto, testo_errore_invio);
    servizi_.dialoghi.messaggio(titolo_, testo_errore_invio);
    if (terminato_) return;
    if (!winProva->copia().isEmpty()) {
        const QString dove =
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(winProva->copia()));
        servizi_.dialoghi.messaggio(titolo_, a_cp1252(testo_esito_conservato.arg(dove)));
    } else {
        servizi_.dialoghi.messaggio(titolo_, a_cp1252(testo_esito_non_conservato));
    }
}
