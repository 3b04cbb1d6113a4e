#pragma once

#include <QList>
#include <QPointer>
#include <QTextEdit>

class QRadioButton;

// The answers box. Each answer ("A)" ... "E)") is laid so that its first line stands level with
// its option button, whatever the font and its wrapping: the buttons keep their places and every
// answer block gets the room down to its button. An answer block that would push the next one
// past its button (a wrapped answer in a wide face) makes the box try a smaller size until every
// answer is level again.
class CasellaRisposte : public QTextEdit
{
    Q_OBJECT

  public:
    explicit CasellaRisposte(QWidget* parent = nullptr);

    // The option buttons of positions 1..5, in order; the answer of letter k is level with
    // bottoni[k-1].
    void imposta_bottoni(const QList<QRadioButton*>& bottoni);
    // The face the answers are shown in when they fit; a smaller one is tried only when needed.
    void imposta_carattere(const QFont& carattere);
    // Lays the answers against the buttons again (called by itself on every change).
    void allinea();

    // Vertical centre of the option button of position k (1..5), in viewport coordinates.
    qreal centro_bottone(int k) const;

  protected:
    void resizeEvent(QResizeEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

  private:
    // Top margins that bring each answer's first line to its button; false when a block is too
    // tall for the room before the next button.
    bool prova_margini();

    QList<QPointer<QRadioButton>> bottoni_;
    QFont carattere_;
    bool in_corso_ = false;
};
