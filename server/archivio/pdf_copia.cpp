/*
 * Draws students' copies as A4 PDF pages and then adds bookmarks to a finished file.
 * `carica_caratteri` must succeed first, since the styles take their font families from it.
 * `DocumentoCopie::impagina` measures a copy into blocks, splits them into pages and only then
 * writes the "page x of y" footers; `aggiungi` draws that layout into a document, and `chiudi`
 * completes the PDF. `aggiungi_segnalibri` works on the closed file: it reads the cross-reference
 * table back and appends new objects after the old end, leaving the bytes already there as they
 * are.
 */
#include "server/archivio/pdf_copia.h"

#include "core/testo_sicuro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <functional>

namespace {

constexpr int risoluzione = 300; // dots per inch of the drawing
constexpr qreal margine_mm = 15;

// Millimetres to dots: 25.4 mm are 300 dots, so the 15 mm margin is about 177.
qreal mm(qreal v)
{
    return v * risoluzione / 25.4;
}

struct Caratteri
{
    QString normale;
    QString grassetto;
};
// One set of families for the whole process, with no lock: it has to be filled before a second
// thread starts drawing, because `carattere` reads it at drawing time too.
Caratteri& caratteri()
{
    static Caratteri c;
    return c;
}

QString famiglia(const QString& percorso)
{
    // A file that cannot be loaded gives id -1, which has no families, so the result is empty and
    // the caller tries elsewhere.
    const int id = QFontDatabase::addApplicationFont(percorso);
    const QStringList famiglie = QFontDatabase::applicationFontFamilies(id);
    return famiglie.isEmpty() ? QString() : famiglie.first();
}

enum class Stile { Normale, Grassetto, Piccolo, Titolo };

QFont carattere(Stile s)
{
    QFont f(s == Stile::Normale || s == Stile::Piccolo ? caratteri().normale
                                                       : caratteri().grassetto);
    f.setPointSizeF(s == Stile::Titolo ? 14 : s == Stile::Piccolo ? 8 : 9.5);
    // The bold file may carry the same family name as the regular one, so the weight has to be
    // asked for as well.
    if (s == Stile::Grassetto || s == Stile::Titolo) f.setBold(true);
    return f;
}

QString data(const QDateTime& t)
{
    return t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

QString ora(const QDateTime& t)
{
    // An invalid time is spelled out here, while `data` gives an empty text for one.
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("HH:mm:ss"))
                       : QStringLiteral("non nota");
}

QString visibile(const QString& t)
{
    return testo_visibile(t);
}

// A piece of the page that is measured first and drawn later, once the pages are counted.
struct Blocco
{
    // Its height in dots, fixed at layout: the next block is placed this far below `y`.
    qreal altezza = 0;
    // Holds copies of all it draws and no pointer to the Impaginazione that made it, which is gone
    // by the time a layout is drawn.
    std::function<void(QPainter&, qreal y)> disegna;
};

// Lays out and draws copies on a paint device of A4 pages.
class Impaginazione
{
  public:
    // Sizes come from the device in dots, about 2480 across for A4 at 300 dpi; less two margins of
    // 177, some 2126 are left for text. The device must have no margins of its own, or they would
    // be counted twice.
    explicit Impaginazione(QPaintDevice* d)
        : dispositivo_(d), larghezza_(d->width()), altezza_(d->height()),
          sinistra_(mm(margine_mm)), utile_(larghezza_ - 2 * mm(margine_mm))
    {
    }

    qreal alto(Stile s, const QString& testo, qreal larghezza) const
    {
        // The questions and answers are the same on every copy of a class: measured once.
        static QHash<QString, qreal> misure;
        // The device is not in the key, so a stored height holds only while the documents share
        // one resolution, as the DocumentoCopie constructor sets it. The cache has no lock: lay
        // out on one thread at a time. Drawing does not come through here.
        const QString chiave = QStringLiteral("%1 %2 ").arg(int(s)).arg(larghezza) + testo;
        if (const auto it = misure.constFind(chiave); it != misure.cend()) return *it;
        const QFontMetricsF fm(carattere(s), dispositivo_);
        // An empty text still takes one line, so an empty value keeps its row open. For the others
        // the rectangle is practically endless downwards, and only the width limits the wrapped
        // text.
        const qreal h =
            testo.isEmpty()
                ? fm.height()
                : fm.boundingRect(QRectF(0, 0, larghezza, 1e7), Qt::TextWordWrap, testo).height();
        // Names and addresses differ from copy to copy and would make the cache grow with the
        // number of students; emptying it costs only new measurements.
        if (misure.size() > 20000) misure.clear();
        misure.insert(chiave, h);
        return h;
    }
    qreal largo(Stile s, const QString& testo) const
    {
        return QFontMetricsF(carattere(s), dispositivo_).horizontalAdvance(testo);
    }

