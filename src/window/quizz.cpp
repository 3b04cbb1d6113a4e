#include "window/quizz.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "platform/carattere.h"
#include "testrun/testi.h"
#include "window/fuoco.h"
#include "window/pulsante.h"
#include "window/risposte.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

// The exact bytes the program last put into a control; the screen shows a converted copy.
constexpr char proprieta_byte[] = "quadrivo_testo_byte";

QString testo_mostrato(const QWidget* controllo)
{
    if (auto* c = qobject_cast<const QLineEdit*>(controllo)) return c->text();
    if (auto* c = qobject_cast<const QPlainTextEdit*>(controllo)) return c->toPlainText();
    if (auto* c = qobject_cast<const QTextEdit*>(controllo)) return c->toPlainText();
    if (auto* c = qobject_cast<const QLabel*>(controllo)) return c->text();
    if (auto* c = qobject_cast<const QAbstractButton*>(controllo)) return c->text();
    return {};
}

void mostra_testo(QWidget* controllo, const QString& testo)
{
    if (auto* c = qobject_cast<QLineEdit*>(controllo))
        c->setText(testo);
    else if (auto* c = qobject_cast<QPlainTextEdit*>(controllo))
        c->setPlainText(testo);
    else if (auto* c = qobject_cast<QTextEdit*>(controllo))
        c->setPlainText(testo);
    else if (auto* c = qobject_cast<QLabel*>(controllo))
        c->setText(testo);
    else if (auto* c = qobject_cast<QAbstractButton*>(controllo))
        c->setText(testo);
}

// "Courier New" where installed, else a metric-compatible monospace.
QFont carattere_fisso()
{
    for (const char* famiglia : {"Courier New", "Liberation Mono", "Cousine"}) {
        QFont f(QString::fromLatin1(famiglia));
        f.setPointSizeF(9.75);
        f.setStyleHint(QFont::TypeWriter);
#ifdef Q_OS_WIN
        // Whole-pixel advances (GDI's) make 82 columns at 13 pixels wider than the answers box.
        f.setHintingPreference(QFont::PreferVerticalHinting);
#endif
        if (QFontInfo(f).family().compare(QString::fromLatin1(famiglia), Qt::CaseInsensitive) == 0)
            return f;
    }
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(9.75);
    return f;
}

// The part of a label that the controls stacked above it leave visible: a box that starts inside
// the label cuts it short (the name box over "Cognome e Nome "), on the side that leaves more.
QRect parte_visibile(const QLabel* etichetta)
{
    QRect visibile = etichetta->geometry();
    const QObjectList& fratelli = etichetta->parentWidget()->children();
    for (qsizetype k = fratelli.indexOf(etichetta) + 1; k < fratelli.size(); ++k) {
        const auto* sopra = qobject_cast<const QWidget*>(fratelli[k]);
        // An overlap of a pixel or so is the rounding of the twip grid, not a cover.
        const QRect comune = sopra ? sopra->geometry().intersected(visibile) : QRect();
        if (comune.width() < 2 || comune.height() < 2) continue;
        QRect a_destra = visibile;
        a_destra.setRight(sopra->x() - 1);
        QRect in_basso = visibile;
        in_basso.setBottom(sopra->y() - 1);
        const auto area = [](const QRect& r) { return r.isValid() ? r.width() * r.height() : 0; };
        visibile = area(a_destra) >= area(in_basso) ? a_destra : in_basso;
    }
    return visibile;
}

bool entra_in_etichetta(const QLabel* etichetta, const QString& testo, const QFont& carattere)
{
    // Blanks at the end of a line take no room on screen.
    QStringList righe = testo.split(u'\n');
    for (QString& riga : righe) {
        while (riga.endsWith(u' '))
            riga.chop(1);
    }
    const QRect visibile = parte_visibile(etichetta);
    int allineamento = int(etichetta->alignment());
    if (etichetta->wordWrap()) allineamento |= Qt::TextWordWrap;
    const QRectF occupato = QFontMetricsF(carattere).boundingRect(
        QRectF(0, 0, visibile.width(), visibile.height()), allineamento, righe.join(u'\n'));
    return occupato.width() <= visibile.width() && occupato.height() <= visibile.height();
}

