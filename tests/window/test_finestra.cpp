// The window as the student first meets it: controls and layout, start-up state, refused close
// requests, the click chain that opens the server box and the load button, and captions that are
// never cut.

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "link/scaricamento.h"
#include "platform/carattere.h"
#include "scramble/cripto.h"
#include "support/finestra.h"
#include "window/pulsante.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

namespace {

const QString didascalia = QStringLiteral("Quadrivo Vers. 2.0 beta  (30 Set 2014) ");

int px(const QWidget& w, int twips)
{
    return qRound(twips * w.screen()->logicalDotsPerInch() / 1440.0);
}

// What the window is like, in the fields a close request or a stray event must not change.
struct Istantanea
{
    QList<bool> abilitati;
    QList<bool> visibili;
    qint16 numero_quiz, corrente, esatte, nerrati, durata;
    qint32 cursore;
    Testo dati_ricevuti, nome;

    static Istantanea di(const quizz& w)
    {
        const Prova& p = w.prova();
        const auto* s = controllo<Scaricamento>(w, QStringLiteral("Winprova2"));
        Istantanea i{{},        {},       p.numero_quiz, p.corrente, p.esatte,
                     p.nerrati, p.durata, s->cursore(),  s->dati(),  testo_di(w, "TxtNomealunno")};
        for (const QWidget* c : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            i.abilitati << c->isEnabled();
            i.visibili << c->isVisibleTo(&w);
        }
        return i;
    }
    bool operator==(const Istantanea&) const = default;
};

// The controls, found by name.
struct Controlli
{
    explicit Controlli(const quizz& w)
        : Txttesto(controllo<QPlainTextEdit>(w, "Txttesto")),
          Txtrisposta(controllo<QTextEdit>(w, "Txtrisposta")),
          Txtnumquiz(controllo<QLineEdit>(w, "Txtnumquiz")),
          TxtNomeserver(controllo<QLineEdit>(w, "TxtNomeserver")),
          TxtNomealunno(controllo<QLineEdit>(w, "TxtNomealunno")),
          txtPunteggio(controllo<QLineEdit>(w, "txtPunteggio")),
          Cmdconferma(controllo<QPushButton>(w, "Cmdconferma")),
          Cmdinvio(controllo<QPushButton>(w, "Cmdinvio")),
          Cmdsock(controllo<QPushButton>(w, "Cmdsock")), OptR1(opzione(w, 1)), OptR2(opzione(w, 2)),
          OptR3(opzione(w, 3)), OptR4(opzione(w, 4)), OptR5(opzione(w, 5)),
          Label1(controllo<QLabel>(w, "Label1")), Label2(controllo<QLabel>(w, "Label2")),
          Label3(controllo<QLabel>(w, "Label3")), Label4(controllo<QLabel>(w, "Label4")),
          Label6(controllo<QLabel>(w, "Label6")), LBLimmagine(controllo<QLabel>(w, "LBLimmagine")),
          LBLip(controllo<QLabel>(w, "LBLip")), Lbl_tempo(controllo<QLabel>(w, "Lbl_tempo")),
          List1(controllo<QListWidget>(w, "List1"))
    {
    }
    QPlainTextEdit* Txttesto;
    QTextEdit* Txtrisposta;
    QLineEdit *Txtnumquiz, *TxtNomeserver, *TxtNomealunno, *txtPunteggio;
    QPushButton *Cmdconferma, *Cmdinvio, *Cmdsock;
    QRadioButton *OptR1, *OptR2, *OptR3, *OptR4, *OptR5;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label6, *LBLimmagine, *LBLip, *Lbl_tempo;
    QListWidget* List1;
};

Testo campo80(char c)
{
    return Testo(80, c);
}

} // namespace

class TestFinestra : public QObject
{
    Q_OBJECT

  private slots:
    void avvio();
    void cornice();
    void prima_la_cornice();
    void disposizione_data();
    void disposizione();
    void ordine_tab();
    void caratteri();
    void didascalie_intere();
    void pannello_orologio_intero_data();
    void pannello_orologio_intero();
    void righe_da_80_senza_a_capo();
    void chiusura_rifiutata();
    void chiusura_dopo_termina();
    void catena_solo_con_clic();
    void catena_con_nome_vuoto();
    void testo_dei_controlli_data();
    void testo_dei_controlli();
    void primo_tic_con_pannello_nascosto();
};