    // A paragraph, wrapped, `rientro` from the left margin.
    Blocco paragrafo(Stile s, const QString& testo, qreal rientro = 0, QColor colore = Qt::black)
    {
        // Positions go into locals because the lambda copies what it names: naming `sinistra_`
        // inside it would capture `this`, which does not outlive the layout.
        const qreal x = sinistra_ + rientro;
        const qreal w = utile_ - rientro;
        const qreal h = alto(s, testo, w);
        return {h, [=](QPainter& p, qreal y) {
                    p.setFont(carattere(s));
                    p.setPen(colore);
                    // The same width and wrapping as when measured, so the lines break where the
                    // height `h` expects them.
                    p.drawText(QRectF(x, y, w, h), Qt::TextWordWrap, testo);
                }};
    }

    // A row of the header: one or two "label: value" cells.
    Blocco campi(const QList<std::pair<QString, QString>>& celle)
    {
        // The list must not be empty, as its size is the divisor. Two cells get about 1063 dots
        // each, a single one the whole width.
        const qreal colonna = utile_ / celle.size();
        qreal h = 0;
        QList<std::tuple<qreal, qreal, QString, QString>> pezzi; // x, label width, label, value
        for (int i = 0; i < celle.size(); ++i) {
            const QString etichetta = celle[i].first + QStringLiteral(": ");
            const qreal le = largo(Stile::Grassetto, etichetta);
            // A value wraps in what its label leaves of the column, less a 2 mm gap before the
            // next cell; the tallest value sets the height of the row.
            h = qMax(h, alto(Stile::Normale, celle[i].second, colonna - le - mm(2)));
            pezzi.append({sinistra_ + i * colonna, le, etichetta, celle[i].second});
        }
        return {h, [=](QPainter& p, qreal y) {
                    p.setPen(Qt::black);
                    for (const auto& [x, le, etichetta, valore] : pezzi) {
                        p.setFont(carattere(Stile::Grassetto));
                        p.drawText(QRectF(x, y, le, h), Qt::AlignLeft | Qt::AlignTop, etichetta);
                        p.setFont(carattere(Stile::Normale));
                        p.drawText(QRectF(x + le, y, colonna - le - mm(2), h), Qt::TextWordWrap,
                                   valore);
                    }
                }};
    }

    Blocco riga_orizzontale()
    {
        const qreal x = sinistra_, w = utile_;
        // The line runs through the middle of a 3 mm band, leaving 1.5 mm free on either side.
        return {mm(3), [=](QPainter& p, qreal y) {
                    p.setPen(QPen(Qt::black, mm(0.3)));
                    p.drawLine(QPointF(x, y + mm(1.5)), QPointF(x + w, y + mm(1.5)));
                }};
    }

    Blocco spazio(qreal h) { return {h, [](QPainter&, qreal) {}}; }

    // The blocks that `aggiungi` repeats at the top of each page of the copy. Their number and
    // height vary with the data (long names wrap, the import row is optional), so `pagine`
    // measures them instead of assuming a size.
    QList<Blocco> testata(const CopiaProva& c)
    {
        QList<Blocco> b;
        QStringList classe;
        if (!c.scuola.isEmpty()) classe << c.scuola;
        if (!c.classe.isEmpty()) classe << QStringLiteral("classe ") + c.classe;
        b << paragrafo(Stile::Piccolo,
                       classe.isEmpty() ? QStringLiteral("Copia della prova per l'archivio")
                                        : classe.join(QStringLiteral(" · ")) +
                                              QStringLiteral(" · copia della prova per l'archivio"),
                       0, Qt::darkGray);
        b << paragrafo(Stile::Titolo, visibile(c.nome()));
        b << campi({{QStringLiteral("Prova"), c.titolo.isEmpty() ? QStringLiteral("(senza titolo)")
                                                                  : visibile(c.titolo)},
                    {QStringLiteral("Data"), data(c.consegnato)}});
        b << campi({{QStringLiteral("File"), visibile(c.file_questionario)},
                    {QStringLiteral("PC"), visibile(c.indirizzo)}});
        b << campi({{QStringLiteral("Impronta SHA-256"), c.impronta_questionario}});
        b << campi({{QStringLiteral("Prova ricevuta alle"), ora(c.scaricato)},
                    {QStringLiteral("Consegnata alle"), ora(c.consegnato)}});
        b << campi({{QStringLiteral("Nome digitato"), visibile(c.nome_digitato)},
                    {QStringLiteral("Nome assegnato"), c.nome_assegnato.isEmpty()
                                                           ? QStringLiteral("(lo stesso)")
                                                           : visibile(c.nome_assegnato)}});
        b << campi({{QStringLiteral("Risposte esatte"),
                     QStringLiteral("%1 su %2").arg(c.esatte).arg(c.totale)},
                    {QStringLiteral("Punteggio"), c.punteggio + QStringLiteral(" centesimi")}});
        b << campi({{QStringLiteral("Voto"), c.voto + QStringLiteral(" (scala ") + c.scala +
                                                 QLatin1Char(')')},
                    {QStringLiteral("Tempo aggiuntivo"),
                     c.concessione.isEmpty() ? QStringLiteral("nessuno") : c.concessione}});
        b << campi({{QStringLiteral("Da verificare"),
                     c.da_verificare.isEmpty() ? QStringLiteral("no")
                                               : visibile(c.da_verificare.join(QStringLiteral("; ")))}});
        if (!c.importato_da.isEmpty())
            b << campi({{QStringLiteral("Importato"),
                         QStringLiteral("risultato importato dal file di recupero \"%1\"")
                             .arg(visibile(c.importato_da))}});
        b << riga_orizzontale();
        return b;
    }