bool entra_in_casella(const QLineEdit* casella, const QString& testo, const QFont& carattere)
{
    QStyleOptionFrame opzione;
    opzione.initFrom(casella);
    opzione.rect = casella->rect();
    opzione.lineWidth =
        casella->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opzione, casella);
    const QRect area =
        casella->style()->subElementRect(QStyle::SE_LineEditContents, &opzione, casella);
    constexpr int margine = 2; // the box's own room on either side of the text
    return QFontMetricsF(carattere).horizontalAdvance(testo) <= area.width() - 2 * margine;
}

} // namespace

// Captions are in the platform's dialog font. The layout was drawn for a narrow 8-point face,
// and a wider default face would cut some captions: each group of like controls (labels,
// buttons, clock panel) then gets the largest smaller size at which all its captions fit.
void quizz::adatta_didascalie()
{
    struct Didascalia
    {
        QWidget* controllo;
        QString testo;
        bool grassetto = false;
    };
    const auto entra = [](const Didascalia& d, const QFont& carattere) {
        QFont f = carattere;
        f.setBold(d.grassetto);
        if (const auto* e = qobject_cast<const QLabel*>(d.controllo))
            return entra_in_etichetta(e, d.testo, f);
        if (const auto* p = dynamic_cast<const PulsanteACapo*>(d.controllo))
            return p->didascalia_entra(d.testo, f);
        if (const auto* c = qobject_cast<const QLineEdit*>(d.controllo))
            return entra_in_casella(c, d.testo, f);
        return true;
    };
    const auto adatta = [&](const QList<Didascalia>& gruppo) {
        QFont carattere = font();
        double punti = carattere.pointSizeF();
        if (punti <= 0) punti = QFontInfo(carattere).pointSizeF();
        constexpr double minimo = 6.0;
        const auto entrano = [&] {
            return std::all_of(gruppo.begin(), gruppo.end(),
                               [&](const Didascalia& d) { return entra(d, carattere); });
        };
        if (entrano()) return;
        do {
            punti = qMax(minimo, punti - 0.25);
            carattere.setPointSizeF(punti);
        } while (punti > minimo && !entrano());
        for (const Didascalia& d : gruppo)
            d.controllo->setFont(carattere);
    };

    // What the labels and buttons show later, at its widest.
    const Testo ora = Cronometro::ora_del_giorno(QDateTime(QDate(2000, 1, 1), QTime(22, 58, 58)));
    const Testo pannello = riempi(testi::pannello_tempo, {numero_in_testo(546), ora, ora, ora});

    QList<Didascalia> etichette = {
        {etichetta_ip_, da_cp1252(testi::prefisso_ip.testo() + "255.255.255.255")}};
    for (QLabel* e : {etichetta_contatore_, etichetta_punteggio_, etichetta_server_,
                      etichetta_nome_, etichetta_byte_, didascalia_figura_})
        etichette.append({e, e->text()});
    adatta(etichette);

    QList<Didascalia> bottoni;
    const auto didascalie = [&](QPushButton* bottone, const auto& elenco) {
        for (const TestoFisso& t : elenco)
            bottoni.append({bottone, da_cp1252(t), &t != &elenco[0]});
    };
    didascalie(bottone_scarica_, testi::didascalie_scarica);
    didascalie(bottone_invio_, testi::didascalie_invio);
    didascalie(bottone_conferma_, testi::didascalie_conferma);
    adatta(bottoni);

    adatta({{contatore_domande_, QStringLiteral(" 299 SU  299")}});

    adatta({{pannello_tempo_, pannello_tempo_->text()}, {pannello_tempo_, per_schermo(pannello)}});
}

quizz::quizz(Servizi servizi, const Impostazioni& impostazioni, Costruzione costruzione,
             QWidget* parent)
    : QWidget(parent), servizi_(servizi), impostazioni_(impostazioni)
{
    crea_cornice();
    if (costruzione == Costruzione::Intera) completa();
}