// The program shows the window's frame first and makes its controls right after: the window it
// ends with is the one made whole.
void TestFinestra::prima_la_cornice()
{
    Finestra intera;
    intera.w.show();
    ServiziFinti f;
    quizz w(f.servizi(), Impostazioni{}, quizz::Costruzione::PrimaLaCornice);
    QVERIFY(w.findChildren<QWidget*>().isEmpty());
    QCOMPARE(w.size(), intera.w.size());
    QCOMPARE(w.windowTitle(), intera.w.windowTitle());
    QCOMPARE(w.windowFlags(), intera.w.windowFlags());
    w.show();
    w.completa();

    const QList<QWidget*> a = intera.w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const QList<QWidget*> b = w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(b.size(), a.size());
    for (qsizetype k = 0; k < a.size(); ++k) {
        const QByteArray nome = a[k]->objectName().toLatin1();
        QCOMPARE(b[k]->objectName(), a[k]->objectName());
        QVERIFY2(b[k]->geometry() == a[k]->geometry(), nome);
        QVERIFY2(b[k]->isVisible() == a[k]->isVisible(), nome);
        QVERIFY2(b[k]->isEnabled() == a[k]->isEnabled(), nome);
        QVERIFY2(b[k]->font() == a[k]->font(), nome);
        QVERIFY2(quizz::testo_di(b[k]) == quizz::testo_di(a[k]), nome);
        QVERIFY2(b[k]->nextInFocusChain()->objectName() == a[k]->nextInFocusChain()->objectName(),
                 nome);
    }
    QVERIFY(w.findChild<QTimer*>(QStringLiteral("Tm_tempo"))->isActive());
    // Completing twice makes nothing twice.
    w.completa();
    QCOMPARE(w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), a.size());
}

void TestFinestra::avvio()
{
    Finestra s;
    quizz& w = s.w;
    for (const char* nome :
         {"Cmdsock", "Cmdconferma", "Cmdinvio", "TxtNomeserver", "OptR1", "OptR2", "OptR3", "OptR4",
          "OptR5", "Txttesto", "Txtrisposta", "Txtnumquiz", "txtPunteggio", "List1"})
        QVERIFY2(!s.c(nome)->isEnabled(), nome);
    for (const char* nome : {"Lbl_tempo", "LBLimmagine", "Txtnumquiz", "txtPunteggio"})
        QVERIFY2(!s.c(nome)->isVisibleTo(&w), nome);
    for (const char* nome : {"TxtNomeserver", "Cmdsock", "Txttesto", "Pictimg", "LBLip"})
        QVERIFY2(s.c(nome)->isVisibleTo(&w), nome);
    auto* alunno = s.c<QLineEdit>("TxtNomealunno");
    QVERIFY(alunno->isEnabled());
    // A sample name: a surname, a blank, a first name.
    const QStringList nome = alunno->text().split(u' ');
    QCOMPARE(nome.size(), 2);
    QVERIFY(!nome[0].isEmpty() && !nome[1].isEmpty());
    QCOMPARE(s.c<QLineEdit>("TxtNomeserver")->text(), QStringLiteral("localhost"));

    const Prova& p = w.prova();
    QCOMPARE(p.corrente, qint16(1));
    QCOMPARE(p.esatte, qint16(0));
    QCOMPARE(p.nerrati, qint16(0));
    QCOMPARE(p.numero_quiz, qint16(0));
    QCOMPARE(p.testata.pwd_partenza.get(), Testo(12, '\0'));
    const auto* scaricamento = s.c<Scaricamento>("Winprova2");
    QCOMPARE(scaricamento->cursore(), 1);
    // Nothing came yet: no bytes, no piece listed.
    QVERIFY(scaricamento->dati().isEmpty());
    QCOMPARE(s.c<QListWidget>("List1")->count(), 0);
    // The clock has not started: time counts as up.
    QVERIFY(!w.tempo_disponibile());
    auto* tempo = s.c<QTimer>("Tm_tempo");
    QVERIFY(tempo->isActive());
    QCOMPARE(tempo->interval(), 1000);
    QCOMPARE(s.testo("Lbl_tempo"), Testo("Tempo rimanente"));
    // Start-up opens no dialog and ends nothing.
    QVERIFY(s.f.dialoghi.visti.isEmpty());
    QCOMPARE(s.f.terminazione.volte, 0);

    // The client code and the dialogs' title, as the first exchange shows them: a server that
    // takes the code and hangs up, which the end of the receive window reports.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    Testo ricevuto;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* c = server.nextPendingConnection();
        connect(c, &QTcpSocket::readyRead, c, [&ricevuto, c] {
            ricevuto += c->readAll();
            if (ricevuto.size() >= lunghezza_codice) c->disconnectFromHost();
        });
    });
    QTest::mouseClick(alunno, Qt::LeftButton);
    QTest::mouseClick(s.c("TxtNomeserver"), Qt::LeftButton);
    s.c<QLineEdit>("TxtNomeserver")
        ->setText(QStringLiteral("127.0.0.1[%1]").arg(server.serverPort()));
    s.c<QPushButton>("Cmdsock")->click();
    QTRY_COMPARE_WITH_TIMEOUT(ricevuto.size(), 10, 10000);
    Testo codice = Impostazioni{}.codice_client;
    cripto_testo(codice, Impostazioni{}.chiave_iniziale_testo);
    QCOMPARE(ricevuto, codice);
    s.f.orologio.avanza(7);
    QTRY_COMPARE_WITH_TIMEOUT(s.f.terminazione.volte, 1, 10000);
    QCOMPARE(s.f.dialoghi.visti.size(), 1);
    QCOMPARE(s.f.dialoghi.visti[0].titolo, titolo);
    QVERIFY(da_cp1252(s.f.dialoghi.visti[0].titolo) != w.windowTitle());
}