    QList<Blocco> corpo(const CopiaProva& c)
    {
        QList<Blocco> b;
        // The note comes before the questions because, without that knowledge, an answer confirmed
        // by the client at the end of the time looks like a choice of the student.
        if (!c.dopo_tempo_noto)
            b << paragrafo(Stile::Piccolo,
                           QStringLiteral("Le risposte date dopo la fine del tempo non si possono "
                                          "distinguere dalle altre: il client non l'ha comunicato "
                                          "(risultato importato o ultimo stato non ricevuto)."),
                           0, Qt::darkGray)
              << spazio(mm(2));
        if (c.domande.isEmpty())
            b << paragrafo(Stile::Normale, QStringLiteral("Il questionario non è disponibile: "
                                                          "le domande non sono riportate."));
        for (const DomandaCopia& d : c.domande)
            b << domanda(d);
        return b;
    }

    // A question as one block: it is never split between two pages.
    Blocco domanda(const DomandaCopia& d)
    {
        // Every part is built and measured before the block exists, since the block's height is
        // their sum.
        QList<Blocco> parti;
        QString titolo = QStringLiteral("Domanda %1").arg(d.numero);
        if (d.rettifica)
            titolo += QStringLiteral(" — rettificata il %1: risposta esatta %2, prima %3")
                          .arg(data(d.rettifica->quando), d.rettifica->chiave_nuova,
                               d.rettifica->chiave_originale);
        parti << paragrafo(Stile::Grassetto, titolo);
        parti << paragrafo(Stile::Normale, visibile(d.testo), mm(4));
        if (!d.media.isEmpty()) {
            const QString tipo = d.tipo_media == TipoMedia::Immagine    ? QStringLiteral("Immagine")
                                 : d.tipo_media == TipoMedia::Documento ? QStringLiteral("Documento")
                                                                         : QStringLiteral("Collegamento");
            parti << paragrafo(Stile::Piccolo, tipo + QStringLiteral(": ") + visibile(d.media),
                               mm(4), Qt::darkGray);
        }
        // When the time ran out no answer is marked as the student's, though `scelta` still holds
        // the one the result records; the key keeps its mark.
        const bool scelta = d.risposta == DomandaCopia::Risposta::Scelta;
        for (int i = 0; i < d.risposte.size(); ++i) {
            const int n = i + 1;
            QString t = lettera_risposta(n) + QStringLiteral(")  ") + visibile(d.risposte[i]);
            QStringList segni;
            if (scelta && n == d.scelta) segni << QStringLiteral("risposta dello studente");
            // This is the questionnaire's key, even after a correction: the new key appears in the
            // heading only. An answer that is both gets "[risposta dello studente, risposta
            // esatta]".
            if (n == d.corretta) segni << QStringLiteral("risposta esatta");
            if (!segni.isEmpty()) t += QStringLiteral("   [") + segni.join(QStringLiteral(", ")) +
                                      QLatin1Char(']');
            // The marks are already in the text, so they count in the wrapping and in the height.
            Blocco r = paragrafo(n == d.corretta ? Stile::Grassetto : Stile::Normale, t, mm(10));
            if (scelta && n == d.scelta) {
                // The student's answer on a tint: green when right, red when wrong.
                const QColor fondo = d.esatta ? QColor(0xd9, 0xf2, 0xd9) : QColor(0xf8, 0xd7, 0xd7);
                // The tint starts 2 mm left of the text, which is indented by 10 mm, and ends at
                // the same right margin.
                const qreal x = sinistra_ + mm(8), w = utile_ - mm(8), h = r.altezza;
                // The new function keeps a copy of the old one, taken before the assignment
                // replaces it. The fill has to come first, or it would cover the text.
                r.disegna = [x, w, h, fondo, disegna = r.disegna](QPainter& p, qreal y) {
                    p.fillRect(QRectF(x, y, w, h), fondo);
                    disegna(p, y);
                };
            }
            parti << r;
        }
        QString esito;
        if (!scelta)
            esito = QStringLiteral("Risposta dello studente: senza risposta: tempo scaduto · "
                                   "risposta esatta: %1 · contata come %2 nel punteggio")
                        .arg(lettera_risposta(d.corretta),
                             d.esatta ? QStringLiteral("esatta") : QStringLiteral("errata"));
        else
            esito = QStringLiteral("Risposta dello studente: %1 · risposta esatta: %2 · %3")
                        .arg(lettera_risposta(d.scelta), lettera_risposta(d.corretta),
                             d.esatta ? QStringLiteral("ESATTA") : QStringLiteral("ERRATA"));
        // The colour follows `esatta`, not a comparison with the key: if the key A was corrected
        // to B, a student who chose B gets green although the mark for the key is on A.
        parti << paragrafo(Stile::Grassetto, esito, mm(4),
                           d.esatta ? QColor(0x1b, 0x6e, 0x1b) : QColor(0xa0, 0x10, 0x10));
        parti << spazio(mm(3));

        qreal h = 0;
        for (const Blocco& p : parti)
            h += p.altezza;
        // `y` is a copy, so moving it down from part to part does not shift the caller's position.
        return {h, [parti](QPainter& p, qreal y) {
                    for (const Blocco& b : parti) {
                        b.disegna(p, y);
                        y += b.altezza;
                    }
                }};
    }

