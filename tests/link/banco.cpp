/*
 * Builds questionnaires with predictable text, serves them over loopback sockets and drives the
 * client's window through a test from download to delivery. The pieces share one convention: the
 * wording and right answers that corpo writes are what the screen readers parse back, so a change
 * to one must be made in the other. A typical run has ServerProva listen, carica_da start the
 * download and wait for its outcome, rispondi_a_tutte answer from what is on screen, and
 * invia_e_rivedi send the results. Almost everything advances through signals and timers on a
 * single event loop, so helpers wait by running that loop, and answers to dialogs are queued
 * before the click that opens them.
 */
#include "banco.h"

#include "core/messaggio_stato.h"

#include "core/cp1252.h"
#include "core/impostazioni.h"
#include "link/scaricamento.h"
#include "scramble/cripto.h"
#include "support/finestra.h"
#include "window/quizz.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTest>
#include <QTestEventLoop>

#include <algorithm>
#include <numeric>

// The key byte counts down to 1 and then starts again: with chiave 3 the bytes are combined with
// 3, 2, 1, 3, 2 and so on. XOR undoes itself, so a second pass with the same key gives back the
// plain text.
Testo xor_a_scalare(Testo testo, int chiave)
{
    int k = chiave;
    for (char& c : testo) {
        c = char(quint8(c) ^ quint8(k));
        if (--k == 0) k = chiave;
    }
    return testo;
}

// Cycles through the three answers corpo writes: questions 1, 2, 3, 4 have right answers 1, 2, 3,
// 1. The questionnaire and rispondi_a_tutte both take it from here, so they cannot disagree.
int risposta_giusta(int domanda)
{
    return (domanda - 1) % 3 + 1;
}

namespace {

// Six header lines, then thirteen lines for each question, blank ones included. Fields are told
// apart by position alone, so leaving out an empty one would shift everything after it. The coda
// goes in as it is, with no newline added.
Testo corpo(const QuestionarioProva& q, const Testo& dimensione)
{
    Testo t;
    const auto campo = [&t](const Testo& v) { t += v + '\n'; };
    campo(q.partenza);
    campo(q.consegna);
    campo(q.correzione);
    campo("100");
    campo("-");
    campo(dimensione);
    for (int d = 1; d <= q.domande; ++d) {
        const Testo n = Testo::number(d);
        campo("Domanda numero " + n);
        campo("Testo della domanda " + n);
        campo("Seconda riga " + n);
        campo("");
        campo("");
        campo("");
        campo("-");
        for (int r = 1; r <= 3; ++r)
            campo("Risposta " + n + '.' + Testo::number(r));
        campo("");
        campo("");
        campo(Testo::number(risposta_giusta(d)));
    }
    return t + q.coda;
}

} // namespace

Testo testo_questionario(const QuestionarioProva& q)
{
    // The size field has a fixed width, so the text's length does not depend on its value.
    const qint64 lunghezza = corpo(q, Testo(7, ' ')).size();
    // A nonzero scarto makes the declared size differ from the real one while the text itself
    // keeps its length. Padding only widens: a number of more than seven digits would lengthen the
    // text and break the measurement above.
    return corpo(q, Testo::number(lunghezza + q.scarto).rightJustified(7, ' '));
}

namespace {

// The first line of a client's status, scrambled with whatever key: the key bytes that turn it
// into the plain line count down one by one.
bool e_uno_stato(const Testo& ricevuto)
{
    const Testo& h = intestazione_stato;
    if (ricevuto.size() < h.size()) return false;
    // XOR with the expected first character yields the key byte in use, whatever it is. If that is
    // 50, the next characters must give 49, 48 and so on; the cast on the right makes the
    // countdown wrap from 0 to 255.
    const quint8 primo = quint8(ricevuto[0]) ^ quint8(h[0]);
    for (qsizetype i = 1; i < h.size(); ++i)
        if (quint8(quint8(ricevuto[i]) ^ quint8(h[i])) != quint8(primo - i)) return false;
    return true;
}

} // namespace