void TestFinestra::cornice()
{
    Finestra s;
    quizz& w = s.w;
    QCOMPARE(w.windowTitle(), didascalia);
    const Qt::WindowFlags f = w.windowFlags();
    QCOMPARE(f & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    const QSize area(px(w, 12480), px(w, 11130));
    QCOMPARE(w.size(), area);
    QCOMPARE(w.minimumSize(), area);
    QCOMPARE(w.maximumSize(), area);
    QCOMPARE(w.geometry().topLeft(), QPoint(px(w, 240), px(w, 510)));
}

void TestFinestra::disposizione_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QRect>("twips");

    const auto riga = [](const char* nome, const char* tipo, const char* testo, int x, int y, int l,
                         int a) {
        QTest::newRow(nome) << QString::fromLatin1(nome) << QString::fromLatin1(tipo)
                            << QString::fromLatin1(testo) << QRect(x, y, l, a);
    };
    riga("Txttesto", "QPlainTextEdit", "", 480, 720, 9735, 1455);
    // A QTextEdit: its blocks take the margins that keep each answer level with its button.
    riga("Txtrisposta", "QTextEdit", "", 480, 2160, 9735, 2415);
    riga("Txtnumquiz", "QLineEdit", "", 1440, 360, 1095, 375);
    riga("Label1", "QLabel", "Numero test", 120, 360, 1335, 375);
    riga("TxtNomeserver", "QLineEdit", "localhost", 7680, 0, 2655, 285);
    riga("Cmdconferma", "QPushButton", "Passo alla prossima domanda!", 10320, 1920, 2055, 615);
    riga("txtPunteggio", "QLineEdit", "", 7680, 360, 1695, 375);
    riga("Label2", "QLabel", "Punteggio finale", 5160, 360, 2535, 375);
    riga("Cmdinvio", "QPushButton", "INVIO AL SERVER risultati", 10320, 1200, 1455, 615);
    riga("Cmdsock", "QPushButton", "Carico questionario dal SERVER", 10320, 0, 1455, 735);
    riga("Frmrisp", "QFrame", "", 0, 2160, 495, 2295);
    riga("OptR2", "QRadioButton", "", 120, 2640, 255, 375);
    riga("OptR3", "QRadioButton", "", 120, 3120, 255, 375);
    riga("OptR4", "QRadioButton", "", 120, 3600, 255, 375);
    riga("OptR5", "QRadioButton", "", 120, 4080, 255, 255);
    riga("OptR1", "QRadioButton", "", 120, 2280, 255, 255);
    riga("Label3", "QLabel", "Nome del SERVER ( o indirizzo ip)", 5160, 0, 2535, 255);
    riga("TxtNomealunno", "QLineEdit", nullptr, 1440, 0, 3615, 285);
    riga("Label4", "QLabel", "Cognome e Nome ", 120, 0, 2535, 255);
    riga("List1", "QListWidget", "", 10920, 720, 735, 255);
    riga("Label6", "QLabel", "Bytes", 10320, 720, 495, 375);
    riga("Pictimg", "QLabel", "", 0, 4440, 12495, 6735);
    riga("LBLimmagine", "QLabel", "Immagine", 10320, 4080, 1815, 495);
    riga("Lbl_tempo", "QLabel", "Tempo rimanente", 10320, 2640, 2055, 855);
    riga("LBLip", "QLabel", "", 3000, 360, 2055, 375);
}