    Blocco piede(const CopiaProva& c, int pagina, int pagine)
    {
        QString uscite;
        // A negative count means not known and leaves the left side of the footer empty; the
        // seconds are left out on their own when only they are negative.
        if (c.uscite >= 0)
            uscite = QStringLiteral("Uscite dalla finestra della prova: %1").arg(c.uscite) +
                     (c.secondi_fuori >= 0 ? QStringLiteral(", %1 fuori in tutto")
                                                 .arg(quanti(c.secondi_fuori, "secondo", "secondi"))
                                           : QString());
        const QString numero = QStringLiteral("pagina %1 di %2").arg(pagina).arg(pagine);
        const qreal x = sinistra_, w = utile_;
        return {alto(Stile::Piccolo, numero, w), [=](QPainter& p, qreal y) {
                    p.setFont(carattere(Stile::Piccolo));
                    p.setPen(Qt::black);
                    // Three quarters of the width, so that a long text wraps before it reaches the
                    // page number at the right.
                    p.drawText(QRectF(x, y, w * 0.75, mm(10)), Qt::AlignLeft | Qt::AlignTop,
                               uscite);
                    p.drawText(QRectF(x, y, w, mm(10)), Qt::AlignRight | Qt::AlignTop, numero);
                }};
    }

    // The pages of a copy: for each, the body's blocks that fall on it.
    QList<QList<Blocco>> pagine(const QList<Blocco>& testata, const QList<Blocco>& corpo) const
    {
        qreal alta = 0;
        for (const Blocco& b : testata)
            alta += b.altezza;
        // Must match the way `aggiungi` draws: top margin, header, then a 2 mm gap. A change to
        // one without the other makes the body run into the footer or leaves a gap.
        const qreal inizio = mm(margine_mm) + alta + mm(2);
        // On a sheet of 297 mm the body ends at 274 mm and the footer starts at 278 mm, see
        // `piede_y`.
        const qreal fine = altezza_ - mm(margine_mm) - mm(8);
        // There is one page from the start, so a copy with an empty body still gets its header and
        // footer.
        QList<QList<Blocco>> p(1);
        qreal y = inizio;
        for (const Blocco& b : corpo) {
            // A block that does not fit moves whole to the next page. The test for an empty page
            // lets a block taller than a page go on a fresh one without leaving a blank page
            // before it.
            if (y + b.altezza > fine && !p.last().isEmpty()) {
                p.append(QList<Blocco>());
                y = inizio;
            }
            p.last().append(b);
            y += b.altezza;
        }
        return p;
    }