ServerProva::ServerProva()
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            connessioni.push_back({s, {}, false, s});
            // Looked up by socket: a status taken out shifts the connections after it.
            const auto indice = [this, s] {
                for (size_t k = 0; k < connessioni.size(); ++k)
                    if (connessioni[k].chiave == s) return int(k);
                return -1;
            };
            connect(s, &QTcpSocket::readyRead, this, [this, s, indice] {
                const int k = indice();
                if (k < 0) return;
                Connessione& c = connessioni[size_t(k)];
                const bool prima = c.ricevuto.isEmpty();
                c.ricevuto += s->readAll();
                // A server that does not know statuses: the client's statuses are none of the
                // exchanges these tests look at.
                if (prima && e_uno_stato(c.ricevuto)) {
                    // The entry is erased before the abort, so indice finds nothing when the
                    // socket reports its disconnection. The reference c is no longer valid after
                    // the erase, hence the immediate return.
                    ++stati;
                    connessioni.erase(connessioni.begin() + k);
                    s->abort();
                    return;
                }
                // The handler gets everything received so far on this connection, not just the new
                // piece, and may run several times for one message. Handlers therefore compare the
                // total size to act once the message is complete.
                if (su_dati) su_dati(k, s, c.ricevuto);
            });
            connect(s, &QTcpSocket::disconnected, this, [this, indice] {
                const int k = indice();
                if (k >= 0) connessioni[size_t(k)].chiusa = true;
            });
            if (su_connessione) su_connessione(int(connessioni.size()) - 1, s);
        }
    });
}

bool ServerProva::ascolta(quint16 porta)
{
    return server_.listen(QHostAddress(QHostAddress::LocalHost), porta);
}

// Each datagram is a whole status, unscrambled from the same starting key. One that does not parse
// as complete gets neither a record nor a reply. The answer is a plain Ok unless the status
// carries a nonce and chiave_ordini is set; then it is composed with that key.
bool RicevitoreStati::ascolta(quint16 porta)
{
    connect(&socket_, &QUdpSocket::readyRead, this, [this] {
        const int chiave = Impostazioni{}.chiave_iniziale_testo;
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket_.receiveDatagram();
            Testo chiaro = d.data();
            cripto_testo(chiaro, chiave);
            const AnalisiStato a = analizza_stato(chiaro, true);
            if (a.esito != AnalisiStato::Esito::Completo) continue;
            stati.append(a.stato);
            Testo ok = a.stato.nonce.isEmpty() || chiave_ordini.isEmpty()
                           ? componi_risposta_stato(RispostaStato::Ok)
                           : componi_ordine({RispostaStato::Ok, 0}, a.stato, chiave_ordini);
            cripto_testo(ok, chiave);
            socket_.writeDatagram(d.makeReply(ok));
        }
    });
    return socket_.bind(QHostAddress(QHostAddress::LocalHost), porta);
}

QString ServerProva::indirizzo() const
{
    return QStringLiteral("127.0.0.1[%1]").arg(porta());
}

// The flush hands the bytes to the system at once instead of at the next turn of the event loop,
// so successive calls are not simply gathered in Qt's write buffer.
void invia_subito(QTcpSocket* socket, const Testo& dati)
{
    socket->write(dati);
    socket->flush();
}