void TestFinestra::disposizione()
{
    QFETCH(QString, nome);
    QFETCH(QString, tipo);
    QFETCH(QString, testo);
    QFETCH(QRect, twips);

    Finestra s;
    auto* c = s.w.findChild<QWidget*>(nome, Qt::FindDirectChildrenOnly);
    QVERIFY(c);
    QVERIFY2(c->inherits(qPrintable(tipo)), c->metaObject()->className());
    const QRect atteso(px(s.w, twips.x()), px(s.w, twips.y()), px(s.w, twips.width()),
                       px(s.w, twips.height()));
    QCOMPARE(c->geometry(), atteso);
    if (!testo.isNull()) {
        QString mostrato;
        if (auto* e = qobject_cast<QLabel*>(c)) mostrato = e->text();
        if (auto* p = qobject_cast<QPushButton*>(c)) mostrato = p->text();
        if (auto* l = qobject_cast<QLineEdit*>(c)) mostrato = l->text();
        if (auto* t = qobject_cast<QPlainTextEdit*>(c)) mostrato = t->toPlainText();
        if (auto* t = qobject_cast<QTextEdit*>(c)) mostrato = t->toPlainText();
        if (auto* o = qobject_cast<QRadioButton*>(c)) mostrato = o->text();
        if (auto* l = qobject_cast<QListWidget*>(c)) QCOMPARE(l->count(), 0);
        QCOMPARE(mostrato, testo);
    }
    if (auto* t = qobject_cast<QAbstractScrollArea*>(c); t && !qobject_cast<QListWidget*>(c)) {
        QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    if (nome == QLatin1String("LBLimmagine"))
        QCOMPARE(static_cast<QLabel*>(c)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void TestFinestra::ordine_tab()
{
    Finestra s;
    quizz& w = s.w;
    const Controlli k(w);
    const QList<QWidget*> atteso = {k.Txttesto,    k.Txtrisposta,   k.Txtnumquiz, k.TxtNomeserver,
                                    k.Cmdconferma, k.txtPunteggio,  k.Cmdinvio,   k.Cmdsock,
                                    k.OptR2,       k.OptR3,         k.OptR4,      k.OptR5,
                                    k.OptR1,       k.TxtNomealunno, k.List1};
    QList<QWidget*> visto;
    QWidget* c = k.Txttesto;
    for (int passi = 0; passi < 200 && visto.size() < atteso.size(); ++passi) {
        if (atteso.contains(c) && !visto.contains(c)) visto << c;
        c = c->nextInFocusChain();
    }
    QCOMPARE(visto, atteso);
}

void TestFinestra::caratteri()
{
    Finestra s;
    const Controlli k(s.w);
    for (QWidget* t : QList<QWidget*>{k.Txttesto, k.Txtrisposta}) {
        const QFontInfo info(t->font());
        const QFontMetrics m(t->font());
        QCOMPARE(m.horizontalAdvance(QStringLiteral("iiiii")),
                 m.horizontalAdvance(QStringLiteral("WWWWW")));
        QCOMPARE(t->font().pointSizeF(), 9.75);
        QVERIFY(!t->font().bold() && !t->font().italic());
        const QStringList adatte = {QStringLiteral("Courier New"),
                                    QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")};
        if (!adatte.contains(info.family())) QWARN("no Courier New nor Liberation Mono installed");
    }
    // Every other control keeps the window's face: the platform's, or the one chosen for the
    // window where the platform's would not fit (Windows).
    const QFont della_finestra = carattere_finestra().value_or(QApplication::font());
    const QString faccia = QFontInfo(della_finestra).family();
    for (QWidget* c : s.w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c == k.Txttesto || c == k.Txtrisposta) continue;
        QCOMPARE(QFontInfo(c->font()).family(), faccia);
        QVERIFY(c->font().pointSizeF() <= della_finestra.pointSizeF());
    }
}

// Captions must show whole in the part of their box that the controls above leave free.
void TestFinestra::didascalie_intere()
{
    Finestra s;
    quizz& w = s.w;
    const Controlli k(w);
    struct Etichetta
    {
        QLabel* e;
        QWidget* sopra; // the control that covers the label's right part, if any
        QString testo;
    };
    const QList<Etichetta> etichette = {
        {k.Label4, k.TxtNomealunno, k.Label4->text()},
        {k.Label3, k.TxtNomeserver, k.Label3->text()},
        {k.Label1, k.Txtnumquiz, k.Label1->text()},
        {k.Label2, k.txtPunteggio, k.Label2->text()},
        {k.Label6, k.List1, k.Label6->text()},
        {k.LBLimmagine, nullptr, k.LBLimmagine->text()},
        {k.LBLip, k.Label2, QStringLiteral("Ip=192.168.100.200")},
    };
    for (const Etichetta& e : etichette) {
        int libera = e.e->width();
        if (e.sopra && e.sopra->x() > e.e->x()) libera = qMin(libera, e.sopra->x() - e.e->x());
        const QFontMetricsF m(e.e->font());
        QString testo = e.testo;
        while (testo.endsWith(u' '))
            testo.chop(1);
        QVERIFY2(m.horizontalAdvance(testo) <= libera,
                 qPrintable(QStringLiteral("%1: %2 > %3")
                                .arg(e.e->objectName())
                                .arg(m.horizontalAdvance(testo))
                                .arg(libera)));
        QVERIFY2(m.height() <= e.e->height(), qPrintable(e.e->objectName()));
    }

    // The question counter at its widest.
    {
        const QMargins bordi = k.Txtnumquiz->contentsMargins() + k.Txtnumquiz->textMargins();
        const int libera = k.Txtnumquiz->width() - bordi.left() - bordi.right() - 2 * 2 - 2 * 2;
        QVERIFY(
            QFontMetricsF(k.Txtnumquiz->font()).horizontalAdvance(QStringLiteral(" 299 SU  299")) <=
            libera);
    }

    // Button captions wrap inside the button: "Carico questionario dal SERVER" on 2 or 3 lines.
    struct Pulsante
    {
        QPushButton* p;
        QString testo;
        bool grassetto;
    };
    const QList<Pulsante> pulsanti = {
        {k.Cmdsock, k.Cmdsock->text(), false},
        {k.Cmdsock, QStringLiteral("Attendere 7 secondi..."), true},
        {k.Cmdsock, QStringLiteral("Buon test!"), true},
        {k.Cmdinvio, k.Cmdinvio->text(), false},
        {k.Cmdconferma, k.Cmdconferma->text(), false},
    };
    for (const Pulsante& p : pulsanti) {
        QStyleOptionButton opzione;
        opzione.initFrom(p.p);
        const QRect area =
            p.p->style()->subElementRect(QStyle::SE_PushButtonContents, &opzione, p.p);
        QFont f = p.p->font();
        f.setBold(p.grassetto);
        const QRect occupato =
            QFontMetrics(f).boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, p.testo);
        QVERIFY2(area.contains(occupato), qPrintable(p.testo));
        if (p.p == k.Cmdsock && !p.grassetto) {
            const int righe = qRound(double(occupato.height()) / QFontMetrics(f).lineSpacing());
            QVERIFY2(righe >= 2 && righe <= 3, qPrintable(QString::number(righe)));
        }
    }
}

void TestFinestra::pannello_orologio_intero_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("italiano") << QStringLiteral("it_IT");
    QTest::newRow("inglese USA") << QStringLiteral("en_US");
    QTest::newRow("C") << QStringLiteral("C");
    QTest::newRow("tedesco") << QStringLiteral("de_DE");
}

void TestFinestra::pannello_orologio_intero()
{
    QFETCH(QString, locale);
    const QLocale prima;
    QLocale::setDefault(QLocale(locale));
    Finestra s;
    quizz& w = s.w;
    const Controlli k(w);
    s.f.orologio.ora = QDateTime(QDate(2026, 3, 2), QTime(22, 58, 58));
    // A two-hour test: the widest limit line the panel shows.
    Prova prova;
    metti_domanda(prova, 1, {"Domanda"}, {"A", "B"}, 1);
    metti_posto(prova, 1, 1, {1, 2}, 1);
    prova.numero_quiz = 1;
    prova.durata = 7200;
    w.inizia_prova(prova);
    w.imposta_tempo(prova.durata);
    w.mostra_tempo();
    QLocale::setDefault(prima);

    const QStringList righe = k.Lbl_tempo->text().split(u'\n');
    QCOMPARE(righe.size(), 4);
    const QFontMetricsF m(k.Lbl_tempo->font());
    for (QString riga : righe) {
        while (riga.endsWith(u' '))
            riga.chop(1);
        QVERIFY2(m.horizontalAdvance(riga) <= k.Lbl_tempo->width(), qPrintable(riga));
    }
    QVERIFY(4 * m.lineSpacing() <= k.Lbl_tempo->height());
}

void TestFinestra::righe_da_80_senza_a_capo()
{
    Finestra s;
    quizz& w = s.w;
    const Controlli k(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Widest characters of the face, full width, as the fields and the answers are written.
    Testo testo;
    for (int j = 0; j < 5; ++j)
        testo += campo80('W') + CRLF;
    Testo risposte;
    for (char lettera : {'A', 'B', 'C', 'D', 'E'})
        risposte += Testo(1, lettera) + ")" + campo80('M') + CRLF;
    quizz::imposta_testo(k.Txttesto, testo);
    quizz::imposta_testo(k.Txtrisposta, risposte);
    QCoreApplication::processEvents();

    for (QWidget* t : QList<QWidget*>{k.Txttesto, k.Txtrisposta}) {
        t->repaint();
        int blocchi = 0;
        QTextDocument* documento = qobject_cast<QPlainTextEdit*>(t)
                                       ? qobject_cast<QPlainTextEdit*>(t)->document()
                                       : qobject_cast<QTextEdit*>(t)->document();
        for (QTextBlock b = documento->firstBlock(); b.isValid() && blocchi < 5;
             b = b.next(), ++blocchi) {
            QVERIFY(b.layout());
            QCOMPARE(b.layout()->lineCount(), 1);
        }
        QCOMPARE(blocchi, 5);
    }
}

void TestFinestra::chiusura_rifiutata()
{
    Finestra s;
    quizz& w = s.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Istantanea prima = Istantanea::di(w);

    QVERIFY(!w.close());
    QCloseEvent evento;
    QApplication::sendEvent(&w, &evento);
    QVERIFY(!evento.isAccepted());
    // What the window system sends for the title bar's close button or the task manager.
    QVERIFY(!w.windowHandle()->close());
    QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    QTest::keySequence(&w, QKeySequence::Close);
    QTest::keyClick(&w, Qt::Key_Escape);
    QApplication::closeAllWindows();
    QCoreApplication::processEvents();

    QVERIFY(w.isVisible());
    QVERIFY(Istantanea::di(w) == prima);
    QCOMPARE(s.f.terminazione.volte, 0);
    QVERIFY(s.f.dialoghi.visti.isEmpty());
}

void TestFinestra::chiusura_dopo_termina()
{
    // The program's own end closes the window without asking.
    Finestra s;
    s.w.show();
    s.w.termina();
    QCOMPARE(s.f.terminazione.volte, 1);
    QVERIFY(s.w.close());
}

void TestFinestra::catena_solo_con_clic()
{
    Finestra s;
    quizz& w = s.w;
    const Controlli k(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The server box is still disabled: clicking it does nothing.
    QTest::mouseClick(k.TxtNomeserver, Qt::LeftButton);
    QVERIFY(!k.Cmdsock->isEnabled());
    QVERIFY(!k.TxtNomeserver->isEnabled());

    // Focus and typing are not clicks; nor is the right button.
    QFocusEvent dentro(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(k.TxtNomealunno, &dentro);
    QTest::keyClicks(k.TxtNomealunno, QStringLiteral("x"));
    QTest::mouseClick(k.TxtNomealunno, Qt::RightButton);
    QVERIFY(!k.TxtNomeserver->isEnabled());

    QTest::mouseClick(k.TxtNomealunno, Qt::LeftButton);
    QVERIFY(k.TxtNomeserver->isEnabled());
    QVERIFY(k.TxtNomeserver->isVisible());
    QVERIFY(!k.Cmdsock->isEnabled());

    QApplication::sendEvent(k.TxtNomeserver, &dentro);
    QTest::keyClicks(k.TxtNomeserver, QStringLiteral("y"));
    QVERIFY(!k.Cmdsock->isEnabled());

    QTest::mouseClick(k.TxtNomeserver, Qt::LeftButton);
    QVERIFY(k.Cmdsock->isEnabled());
    QVERIFY(k.Cmdsock->isVisible());

    // Repeating the clicks changes nothing further.
    const Istantanea dopo = Istantanea::di(w);
    QTest::mouseClick(k.TxtNomealunno, Qt::LeftButton);
    QTest::mouseClick(k.TxtNomeserver, Qt::LeftButton);
    QVERIFY(Istantanea::di(w) == dopo);
    QVERIFY(s.f.dialoghi.visti.isEmpty());
}

void TestFinestra::catena_con_nome_vuoto()
{
    Finestra s;
    quizz& w = s.w;
    const Controlli k(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    k.TxtNomealunno->clear();
    QTest::mouseClick(k.TxtNomealunno, Qt::LeftButton);
    QVERIFY(k.TxtNomeserver->isEnabled());
    k.TxtNomeserver->clear();
    QTest::mouseClick(k.TxtNomeserver, Qt::LeftButton);
    QVERIFY(k.Cmdsock->isEnabled());
}

void TestFinestra::testo_dei_controlli_data()
{
    QTest::addColumn<QString>("controllo");
    QTest::addColumn<Testo>("testo");
    QTest::addColumn<QString>("a_schermo");

    QTest::newRow("lettere accentate")
        << "TxtNomealunno" << Testo("CIT\xC0 \xE8") << QString::fromUtf8("CITÀ è");
    QTest::newRow("euro e virgolette")
        << "Txttesto" << Testo("\x80 \x93x\x94") << QString::fromUtf8("€ “x”");
    QTest::newRow("CR LF a capo") << "Txttesto" << Testo("uno\r\ndue\r\n")
                                  << QStringLiteral("uno\ndue\n");
    QTest::newRow("CR da solo") << "Txtrisposta" << Testo("abc\r   ") << QStringLiteral("abc   ");
    QTest::newRow("pannello") << "Lbl_tempo" << Testo("a\r\nb") << QStringLiteral("a\nb");
    QTest::newRow("pulsante") << "Cmdsock" << Testo("Buon test!") << QStringLiteral("Buon test!");
}

void TestFinestra::testo_dei_controlli()
{
    QFETCH(QString, controllo);
    QFETCH(Testo, testo);
    QFETCH(QString, a_schermo);

    Finestra s;
    auto* c = s.w.findChild<QWidget*>(controllo);
    quizz::imposta_testo(c, testo);
    QCOMPARE(quizz::testo_di(c), testo);
    QString mostrato;
    if (auto* e = qobject_cast<QLabel*>(c)) mostrato = e->text();
    if (auto* p = qobject_cast<QPushButton*>(c)) mostrato = p->text();
    if (auto* l = qobject_cast<QLineEdit*>(c)) mostrato = l->text();
    if (auto* t = qobject_cast<QPlainTextEdit*>(c)) mostrato = t->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(c)) mostrato = t->toPlainText();
    QCOMPARE(mostrato, a_schermo);

    quizz::aggiungi_testo(c, "+");
    QCOMPARE(quizz::testo_di(c), testo + "+");
}

void TestFinestra::primo_tic_con_pannello_nascosto()
{
    Finestra s;
    const Controlli k(s.w);
    // The clock has not started: the first tick writes the expired panel, still hidden.
    QTRY_COMPARE_WITH_TIMEOUT(quizz::testo_di(k.Lbl_tempo), Testo(" Tempo Scaduto"), 10000);
    QVERIFY(!k.Lbl_tempo->isVisibleTo(&s.w));
}

QTEST_MAIN(TestFinestra)
#include "test_finestra.moc"