    qreal margine_alto() const { return mm(margine_mm); }
    qreal piede_y() const { return altezza_ - mm(margine_mm) - mm(4); }

  private:
    QPaintDevice* dispositivo_;
    qreal larghezza_;
    qreal altezza_;
    qreal sinistra_;
    qreal utile_;
};

} // namespace

// The pages of a copy, measured: drawing them reads only what is here, so two threads may draw
// one layout into their own documents at once.
struct CopiaImpaginata
{
    // Drawn again on each page, from the same measured blocks.
    QList<Blocco> testata;
    QList<QList<Blocco>> pagine;
    QList<Blocco> piedi; // one per page
    // This and `piede_y` are kept here so that drawing needs neither the Impaginazione nor the
    // device it measured on.
    qreal margine_alto = 0;
    qreal piede_y = 0;
};

bool carica_caratteri(QString& errore)
{
    Caratteri& c = caratteri();
    // Once both families are known the later calls do nothing, so each caller may ask again.
    if (!c.normale.isEmpty() && !c.grassetto.isEmpty()) return true;
    // The folder beside the program comes first, then the places where Linux distributions install
    // the package.
    QStringList cartelle{QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"),
                         QStringLiteral("/usr/share/fonts/truetype/liberation"),
                         QStringLiteral("/usr/share/fonts/truetype/liberation2")};
    for (const QString& cartella : cartelle) {
        const QString normale = cartella + QStringLiteral("/LiberationSans-Regular.ttf");
        const QString grassetto = cartella + QStringLiteral("/LiberationSans-Bold.ttf");
        // Both faces must come from the same folder: one with only the regular file is passed
        // over.
        if (!QFileInfo::exists(normale) || !QFileInfo::exists(grassetto)) continue;
        c.normale = famiglia(normale);
        c.grassetto = famiglia(grassetto);
        if (!c.normale.isEmpty() && !c.grassetto.isEmpty()) return true;
    }
    errore = QStringLiteral("il carattere Liberation Sans (LiberationSans-Regular.ttf e "
                            "LiberationSans-Bold.ttf) non si trova in %1: installa il pacchetto "
                            "fonts-liberation")
                 .arg(cartelle.join(QStringLiteral(", ")));
    return false;
}

DocumentoCopie::DocumentoCopie(QIODevice* uscita, const QString& titolo)
    : uscita_(uscita), pdf_(new QPdfWriter(uscita)), pittore_(new QPainter)
{
    // PDF/A-1 builds on PDF 1.4, which knows only the classic cross-reference table: the form
    // `leggi_oggetto` can read. A later PDF version could break the bookmarks.
    pdf_->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    // `mm` converts with this same constant, so the device and the drawing must not be given
    // different resolutions.
    pdf_->setResolution(risoluzione);
    pdf_->setPageSize(QPageSize(QPageSize::A4));
    // The device then covers the whole sheet, and Impaginazione takes off its own 15 mm.
    pdf_->setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf_->setTitle(titolo);
    pdf_->setCreator(QStringLiteral("Quadrivo"));
}

DocumentoCopie::~DocumentoCopie()
{
    // The painter has to end while the writer it draws on still exists, hence also the order of
    // the two deletions. Ending it writes to `uscita_`, which is not owned and must outlive this
    // object.
    if (pittore_->isActive()) pittore_->end();
    delete pittore_;
    delete pdf_;
}

bool DocumentoCopie::inizia_pagina()
{
    // Beginning to paint opens the first page by itself; calling `newPage` there too would leave a
    // blank sheet in front. The count moves only when a page was really opened.
    if (pagine_ == 0) {
        if (!pittore_->begin(pdf_)) return false;
    } else if (!pdf_->newPage()) {
        return false;
    }
    ++pagine_;
    return true;
}

bool DocumentoCopie::aggiungi(const CopiaProva& c)
{
    return aggiungi_a(c, {this});
}

bool DocumentoCopie::aggiungi_a(const CopiaProva& c, const QList<DocumentoCopie*>& documenti)
{
    if (documenti.isEmpty()) return true;
    // Every document has the same pages and resolution: one layout serves them all.
    const std::shared_ptr<const CopiaImpaginata> impaginata = documenti.first()->impagina(c);
    // Stops at the first document that fails: those before it already hold the copy, those after
    // it do not.
    for (DocumentoCopie* d : documenti)
        if (!d->aggiungi(*impaginata)) return false;
    return true;
}