// Lets the system pick a free port, then releases it: a connection there is refused as long as no
// other program takes the port in the meantime.
quint16 porta_chiusa()
{
    QTcpServer s;
    s.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

// Moves the hand-driven clock forward by durata_ms, once, as soon as pronto holds. After 20
// seconds of real time it does so anyway, so a condition that never comes true cannot hold the
// window open forever. The clock is kept by reference and must outlive this object.
FineFinestra::FineFinestra(OrologioFinto& orologio, qint64 durata_ms, std::function<bool()> pronto)
{
    limite_.start();
    battito_.setInterval(5);
    connect(&battito_, &QTimer::timeout, this, [this, &orologio, durata_ms, pronto] {
        if (pronto() || limite_.elapsed() > 20000) {
            orologio.mono_ms += durata_ms;
            battito_.stop();
        }
    });
    battito_.start();
}

// Signals are recorded in the order they arrive; pezzi holds the byte count for each "pezzo"
// entry, in the same order.
Cronaca::Cronaca(Scaricamento& s)
{
    const auto registra = [this, &s](auto segnale, const char* nome) {
        connect(&s, segnale, this, [this, nome] { segnali << QString::fromLatin1(nome); });
    };
    connect(&s, &Scaricamento::pezzo, this, [this](qint64 byte) {
        segnali << QStringLiteral("pezzo");
        pezzi << byte;
    });
    registra(&Scaricamento::finestra_chiusa, "finestra_chiusa");
    registra(&Scaricamento::arrivato, "arrivato");
    registra(&Scaricamento::rifiutato, "rifiutato");
    registra(&Scaricamento::impostazioni_diverse, "impostazioni_diverse");
    registra(&Scaricamento::fermo, "fermo");
    registra(&Scaricamento::fallito, "fallito");
}

// The first signal that settles the download, or an empty string while there is none. The end of
// the receive window does not count as an outcome.
QString Cronaca::esito() const
{
    for (const QString& s : segnali)
        if (s != QLatin1String("pezzo") && s != QLatin1String("finestra_chiusa")) return s;
    return {};
}

// Leaves out the pieces because their number depends on how the network splits the data.
QStringList Cronaca::fasi() const
{
    QStringList f = segnali;
    f.removeAll(QStringLiteral("pezzo"));
    return f;
}

APezzi::APezzi(ServerProva& server, Scaricamento& scaricamento, const Testo& dati,
               QList<int> pezzi)
{
    connect(&scaricamento, &Scaricamento::pezzo, this, [this] { ++visti_; });
    connect(&passo_, &QTimer::timeout, this, [this, &server, dati, pezzi] {
        if (server.connessioni.empty() || server.connessioni[0].ricevuto.size() < 10) return;
        // A piece goes out only when the client has reported all the earlier ones, so two are
        // never merged into one read. With sizes 100 and 50, the second starts at offset 100 and
        // waits for visti_ to reach 1. This relies on one pezzo signal for each piece sent.
        if (mandati_ < pezzi.size() && visti_ == mandati_) {
            const int da = std::accumulate(pezzi.begin(), pezzi.begin() + mandati_, 0);
            invia_subito(server.connessioni[0].socket, dati.mid(da, pezzi[mandati_]));
            ++mandati_;
        }
    });
    passo_.start(5);
}

Scaricamento& scaricamento_di(const quizz& finestra)
{
    return *controllo<Scaricamento>(finestra, QStringLiteral("Winprova2"));
}

qsizetype byte_scaricati(const quizz& finestra)
{
    return scaricamento_di(finestra).dati().size();
}

bool carica_da(quizz& finestra, const QString& indirizzo, int limite_ms)
{
    // Connected after the window's own handlers, so an outcome is recorded once the window has
    // dealt with it.
    Cronaca cronaca(scaricamento_di(finestra));
    QTest::mouseClick(controllo(finestra, QStringLiteral("TxtNomealunno")), Qt::LeftButton);
    auto* server = controllo<QLineEdit>(finestra, QStringLiteral("TxtNomeserver"));
    QTest::mouseClick(server, Qt::LeftButton);
    server->setText(indirizzo);
    // An event loop that never pauses, unlike qWaitFor's: a server that feeds the client at its
    // own pace keeps that pace meanwhile.
    QTestEventLoop ciclo;
    Scaricamento& s = scaricamento_di(finestra);
    for (auto segnale : {&Scaricamento::arrivato, &Scaricamento::rifiutato,
                         &Scaricamento::impostazioni_diverse, &Scaricamento::fermo,
                         &Scaricamento::fallito})
        QObject::connect(&s, segnale, &ciclo, &QTestEventLoop::exitLoop);
    controllo<QPushButton>(finestra, QStringLiteral("Cmdsock"))->click();
    // An outcome may already have come during the click. The exitLoop it triggered would have had
    // no running loop to end, and entering now would wait out the whole limit.
    if (cronaca.esito().isEmpty()) ciclo.enterLoopMSecs(limite_ms);
    return !cronaca.esito().isEmpty();
}

Testo ip_mostrato(const quizz& finestra)
{
    const Testo ip = testo_di(finestra, QStringLiteral("LBLip"));
    return ip.startsWith("Ip=") ? ip.mid(3) : Testo();
}

// Composes the results message from the window's current state, name, address and score, so the
// value depends on when it is called.
Testo esiti_di(const quizz& finestra)
{
    return messaggio_esiti(finestra.prova(), testo_di(finestra, QStringLiteral("TxtNomealunno")),
                           ip_mostrato(finestra),
                           testo_di(finestra, QStringLiteral("txtPunteggio")));
}

// Reads the number back from the first line of the text: "Testo della domanda 12" gives 12.
// Returns 0 when something other than a question is shown.
int domanda_a_schermo(const quizz& finestra)
{
    const Testo prima =
        testo_di(finestra, QStringLiteral("Txttesto")).split('\n').value(0).trimmed();
    const Testo prefisso = "Testo della domanda ";
    return prima.startsWith(prefisso) ? prima.mid(prefisso.size()).toInt() : 0;
}

// Turns an answer's number in the questionnaire into its place on screen, which may differ: a line
// "C)Risposta 4.1" puts answer 1 of question 4 at 3. Returns 0 if the answer is not listed.
int posizione_della_risposta(const quizz& finestra, int domanda, int risposta)
{
    const Testo cercata = "Risposta " + Testo::number(domanda) + '.' + Testo::number(risposta);
    for (const Testo& riga : testo_di(finestra, QStringLiteral("Txtrisposta")).split('\n')) {
        // "A)" followed by the answer's 80-character field.
        if (riga.size() > 2 && riga.at(1) == ')' && riga.mid(2).trimmed() == cercata)
            return riga.at(0) - 'A' + 1;
    }
    return 0;
}

// scelta receives the question's number in the questionnaire, not its position in the test, and
// returns the answer to give. The result lists the wrong answers as question and answer, in the
// order given. It is empty when all are right, but also when a question or answer was not found on
// screen and the run stopped early.
QList<QPair<int, int>> rispondi_a_tutte(quizz& finestra, DialoghiFinti& dialoghi,
                                        const std::function<int(int)>& scelta,
                                        const Testo& correzione)
{
    QList<QPair<int, int>> sbagliate;
    const int domande = finestra.prova().numero_quiz;
    for (int p = 1; p <= domande; ++p) {
        const int d = domanda_a_schermo(finestra);
        const int r = scelta(d);
        const int k = posizione_della_risposta(finestra, d, r);
        if (d == 0 || k == 0) return {};
        opzione(finestra, k)->setChecked(true);
        if (r != risposta_giusta(d)) sbagliate.append({d, r});
        // Replies are taken in queue order, so the confirmation comes first and the correction
        // word, needed only after the last question, follows it.
        dialoghi.risposte.enqueue("s");
        if (p == domande) dialoghi.risposte.enqueue(correzione);
        controllo<QPushButton>(finestra, QStringLiteral("Cmdconferma"))->click();
    }
    return sbagliate;
}

bool attendi_che(const std::function<bool()>& condizione, int limite_ms)
{
    return QTest::qWaitFor(condizione, limite_ms);
}

qsizetype dialoghi_con(const DialoghiFinti& dialoghi, const Testo& testo)
{
    return std::count_if(dialoghi.visti.begin(), dialoghi.visti.end(),
                         [&](const DialogoVisto& v) { return v.testo == testo; });
}

void invia_e_rivedi(quizz& finestra, DialoghiFinti& dialoghi, const Testo& correzione)
{
    // Holds the score dialog until the receipt has been seen, or the wait's limit passes, so that
    // the delivery can finish before the review goes on. The hook stays installed after this
    // returns and refers to dialoghi.
    dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo.startsWith("Punteggio conseguito"))
            attendi_che([&] { return dialoghi_con(dialoghi, testo_ricevuta) > 0; });
    };
    dialoghi.risposte.enqueue(correzione);
    controllo<QPushButton>(finestra, "Cmdinvio")->click();
}

