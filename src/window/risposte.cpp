#include "window/risposte.h"

#include <QAbstractTextDocumentLayout>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

namespace {

// The option position an answer block stands for: "A)" is 1 ... "E)" is 5; 0 for other text.
int posizione_di(const QTextBlock& blocco)
{
    const QString t = blocco.text();
    if (t.size() < 2 || t.at(1) != u')') return 0;
    const char16_t c = t.at(0).unicode();
    return c >= u'A' && c <= u'E' ? int(c - u'A') + 1 : 0;
}

// Room above a block. The layout ignores the top margin of the document's first block, so
// there the room goes into the top margin of the document's frame.
void imposta_margine(QTextDocument* documento, const QTextBlock& blocco, qreal margine)
{
    if (blocco == documento->begin()) {
        QTextFrameFormat cornice = documento->rootFrame()->frameFormat();
        const qreal voluto = documento->documentMargin() + margine;
        if (qFuzzyCompare(cornice.topMargin() + 1.0, voluto + 1.0)) return;
        cornice.setTopMargin(voluto);
        documento->rootFrame()->setFrameFormat(cornice);
        return;
    }
    QTextBlockFormat formato = blocco.blockFormat();
    if (qFuzzyCompare(formato.topMargin() + 1.0, margine + 1.0)) return;
    formato.setTopMargin(margine);
    QTextCursor cursore(blocco);
    cursore.setBlockFormat(formato);
}

// Vertical centre of the first line of a block, in document coordinates.
qreal centro_prima_riga(QTextDocument* documento, const QTextBlock& blocco)
{
    documento->documentLayout()->blockBoundingRect(blocco); // lays the document out this far
    const QTextLayout* layout = blocco.layout();
    if (!layout || layout->lineCount() == 0) return 0;
    const QTextLine riga = layout->lineAt(0);
    return layout->position().y() + riga.y() + riga.height() / 2;
}

} // namespace

CasellaRisposte::CasellaRisposte(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!in_corso_) allinea();
    });
}

void CasellaRisposte::imposta_bottoni(const QList<QRadioButton*>& bottoni)
{
    bottoni_.clear();
    for (QRadioButton* b : bottoni)
        bottoni_.append(b);
    allinea();
}

void CasellaRisposte::imposta_carattere(const QFont& carattere)
{
    carattere_ = carattere;
    allinea();
}

qreal CasellaRisposte::centro_bottone(int k) const
{
    if (k < 1 || k > bottoni_.size() || !bottoni_[k - 1] || !parentWidget()) return -1;
    const QRadioButton* b = bottoni_[k - 1];
    // The circle the student sees, as the style places it inside the button.
    QStyleOptionButton opzione;
    opzione.initFrom(b);
    opzione.rect = b->rect();
    const QRectF cerchio = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opzione, b);
    const qreal nel_genitore = b->geometry().top() + cerchio.center().y();
    // Both widgets share the window as parent; the viewport starts inside this box's frame.
    return nel_genitore - geometry().top() - contentsRect().top() - viewportMargins().top();
}

bool CasellaRisposte::prova_margini()
{
    QTextDocument* documento = document();
    for (QTextBlock b = documento->begin(); b.isValid(); b = b.next())
        imposta_margine(documento, b, 0);

    // Top to bottom: each block is measured with the margins above it already in place.
    bool tutto_a_posto = true;
    for (QTextBlock b = documento->begin(); b.isValid(); b = b.next()) {
        const int k = posizione_di(b);
        const qreal voluto = centro_bottone(k);
        if (k == 0 || voluto < 0) continue;
        const qreal margine = voluto - centro_prima_riga(documento, b);
        if (margine < -0.5) tutto_a_posto = false;
        if (margine > 0) imposta_margine(documento, b, margine);
    }
    return tutto_a_posto;
}

void CasellaRisposte::allinea()
{
    if (in_corso_) return;
    in_corso_ = true;
    if (carattere_ != QFont()) {
        // Start from the wanted face each time; shrink in small steps while an answer block is
        // too tall for the room before the next button, down to 6 points at the least.
        QFont f = carattere_;
        const qreal punti = carattere_.pointSizeF();
        setFont(f);
        constexpr qreal minimo = 6.0;
        for (int passo = 1; !prova_margini() && punti - 0.25 * passo >= minimo; ++passo) {
            f.setPointSizeF(punti - 0.25 * passo);
            setFont(f);
        }
    } else {
        prova_margini();
    }
    in_corso_ = false;
}

void CasellaRisposte::resizeEvent(QResizeEvent* evento)
{
    QTextEdit::resizeEvent(evento);
    allinea();
}

void CasellaRisposte::showEvent(QShowEvent* evento)
{
    QTextEdit::showEvent(evento);
    allinea();
}