std::shared_ptr<const CopiaImpaginata> DocumentoCopie::impagina(const CopiaProva& c) const
{
    // The writer serves only for its size and font metrics here; no page is opened, so a copy can
    // be laid out before anything is drawn.
    Impaginazione imp(pdf_);
    auto i = std::make_shared<CopiaImpaginata>();
    i->testata = imp.testata(c);
    i->pagine = imp.pagine(i->testata, imp.corpo(c));
    // The footers come last because each one names the total number of pages.
    for (int k = 0; k < i->pagine.size(); ++k)
        i->piedi.append(imp.piede(c, k + 1, int(i->pagine.size())));
    i->margine_alto = imp.margine_alto();
    i->piede_y = imp.piede_y();
    return i;
}

bool DocumentoCopie::aggiungi(const CopiaImpaginata& c)
{
    for (int k = 0; k < c.pagine.size(); ++k) {
        if (!inizia_pagina()) return false;
        qreal y = c.margine_alto;
        for (const Blocco& b : c.testata) {
            b.disegna(*pittore_, y);
            y += b.altezza;
        }
        // The same 2 mm that `pagine` counted between header and body.
        y += mm(2);
        for (const Blocco& b : c.pagine[k]) {
            b.disegna(*pittore_, y);
            y += b.altezza;
        }
        c.piedi[k].disegna(*pittore_, c.piede_y);
    }
    // Says only that the device is still open; for a file, `chiudi` is what checks for write
    // errors.
    return uscita_->isOpen();
}

bool DocumentoCopie::pagina_di_avviso(const QString& testo)
{
    if (!inizia_pagina()) return false;
    // A lone paragraph at the top margin, with neither header nor footer, as there is no copy to
    // take them from.
    Impaginazione imp(pdf_);
    imp.paragrafo(Stile::Titolo, testo).disegna(*pittore_, imp.margine_alto());
    return true;
}

bool DocumentoCopie::chiudi()
{
    // A document with no page at all is not a PDF a reader opens.
    if (pagine_ == 0 && !inizia_pagina()) return false;
    // Ending the painter is what writes the tail of the PDF, so the file is incomplete before this
    // point.
    bool riuscito = pittore_->end();
    if (auto* f = qobject_cast<QFileDevice*>(uscita_)) {
        // Data may still sit in the file's buffer, and a full disk shows only when it is flushed.
        // The flush comes first in the condition so that it runs even if the painter failed. Other
        // devices are judged by the painter alone.
        riuscito = f->flush() && riuscito && f->error() == QFileDevice::NoError;
    }
    return riuscito;
}

bool scrivi_pdf_copia(QIODevice* uscita, const CopiaProva& c)
{
    DocumentoCopie d(uscita, c.nome());
    return d.aggiungi(c) && d.chiudi();
}

// ---- the outline, appended as an incremental update

namespace {

// The text of object `numero` from the classic cross-reference table at `xref`.
bool leggi_oggetto(QFile& f, qint64 xref, int numero, QByteArray& corpo, QString& errore)
{
    if (!f.seek(xref)) return false;
    const QByteArray intestazione = f.readLine().trimmed();
    const QList<QByteArray> sezione = f.readLine().trimmed().split(' ');
    // Only a table whose first section starts at object 0 and reaches `numero` is accepted: "0 57"
    // covers objects 0 to 56.
    if (intestazione != "xref" || sezione.size() != 2 || sezione[0] != "0" ||
        sezione[1].toInt() <= numero) {
        errore = QStringLiteral("tabella dei riferimenti non riconosciuta");
        return false;
    }
    // Entries are exactly 20 bytes long, so object 5 is 100 bytes after the section line; its
    // first ten digits are the object's offset.
    if (!f.seek(f.pos() + 20 * qint64(numero))) return false;
    bool ok = false;
    const qint64 posizione = f.read(10).toLongLong(&ok);
    if (!ok || !f.seek(posizione)) {
        errore = QStringLiteral("riferimento all'oggetto %1 non valido").arg(numero);
        return false;
    }
    // Objects here are small but a page tree lists every page: read until its end.
    corpo.clear();
    // The search covers all that was read so far, so an "endobj" cut between two pieces is still
    // found. The size limit stops a file without one from filling the memory.
    while (!corpo.contains("endobj")) {
        const QByteArray pezzo = f.read(1 << 16);
        if (pezzo.isEmpty() || corpo.size() > (64 << 20)) {
            errore = QStringLiteral("oggetto %1 senza fine").arg(numero);
            return false;
        }
        corpo += pezzo;
    }
    const qsizetype inizio = corpo.indexOf("obj");
    // Leaves what lies between the markers: "12 0 obj << /A 1 >> endobj" gives "<< /A 1 >>".
    corpo = corpo.mid(inizio + 3, corpo.indexOf("endobj") - inizio - 3).trimmed();
    return true;
}

QByteArray testo_pdf(const QString& t)
{
    // The byte order mark tells a reader that UTF-16 follows, high byte first: "A" becomes
    // <feff0041>. Written in hex, parentheses and backslashes in a name need no escaping.
    QByteArray utf16("\xFE\xFF", 2);
    for (const QChar c : t) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    return '<' + utf16.toHex() + '>';
}

} // namespace