// A modal dialog blocks the code that opened it, but its own event loop still fires timers, so
// polling can find and answer it from inside.
Risponditore::Risponditore()
{
    orologio_.start();
    battito_.setInterval(10);
    connect(&battito_, &QTimer::timeout, this, &Risponditore::guarda);
    battito_.start();
}

void Risponditore::guarda()
{
    QWidget* dialogo = QApplication::activeModalWidget();
    if (!dialogo || !dialogo->isVisible()) return;
    auto* messaggio = qobject_cast<QMessageBox*>(dialogo);
    auto* domanda = qobject_cast<QInputDialog*>(dialogo);
    if (!messaggio && !domanda) return;

    Visto v;
    v.titolo = dialogo->windowTitle();
    v.testo = messaggio ? messaggio->text() : domanda->labelText();
    v.domanda = domanda != nullptr;
    v.dopo_ms = orologio_.elapsed();
    // Collects the texts of other message and input boxes visible at the same moment, so a test
    // can tell when dialogs are stacked.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == dialogo || !w->isVisible()) continue;
        if (auto* m = qobject_cast<QMessageBox*>(w))
            v.sotto << m->text();
        else if (auto* d = qobject_cast<QInputDialog*>(w))
            v.sotto << d->labelText();
    }
    // Each dialog is recorded once, however long it is left open.
    if (!dialogo->property("banco_visto").toBool()) {
        dialogo->setProperty("banco_visto", true);
        visti.append(v);
    }

    // The rule is asked again at each tick with a fresh dopo_ms, so it can leave a dialog open for
    // a while by returning no value. Without a rule the reply is an empty string, which accepts
    // the dialog at once. For a message box the string is ignored and Ok is pressed.
    const std::optional<QString> risposta = regola ? regola(v) : std::optional<QString>(QString());
    if (!risposta) return;
    if (domanda) {
        domanda->setTextValue(*risposta);
        domanda->accept();
    } else {
        messaggio->button(QMessageBox::Ok)->click();
    }
}
