// What a screen reader finds in the window: Italian names and descriptions for every control the
// student uses, updated with each question, and a clock panel that is read on request and speaks
// by itself only when 10, 5 and 1 minutes remain.

#include "window/quizz.h"
#include "window/risposte.h"

#include "core/cp1252.h"
#include "testrun/testi.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTimer>

namespace {

// The clock panel: a fixed name, so that the text changing every second makes no event; its
// current text is the description, read when asked for.
class AccessoPannello : public QAccessibleWidget
{
  public:
    explicit AccessoPannello(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* pannello = static_cast<const QLabel*>(widget());
        if (t == QAccessible::Name) return pannello->accessibleName();
        if (t == QAccessible::Description) return pannello->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* fabbrica(const QString& classe, QObject* oggetto)
{
    if (classe == QLatin1String("QLabel") && oggetto &&
        oggetto->objectName() == QLatin1String("Lbl_tempo") &&
        qobject_cast<quizz*>(oggetto->parent()))
        return new AccessoPannello(static_cast<QWidget*>(oggetto));
    return nullptr;
}

QString senza_blank_finali(QString t)
{
    while (t.endsWith(u' '))
        t.chop(1);
    return t;
}

} // namespace

void quizz::collega_accessibilita()
{
    static const bool installata = [] {
        QAccessible::installFactory(fabbrica);
        return true;
    }();
    Q_UNUSED(installata);
    // The panel may already have the plain label's interface, made when its text was first set.
    if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(pannello_tempo_);
        i && !dynamic_cast<AccessoPannello*>(i))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));

    casella_nome_->setAccessibleName(da_cp1252(testi::accesso_nome));
    casella_nome_->setAccessibleDescription(da_cp1252(testi::accesso_nome_come));
    casella_server_->setAccessibleName(da_cp1252(testi::accesso_server));
    casella_server_->setAccessibleDescription(da_cp1252(testi::accesso_server_come));
    bottone_scarica_->setAccessibleDescription(da_cp1252(testi::accesso_scarica));
    bottone_conferma_->setAccessibleDescription(da_cp1252(testi::accesso_conferma));
    bottone_invio_->setAccessibleDescription(da_cp1252(testi::accesso_invio));
    casella_domanda_->setAccessibleName(da_cp1252(testi::accesso_domanda));
    casella_risposte_->setAccessibleName(da_cp1252(testi::accesso_risposte));
    contatore_domande_->setAccessibleName(da_cp1252(testi::accesso_numero));
    casella_punteggio_->setAccessibleName(da_cp1252(testi::accesso_punteggio));
    elenco_pezzi_->setAccessibleName(da_cp1252(testi::accesso_byte));
    etichetta_ip_->setAccessibleName(da_cp1252(testi::accesso_ip));
    figura_->setAccessibleName(da_cp1252(testi::accesso_figura));
    pannello_tempo_->setAccessibleName(da_cp1252(testi::etichetta_tempo));
    for (int k = 1; k <= 5; ++k)
        opzione(k)->setAccessibleName(da_cp1252(testi::accesso_opzione).arg(QChar(u'A' + k - 1)));

    connect(svolgimento_, &Svolgimento::secondo, this, &quizz::avvisa_tempo);
}

void quizz::descrivi_domanda()
{
    // The question's lines without the blanks that fill the fields, empty lines left out.
    QStringList righe;
    for (const QString& r : casella_domanda_->toPlainText().split(u'\n')) {
        const QString t = senza_blank_finali(r);
        if (!t.isEmpty()) righe << t;
    }
    casella_domanda_->setAccessibleDescription(righe.join(u'\n'));

    // Each option as its letter and its answer.
    QStringList risposte(5);
    for (QTextBlock b = casella_risposte_->document()->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        if (t.size() >= 2 && t.at(1) == u')' && t.at(0) >= u'A' && t.at(0) <= u'E')
            risposte[t.at(0).unicode() - u'A'] = senza_blank_finali(t.mid(2));
    }
    for (int k = 1; k <= 5; ++k) {
        const QChar lettera(u'A' + k - 1);
        const QString& a = risposte[k - 1];
        opzione(k)->setAccessibleName(
            a.isEmpty() ? da_cp1252(testi::accesso_opzione).arg(lettera)
                        : da_cp1252(testi::accesso_opzione_con_testo).arg(lettera).arg(a));
    }
}

void quizz::avvisa_tempo()
{
    // Only a tick that crosses a threshold speaks (the most urgent one crossed), so a clock
    // started again, or started with less than 10 minutes, says nothing false.
    const qint64 resto = svolgimento_->cronometro().secondi_rimanenti();
    const qint64 prima = ultimo_resto_;
    ultimo_resto_ = resto;
    if (prima < 0 || resto < 0) return;
    for (const int minuti : {1, 5, 10}) {
        if (!(prima > minuti * 60 && resto <= minuti * 60)) continue;
        const QString avviso = minuti == 1 ? da_cp1252(testi::accesso_manca_un_minuto)
                                           : da_cp1252(testi::accesso_mancano_minuti).arg(minuti);
        pannello_tempo_->setAccessibleName(da_cp1252(testi::etichetta_tempo) +
                                           QStringLiteral(": ") + avviso);
        QAccessibleEvent evento(pannello_tempo_, QAccessible::Alert);
        QAccessible::updateAccessibility(&evento);
        return;
    }
}