// Appends an outline to a closed PDF as an incremental update. The write is the last step, so a
// file refused by one of the checks stays as it was. `pagina` counts from 0.
bool aggiungi_segnalibri(const QString& percorso, const QList<Segnalibro>& segnalibri,
                         QString& errore)
{
    const auto fallito = [&](const QString& motivo) {
        errore = QStringLiteral("impossibile aggiungere i segnalibri a \"%1\": %2")
                     .arg(QDir::toNativeSeparators(percorso), motivo);
        return false;
    };
    if (segnalibri.isEmpty()) return true;
    QFile f(percorso);
    if (!f.open(QIODevice::ReadWrite)) return fallito(f.errorString());
    const qint64 dimensione = f.size();
    // The trailer and "startxref" stand at the very end of the file, so the last 4096 bytes are
    // searched, backwards, to get the last of each.
    f.seek(qMax<qint64>(0, dimensione - 4096));
    const QByteArray coda = f.readAll();
    const qsizetype sx = coda.lastIndexOf("startxref");
    const qsizetype tr = coda.lastIndexOf("trailer", sx);
    if (sx < 0 || tr < 0) return fallito(QStringLiteral("fine del file non riconosciuta"));
    bool ok = false;
    // Skips the 9 letters of "startxref" and takes the first line after it: the offset of the
    // table.
    const qint64 xref = coda.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    QByteArray trailer = coda.mid(tr + 7, sx - tr - 7).trimmed();
    if (!ok || !trailer.startsWith("<<") || !trailer.endsWith(">>"))
        return fallito(QStringLiteral("trailer non riconosciuto"));
    // Only the entries are kept, without the brackets, because they go into the new trailer below.
    trailer = trailer.mid(2, trailer.size() - 4);

    static const QRegularExpression re_size(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression re_root(QStringLiteral("/Root\\s+(\\d+)\\s+0\\s+R"));
    static const QRegularExpression re_prev(QStringLiteral("/Prev\\s+\\d+"));
    static const QRegularExpression re_pages(QStringLiteral("/Pages\\s+(\\d+)\\s+0\\s+R"));
    static const QRegularExpression re_rif(QStringLiteral("(\\d+)\\s+0\\s+R"));
    const QString testo_trailer = QString::fromLatin1(trailer);
    const auto m_size = re_size.match(testo_trailer);
    const auto m_root = re_root.match(testo_trailer);
    if (!m_size.hasMatch() || !m_root.hasMatch())
        return fallito(QStringLiteral("trailer senza /Size o /Root"));
    // /Size is one more than the highest object number, so it is the first free one. With /Size 50
    // and three bookmarks the outline is object 50, its items 51 to 53, and the new /Size is 54.
    const int primo = m_size.captured(1).toInt();
    const int radice = m_root.captured(1).toInt();

    QByteArray catalogo;
    if (!leggi_oggetto(f, xref, radice, catalogo, errore)) return fallito(errore);
    const auto m_pages = re_pages.match(QString::fromLatin1(catalogo));
    // A catalogue that already has an outline is refused, since the entry added below would be a
    // second one under the same key.
    if (!m_pages.hasMatch() || !catalogo.startsWith("<<") || !catalogo.endsWith(">>") ||
        catalogo.contains("/Outlines"))
        return fallito(QStringLiteral("catalogo non riconosciuto"));
    QByteArray albero;
    if (!leggi_oggetto(f, xref, m_pages.captured(1).toInt(), albero, errore))
        return fallito(errore);
    const qsizetype kids = albero.indexOf("/Kids");
    const qsizetype apre = albero.indexOf('[', kids), chiude = albero.indexOf(']', apre);
    if (kids < 0 || apre < 0 || chiude < 0) return fallito(QStringLiteral("pagine non trovate"));
    QList<int> pagine;
    // The list is taken as flat and in page order: the first reference between the brackets is the
    // object of page 0.
    for (auto it = re_rif.globalMatch(QString::fromLatin1(albero.mid(apre, chiude - apre)));
         it.hasNext();)
        pagine.append(it.next().captured(1).toInt());
    // Checked before anything is built, as the pages are used as indexes below.
    for (const Segnalibro& s : segnalibri)
        if (s.pagina < 0 || s.pagina >= pagine.size())
            return fallito(QStringLiteral("pagina %1 inesistente").arg(s.pagina + 1));

    // Objects: the outline's root at `primo`, its items after it, then the catalog again.
    QByteArray aggiunta;
    QList<std::pair<int, qint64>> posizioni;
    // The new bytes will start at the old end of the file, so an object's offset is this plus what
    // has been collected before it.
    qint64 base = dimensione;
    const auto oggetto = [&](int numero, const QByteArray& corpo) {
        // Noted before the text is added, so that it points at the object's own first digit.
        posizioni.append({numero, base + aggiunta.size()});
        aggiunta += QByteArray::number(numero) + " 0 obj\n" + corpo + "\nendobj\n";
    };
    // Keeps the first new object off the last line of the old file, which may not end with a line
    // break.
    aggiunta += '\n';
    const int n = int(segnalibri.size());
    oggetto(primo, "<< /Type /Outlines /First " + QByteArray::number(primo + 1) + " 0 R /Last " +
                       QByteArray::number(primo + n) + " 0 R /Count " + QByteArray::number(n) +
                       " >>");
    for (int i = 0; i < n; ++i) {
        QByteArray voce = "<< /Title " + testo_pdf(segnalibri[i].titolo) + " /Parent " +
                          QByteArray::number(primo) + " 0 R";
        // Item i is object `primo` + i + 1, so its neighbours are `primo` + i and `primo` + i + 2;
        // the first has no /Prev and the last no /Next.
        if (i > 0) voce += " /Prev " + QByteArray::number(primo + i) + " 0 R";
        if (i + 1 < n) voce += " /Next " + QByteArray::number(primo + i + 2) + " 0 R";
        // The nulls leave the reader's position on the page and zoom unchanged.
        voce += " /Dest [" + QByteArray::number(pagine[segnalibri[i].pagina]) +
                " 0 R /XYZ null null null] >>";
        oggetto(primo + i + 1, voce);
    }
    // Written again under its old number: readers take the newest entry for an object, so this
    // copy replaces the first. The closing ">>" is cut off to add the two keys.
    oggetto(radice, catalogo.chopped(2) + "/Outlines " + QByteArray::number(primo) +
                        " 0 R\n/PageMode /UseOutlines\n>>");

    const qint64 nuova_xref = base + aggiunta.size();
    aggiunta += "xref\n";
    // The catalogue was added last but usually has a lower number than the outline; the runs below
    // need ascending order.
    std::sort(posizioni.begin(), posizioni.end());
    // Each run of consecutive numbers becomes a section of its own: objects 1 and 50 to 53 give
    // the headings "1 1" and "50 4".
    for (qsizetype i = 0; i < posizioni.size();) {
        qsizetype j = i;
        while (j + 1 < posizioni.size() && posizioni[j + 1].first == posizioni[j].first + 1)
            ++j;
        aggiunta += QByteArray::number(posizioni[i].first) + ' ' + QByteArray::number(j - i + 1) +
                    '\n';
        // Ten digits, a space, five zeros, " n", a space and a line break make the 20 bytes the
        // format requires of an entry.
        for (qsizetype k = i; k <= j; ++k)
            aggiunta += QByteArray::number(posizioni[k].second).rightJustified(10, '0') +
                        " 00000 n \n";
        i = j + 1;
    }
    QString resto = testo_trailer;
    // Both are written anew below; the other entries, /Root among them, carry over. The new /Prev
    // leads to the old table, where readers find the objects that did not change.
    resto.remove(re_size).remove(re_prev);
    aggiunta += "trailer\n<< /Size " + QByteArray::number(primo + n + 1) + ' ' +
                resto.simplified().toLatin1() + " /Prev " + QByteArray::number(xref) +
                " >>\nstartxref\n" + QByteArray::number(nuova_xref) + "\n%%EOF\n";
    // Reading the objects moved the file position, so it has to return to the old end before
    // writing.
    if (!f.seek(dimensione) || f.write(aggiunta) != aggiunta.size() || !f.flush())
        return fallito(f.errorString());
    return true;
}
