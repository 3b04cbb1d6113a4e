// The window as the student first meets it: controls and layout, start-up state, refused close
// requests, the click chain that opens the server box and the load button, and captions that are
// never cut.

#include "core/cp1252.h"
#include "platform/carattere.h"
#include "support/finti.h"
#include "window/pulsante.h"
#include "window/quizz.h"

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
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

namespace {

const Testo titolo_dialoghi = "Quadrivo 2.0 Beta 30 Set 2014";
const QString didascalia = QStringLiteral("Quadrivo Vers. 2.0 beta  (30 Set 2014) ");

struct Finestra
{
    ServiziFinti f;
    quizz w{f.servizi(), Impostazioni{}};
};

int px(const QWidget& w, int twips)
{
    return qRound(twips * w.screen()->logicalDotsPerInch() / 1440.0);
}

// What the window is like, in the fields a close request or a stray event must not change.
struct Istantanea
{
    QList<bool> abilitati;
    QList<bool> visibili;
    qint16 numero_quiz, corrente, esatte, nerrati;
    qint32 cursore;
    Testo titolo, dati_ricevuti, nome;

    static Istantanea di(const quizz& w)
    {
        Istantanea i{
            {},        {},        w.numero_quiz, w.corrente,      w.esatte,
            w.nerrati, w.cursore, w.titolo,      w.dati_ricevuti, quizz::testo_di(w.TxtNomealunno)};
        for (const QWidget* c : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            i.abilitati << c->isEnabled();
            i.visibili << c->isVisibleTo(&w);
        }
        return i;
    }
    bool operator==(const Istantanea&) const = default;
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

void TestFinestra::avvio()
{
    Finestra s;
    quizz& w = s.w;
    for (QWidget* c : QList<QWidget*>{w.Cmdsock, w.Cmdconferma, w.Cmdinvio, w.TxtNomeserver,
                                      w.OptR1, w.OptR2, w.OptR3, w.OptR4, w.OptR5, w.Txttesto,
                                      w.Txtrisposta, w.Txtnumquiz, w.txtPunteggio, w.List1})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    for (QWidget* c : QList<QWidget*>{w.Lbl_tempo, w.LBLimmagine, w.Txtnumquiz, w.txtPunteggio})
        QVERIFY2(!c->isVisibleTo(&w), qPrintable(c->objectName()));
    for (QWidget* c : QList<QWidget*>{w.TxtNomeserver, w.Cmdsock, w.Txttesto, w.Pictimg, w.LBLip})
        QVERIFY2(c->isVisibleTo(&w), qPrintable(c->objectName()));
    QVERIFY(w.TxtNomealunno->isEnabled());
    // A sample name: a surname, a blank, a first name.
    const QStringList nome = w.TxtNomealunno->text().split(u' ');
    QCOMPARE(nome.size(), 2);
    QVERIFY(!nome[0].isEmpty() && !nome[1].isEmpty());
    QCOMPARE(w.TxtNomeserver->text(), QStringLiteral("localhost"));

    QCOMPARE(w.titolo, titolo_dialoghi);
    QVERIFY(da_cp1252(w.titolo) != w.windowTitle());
    QCOMPARE(w.codice_client.get(), Impostazioni{}.codice_client);
    QCOMPARE(w.corrente, qint16(1));
    QCOMPARE(w.cursore, 1);
    QCOMPARE(w.esatte, qint16(0));
    QCOMPARE(w.nerrati, qint16(0));
    QCOMPARE(w.numero_quiz, qint16(0));
    QCOMPARE(w.byte_totali, 0);
    QVERIFY(!w.arrivati);
    QVERIFY(w.dati_ricevuti.isEmpty());
    QCOMPARE(w.testata.pwd_partenza.get(), Testo(12, '\0'));
    QVERIFY(!w.inizio.isValid());
    QVERIFY(w.fine < s.f.orologio.adesso());
    QVERIFY(w.Tm_tempo->isActive());
    QCOMPARE(w.Tm_tempo->interval(), 1000);
    QCOMPARE(w.testo_di(w.Lbl_tempo), Testo("Tempo rimanente"));
    // Start-up opens no dialog and ends nothing.
    QVERIFY(s.f.dialoghi.visti.isEmpty());
    QCOMPARE(s.f.terminazione.volte, 0);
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
    const QList<QWidget*> atteso = {w.Txttesto,    w.Txtrisposta,   w.Txtnumquiz, w.TxtNomeserver,
                                    w.Cmdconferma, w.txtPunteggio,  w.Cmdinvio,   w.Cmdsock,
                                    w.OptR2,       w.OptR3,         w.OptR4,      w.OptR5,
                                    w.OptR1,       w.TxtNomealunno, w.List1};
    QList<QWidget*> visto;
    QWidget* c = w.Txttesto;
    for (int passi = 0; passi < 200 && visto.size() < atteso.size(); ++passi) {
        if (atteso.contains(c) && !visto.contains(c)) visto << c;
        c = c->nextInFocusChain();
    }
    QCOMPARE(visto, atteso);
}

void TestFinestra::caratteri()
{
    Finestra s;
    for (QWidget* t : QList<QWidget*>{s.w.Txttesto, s.w.Txtrisposta}) {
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
        if (c == s.w.Txttesto || c == s.w.Txtrisposta) continue;
        QCOMPARE(QFontInfo(c->font()).family(), faccia);
        QVERIFY(c->font().pointSizeF() <= della_finestra.pointSizeF());
    }
}

// Captions must show whole in the part of their box that the controls above leave free.
void TestFinestra::didascalie_intere()
{
    Finestra s;
    quizz& w = s.w;
    struct Etichetta
    {
        QLabel* e;
        QWidget* sopra; // the control that covers the label's right part, if any
        QString testo;
    };
    const QList<Etichetta> etichette = {
        {w.Label4, w.TxtNomealunno, w.Label4->text()},
        {w.Label3, w.TxtNomeserver, w.Label3->text()},
        {w.Label1, w.Txtnumquiz, w.Label1->text()},
        {w.Label2, w.txtPunteggio, w.Label2->text()},
        {w.Label6, w.List1, w.Label6->text()},
        {w.LBLimmagine, nullptr, w.LBLimmagine->text()},
        {w.LBLip, w.Label2, QStringLiteral("Ip=192.168.100.200")},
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
        const QMargins bordi = w.Txtnumquiz->contentsMargins() + w.Txtnumquiz->textMargins();
        const int libera = w.Txtnumquiz->width() - bordi.left() - bordi.right() - 2 * 2 - 2 * 2;
        QVERIFY(
            QFontMetricsF(w.Txtnumquiz->font()).horizontalAdvance(QStringLiteral(" 299 SU  299")) <=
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
        {w.Cmdsock, w.Cmdsock->text(), false},
        {w.Cmdsock, QStringLiteral("Attendere 7 secondi..."), true},
        {w.Cmdsock, QStringLiteral("Buon test!"), true},
        {w.Cmdinvio, w.Cmdinvio->text(), false},
        {w.Cmdconferma, w.Cmdconferma->text(), false},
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
        if (p.p == w.Cmdsock && !p.grassetto) {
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
    s.f.orologio.ora = QDateTime(QDate(2026, 3, 2), QTime(22, 58, 58));
    w.durata = 7200;
    w.imposta_tempo(w.durata);
    w.mostra_tempo();
    QLocale::setDefault(prima);

    const QStringList righe = w.Lbl_tempo->text().split(u'\n');
    QCOMPARE(righe.size(), 4);
    const QFontMetricsF m(w.Lbl_tempo->font());
    for (QString riga : righe) {
        while (riga.endsWith(u' '))
            riga.chop(1);
        QVERIFY2(m.horizontalAdvance(riga) <= w.Lbl_tempo->width(), qPrintable(riga));
    }
    QVERIFY(4 * m.lineSpacing() <= w.Lbl_tempo->height());
}

void TestFinestra::righe_da_80_senza_a_capo()
{
    Finestra s;
    quizz& w = s.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Widest characters of the face, full width, as the fields and the answers are written.
    Testo testo;
    for (int j = 0; j < 5; ++j)
        testo += campo80('W') + CRLF;
    Testo risposte;
    for (char lettera : {'A', 'B', 'C', 'D', 'E'})
        risposte += Testo(1, lettera) + ")" + campo80('M') + CRLF;
    quizz::imposta_testo(w.Txttesto, testo);
    quizz::imposta_testo(w.Txtrisposta, risposte);
    QCoreApplication::processEvents();

    for (QWidget* t : QList<QWidget*>{w.Txttesto, w.Txtrisposta}) {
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
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The server box is still disabled: clicking it does nothing.
    QTest::mouseClick(w.TxtNomeserver, Qt::LeftButton);
    QVERIFY(!w.Cmdsock->isEnabled());
    QVERIFY(!w.TxtNomeserver->isEnabled());

    // Focus and typing are not clicks; nor is the right button.
    QFocusEvent dentro(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(w.TxtNomealunno, &dentro);
    QTest::keyClicks(w.TxtNomealunno, QStringLiteral("x"));
    QTest::mouseClick(w.TxtNomealunno, Qt::RightButton);
    QVERIFY(!w.TxtNomeserver->isEnabled());

    QTest::mouseClick(w.TxtNomealunno, Qt::LeftButton);
    QVERIFY(w.TxtNomeserver->isEnabled());
    QVERIFY(w.TxtNomeserver->isVisible());
    QVERIFY(!w.Cmdsock->isEnabled());

    QApplication::sendEvent(w.TxtNomeserver, &dentro);
    QTest::keyClicks(w.TxtNomeserver, QStringLiteral("y"));
    QVERIFY(!w.Cmdsock->isEnabled());

    QTest::mouseClick(w.TxtNomeserver, Qt::LeftButton);
    QVERIFY(w.Cmdsock->isEnabled());
    QVERIFY(w.Cmdsock->isVisible());

    // Repeating the clicks changes nothing further.
    const Istantanea dopo = Istantanea::di(w);
    QTest::mouseClick(w.TxtNomealunno, Qt::LeftButton);
    QTest::mouseClick(w.TxtNomeserver, Qt::LeftButton);
    QVERIFY(Istantanea::di(w) == dopo);
    QVERIFY(s.f.dialoghi.visti.isEmpty());
}

void TestFinestra::catena_con_nome_vuoto()
{
    Finestra s;
    quizz& w = s.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.TxtNomealunno->clear();
    QTest::mouseClick(w.TxtNomealunno, Qt::LeftButton);
    QVERIFY(w.TxtNomeserver->isEnabled());
    w.TxtNomeserver->clear();
    QTest::mouseClick(w.TxtNomeserver, Qt::LeftButton);
    QVERIFY(w.Cmdsock->isEnabled());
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
    // The clock has not started: the first tick writes the expired panel, still hidden.
    QTRY_COMPARE_WITH_TIMEOUT(quizz::testo_di(s.w.Lbl_tempo), Testo(" Tempo Scaduto"), 10000);
    QVERIFY(!s.w.Lbl_tempo->isVisibleTo(&s.w));
}

QTEST_MAIN(TestFinestra)
#include "test_finestra.moc"