void quizz::completa()
{
    if (svolgimento_) return;
    crea_controlli();
    svolgimento_ = new Svolgimento(*servizi_, impostazioni_, *this, this);
    collega_eventi();
    collega_tastiera();
    collega_accessibilita();
    // Made after the window was shown: each control shows now, as show() would have shown it,
    // but for those the design hides.
    if (isVisible()) {
        for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!c->testAttribute(Qt::WA_WState_ExplicitShowHide)) c->show();
    }
}

quizz::~quizz()
{
    // The steps go before the controls they show in: nothing they do on the way out (a socket
    // closing, say) may reach a control already gone.
    delete svolgimento_;
}

namespace {

// The design's twips in this screen's pixels.
int in_pixel(const QWidget* finestra, int twips)
{
    const QScreen* schermo = finestra->screen();
    const double dpi = schermo ? schermo->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

} // namespace

void quizz::crea_cornice()
{
    setObjectName(QStringLiteral("quizz"));
    setWindowTitle(da_cp1252(testi::titolo_finestra));
    // A fixed tool window: narrow title bar, no task-bar entry, close button only.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    const auto px = [this](int twips) { return in_pixel(this, twips); };
    // The design places the client area, not the frame.
    setFixedSize(px(12480), px(11130));
    setGeometry(px(240), px(510), px(12480), px(11130));
}

void quizz::crea_controlli()
{
    const auto px = [this](int twips) { return in_pixel(this, twips); };
    const auto posa = [&](QWidget* w, const char* nome, int x, int y, int l, int a) {
        w->setObjectName(QString::fromLatin1(nome));
        w->setGeometry(px(x), px(y), px(l), px(a));
    };

    const QFont fisso = carattere_fisso();
    const auto casella_multi = [&]<typename Casella>(Casella* t, const char* nome, int x, int y,
                                                     int l, int a) {
        posa(t, nome, x, y, l, a);
        t->setFont(fisso);
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setLineWrapMode(Casella::WidgetWidth);
        // A narrow margin leaves room for a full 80-character line (and the "A)" before an
        // answer) without wrapping.
        t->document()->setDocumentMargin(2);
        t->setReadOnly(true);
        return t;
    };
    const auto casella = [&](const char* nome, int x, int y, int l, int a) {
        auto* t = new QLineEdit(this);
        posa(t, nome, x, y, l, a);
        return t;
    };
    const auto etichetta = [&](const char* nome, const Testo& testo, int x, int y, int l, int a) {
        auto* e = new QLabel(da_cp1252(testo), this);
        posa(e, nome, x, y, l, a);
        // Captions are shown as written, never read as markup.
        e->setTextFormat(Qt::PlainText);
        e->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        e->setWordWrap(true);
        return e;
    };
    const auto pulsante = [&](const char* nome, const Testo& testo, int x, int y, int l, int a) {
        auto* p = new PulsanteACapo(da_cp1252(testo), this);
        posa(p, nome, x, y, l, a);
        return p;
    };
    const auto opzione_radio = [&](const char* nome, int x, int y, int l, int a) {
        auto* o = new QRadioButton(this);
        posa(o, nome, x, y, l, a);
        return o;
    };

    // The frame is drawn behind the option buttons, which belong to the window itself.
    cornice_opzioni_ = new QFrame(this);
    posa(cornice_opzioni_, "Frmrisp", 0, 2160, 495, 2295);
    cornice_opzioni_->setFrameShape(QFrame::Box);
    cornice_opzioni_->setFrameShadow(QFrame::Sunken);

    casella_domanda_ = casella_multi(new QPlainTextEdit(this), "Txttesto", 480, 720, 9735, 1455);
    casella_risposte_ =
        casella_multi(new CasellaRisposte(this), "Txtrisposta", 480, 2160, 9735, 2415);
    casella_risposte_->imposta_carattere(fisso);
    {
        // The question is read-only and disabled like the answers, yet as dark as they are.
        QPalette tavolozza = casella_domanda_->palette();
        tavolozza.setColor(QPalette::Disabled, QPalette::Text,
                           tavolozza.color(QPalette::Active, QPalette::Text));
        casella_domanda_->setPalette(tavolozza);
    }
    contatore_domande_ = casella("Txtnumquiz", 1440, 360, 1095, 375);
    etichetta_contatore_ = etichetta("Label1", testi::etichetta_numero, 120, 360, 1335, 375);
    casella_server_ = casella("TxtNomeserver", 7680, 0, 2655, 285);
    casella_server_->setText(da_cp1252(testi::server_iniziale));
    bottone_conferma_ = pulsante("Cmdconferma", testi::bottone_conferma, 10320, 1920, 2055, 615);
    casella_punteggio_ = casella("txtPunteggio", 7680, 360, 1695, 375);
    etichetta_punteggio_ = etichetta("Label2", testi::etichetta_punteggio, 5160, 360, 2535, 375);
    bottone_invio_ = pulsante("Cmdinvio", testi::bottone_invio, 10320, 1200, 1455, 615);
    bottone_scarica_ = pulsante("Cmdsock", testi::bottone_scarica, 10320, 0, 1455, 735);
    // Made A to E: a screen reader meets the window's children in the order they were made.
    // They do not overlap one another, so the order changes nothing on screen.
    opzioni_ = {
        opzione_radio("OptR1", 120, 2280, 255, 255), opzione_radio("OptR2", 120, 2640, 255, 375),
        opzione_radio("OptR3", 120, 3120, 255, 375), opzione_radio("OptR4", 120, 3600, 255, 375),
        opzione_radio("OptR5", 120, 4080, 255, 255)};
    casella_risposte_->imposta_bottoni({opzioni_.begin(), opzioni_.end()});
    etichetta_server_ = etichetta("Label3", testi::etichetta_server, 5160, 0, 2535, 255);
    casella_nome_ = casella("TxtNomealunno", 1440, 0, 3615, 285);
    casella_nome_->setText(da_cp1252(testi::nome_iniziale));
    etichetta_nome_ = etichetta("Label4", testi::etichetta_nome, 120, 0, 2535, 255);
    elenco_pezzi_ = new QListWidget(this);
    posa(elenco_pezzi_, "List1", 10920, 720, 735, 255);
    elenco_pezzi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    elenco_pezzi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    etichetta_byte_ = etichetta("Label6", testi::etichetta_byte, 10320, 720, 495, 375);
    figura_ = new QLabel(this);
    posa(figura_, "Pictimg", 0, 4440, 12495, 6735);
    figura_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    didascalia_figura_ =
        etichetta("LBLimmagine", testi::etichetta_immagine, 10320, 4080, 1815, 495);
    didascalia_figura_->setAlignment(Qt::AlignCenter);
    pannello_tempo_ = etichetta("Lbl_tempo", testi::etichetta_tempo, 10320, 2640, 2055, 855);
    {
        // The system's menu-text colour, as the platform's menu palette gives it.
        QPalette tavolozza = pannello_tempo_->palette();
        const QPalette menu = QApplication::palette("QMenu");
        for (auto gruppo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            tavolozza.setColor(gruppo, QPalette::WindowText,
                               menu.color(gruppo, QPalette::WindowText));
        pannello_tempo_->setPalette(tavolozza);
    }
    etichetta_ip_ = etichetta("LBLip", Testo(), 3000, 360, 2055, 375);

    // Labels lie beneath the boxes they overlap. The picture stands in front of everything: its
    // box starts a few pixels above the bottom of the answers box and the frame, and a picture is
    // shown whole.
    for (QLabel* e : {etichetta_contatore_, etichetta_punteggio_, etichetta_server_,
                      etichetta_nome_, etichetta_byte_})
        e->lower();
    cornice_opzioni_->lower();
    figura_->raise();

    if (const auto carattere = carattere_finestra()) setFont(*carattere);
    adatta_didascalie();
    // Made after the captions are fitted: it covers no label then.
    segno_fuoco_ = new SegnoFuoco(this);

    // Design state: the name box is the way in.
    casella_domanda_->setEnabled(false);
    casella_risposte_->setEnabled(false);
    contatore_domande_->setEnabled(false);
    contatore_domande_->hide();
    casella_server_->setEnabled(false);
    casella_punteggio_->setEnabled(false);
    casella_punteggio_->hide();
    bottone_scarica_->setEnabled(false);
    elenco_pezzi_->setEnabled(false);
    didascalia_figura_->hide();
    pannello_tempo_->hide();
    bottone_invio_->setEnabled(false);
    bottone_conferma_->setEnabled(false);
    casella_nome_->setEnabled(true);
    for (QRadioButton* o : opzioni_)
        o->setEnabled(false);

    // Keyboard order as designed; controls that cannot take focus are skipped by Qt.
    const QList<QWidget*> ordine = {casella_domanda_, casella_risposte_, contatore_domande_,
                                    casella_server_,  bottone_conferma_, casella_punteggio_,
                                    bottone_invio_,   bottone_scarica_,  opzioni_[1],
                                    opzioni_[2],      opzioni_[3],       opzioni_[4],
                                    opzioni_[0],      casella_nome_,     elenco_pezzi_};
    for (int k = 1; k < ordine.size(); ++k)
        setTabOrder(ordine[k - 1], ordine[k]);
}

void quizz::collega_eventi()
{
    casella_nome_->installEventFilter(this);
    casella_server_->installEventFilter(this);
    connect(bottone_scarica_, &QPushButton::clicked, svolgimento_, &Svolgimento::scarica);
    connect(bottone_conferma_, &QPushButton::clicked, svolgimento_, &Svolgimento::conferma);
    connect(bottone_invio_, &QPushButton::clicked, this, &quizz::invio_cliccato);
}

void quizz::invio_cliccato()
{
    // From here on the student may enlarge the window to read the review; it stays a tool window.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    bottone_invio_->setEnabled(false);
    svolgimento_->invia_esiti();
}

QRadioButton* quizz::opzione(int k) const
{
    return k >= 1 && k <= int(opzioni_.size()) ? opzioni_[k - 1] : nullptr;
}

void quizz::closeEvent(QCloseEvent* evento)
{
    // Every close request is refused; the program ends only through termina().
    if (svolgimento_->fase() != Fase::Terminata) evento->ignore();
}

bool quizz::eventFilter(QObject* oggetto, QEvent* evento)
{
    // A left-button click (released over the box) opens the next step, and so does Enter typed in
    // it; focus alone enables nothing. Filters see events of disabled boxes too, so the state is
    // checked here.
    if (evento->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(evento);
        auto* casella = qobject_cast<QWidget*>(oggetto);
        const bool clic = mouse->button() == Qt::LeftButton && casella && casella->isEnabled() &&
                          casella->rect().contains(mouse->position().toPoint());
        if (clic && casella == casella_nome_)
            nome_cliccato();
        else if (clic && casella == casella_server_)
            server_cliccato();
    }
    if (evento->type() == QEvent::KeyPress &&
        tasto_premuto(oggetto, static_cast<QKeyEvent*>(evento)))
        return true;
    return QWidget::eventFilter(oggetto, evento);
}

void quizz::nome_cliccato()
{
    casella_server_->setEnabled(true);
    casella_server_->show();
}

void quizz::server_cliccato()
{
    bottone_scarica_->setEnabled(true);
    bottone_scarica_->show();
}

Testo quizz::testo_di(const QWidget* controllo)
{
    const QString mostrato = testo_mostrato(controllo);
    const QVariant byte = controllo->property(proprieta_byte);
    if (byte.isValid() && per_schermo(byte.toByteArray()) == mostrato) return byte.toByteArray();
    Testo t = a_cp1252(mostrato);
    if (qobject_cast<const QPlainTextEdit*>(controllo) || qobject_cast<const QTextEdit*>(controllo))
        t.replace("\n", "\r\n");
    return t;
}

void quizz::imposta_testo(QWidget* controllo, const Testo& testo)
{
    controllo->setProperty(proprieta_byte, testo);
    mostra_testo(controllo, per_schermo(testo));
}

void quizz::aggiungi_testo(QWidget* controllo, const Testo& testo)
{
    imposta_testo(controllo, testo_di(controllo) + testo);
}
