#include "window/quizz.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "link/esiti_locali.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>

#include <algorithm>

namespace {

const Testo testo_errore_invio =
    "Attenzione, Errore Spedizione Esiti al Server ... NON CHIUDERE IL PROGRAMMA !!!";

// Said after a failed delivery, so that the student knows the result is not lost.
const QString testo_esito_conservato = QStringLiteral(
    "Il risultato non è andato perso: è conservato su questo computer nel file\r\n%1\r\n"
    "Avvisa l'insegnante, che lo consegnerà al server.");
const QString testo_esito_non_conservato =
    QStringLiteral("Non è stato possibile conservare il risultato su questo computer: chiama "
                   "l'insegnante prima di chiudere il programma.");

} // namespace

void quizz::Cmdinvio_Click()
{
    // From here on the student may enlarge the window to read the review; it stays a tool window.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Cmdinvio->setEnabled(false);
    // The result is kept on this machine before it leaves, and dropped once the server has it.
    esito_cifrato = messaggio_esiti();
    cripto(esito_cifrato);
    QString errore;
    esito_salvato = salva_esito_locale(cartella_esiti_locali, servizi().orologio.adesso(),
                                       testo_di(TxtNomealunno), esito_cifrato, errore);
    if (porta_valida) {
        winProva->connectToHost(da_cp1252(testo_di(TxtNomeserver)), quint16(porta_server));
    } else {
        QMetaObject::invokeMethod(this, &quizz::winProva_Error, Qt::QueuedConnection);
    }
    // The upload goes on behind the dialogs that follow; its events open their own dialog on top.
    pulisci_media();
    if (terminato) return;
    visualizza_errtot();
}

Testo quizz::messaggio_esiti() const
{
    Testo m = testata.pwd_consegna.get();
    m += CRLF;
    m += testo_di(TxtNomealunno);
    m += '.';
    m += ip_locale;
    m += CRLF;
    m += testo_di(txtPunteggio);
    m += CRLF;
    const int n = std::min<int>(nerrati, errati.capacita);
    for (int e = 1; e <= n; ++e) {
        m += CRLF;
        m += numero_in_testo(errati(e).numero);
        m += ' ';
        m += numero_in_testo(errati(e).risposta_data);
    }
    m += CRLF;
    return m;
}

void quizz::winProva_Connect()
{
    winProva->write(esito_cifrato);
}

void quizz::winProva_DataArrival()
{
    dati_ricevuti = winProva->readAll();
    // Closed before the dialog opens, so later pieces of the reply raise no second one.
    winProva->close();
    cripto(dati_ricevuti);
    if (!esito_salvato.isEmpty()) QFile::remove(esito_salvato);
    esito_salvato.clear();
    if (terminato) return;
    servizi().dialoghi.messaggio(titolo, "IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...");
}

void quizz::winProva_Error()
{
    if (terminato) return;
    imposta_testo(Txttesto, testo_errore_invio);
    servizi().dialoghi.messaggio(titolo, testo_errore_invio);
    if (terminato) return;
    if (!esito_salvato.isEmpty()) {
        const QString dove =
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(esito_salvato));
        servizi().dialoghi.messaggio(titolo, a_cp1252(testo_esito_conservato.arg(dove)));
    } else {
        servizi().dialoghi.messaggio(titolo, a_cp1252(testo_esito_non_conservato));
    }
}
