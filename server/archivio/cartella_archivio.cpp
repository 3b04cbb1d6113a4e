#include "server/archivio/cartella_archivio.h"

#include "server/archivio/pdf_copia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace {

constexpr int lunghezza_massima = 100;
constexpr int byte_massimi = 200;
constexpr int cartelle_provate = 999;

const QString nome_classe = QStringLiteral("classe.pdf");
const QString nome_somme = QStringLiteral("SHA256SUMS");

QString cartella_mostrata(const QString& c)
{
    return QDir::toNativeSeparators(QDir::cleanPath(c));
}

bool vuota(const QString& c)
{
    return QDir(c).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The folder asked for when it is free or empty, else the first free or empty sibling.
QString cartella_libera(const QString& richiesta)
{
    const QString base = QDir::cleanPath(richiesta);
    for (int k = 1; k <= cartelle_provate; ++k) {
        const QString c = k == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(k);
        const QFileInfo i(c);
        if (!i.exists() || (i.isDir() && vuota(c))) return c;
    }
    return {};
}

bool somma(const QString& percorso, QByteArray& esadecimale)
{
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return false;
    esadecimale = h.result().toHex();
    return true;
}

// A student's own PDF, written on a thread of its own while classe.pdf gets the same pages: the
// two take as long, so the archive takes half the time on two cores.
class CopiaSingola
{
  public:
    CopiaSingola(std::shared_ptr<const CopiaImpaginata> impaginata, QString percorso,
                 QString titolo)
        : impaginata_(std::move(impaginata)), percorso_(std::move(percorso)),
          titolo_(std::move(titolo))
    {
        filo_.reset(QThread::create([this] { scrivi(); }));
        filo_->start();
    }
    // Never left running: whatever way the caller leaves, the thread is waited for.
    ~CopiaSingola() { filo_->wait(); }
    CopiaSingola(const CopiaSingola&) = delete;
    CopiaSingola& operator=(const CopiaSingola&) = delete;

    // Waits for it; empty when written and summed, else why not.
    QString fine(QByteArray& esadecimale)
    {
        filo_->wait();
        esadecimale = somma_;
        return errore_;
    }

  private:
    void scrivi()
    {
        QFile f(percorso_);
        // Created new: nothing there is ever replaced, even if it appeared meanwhile.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            errore_ = f.errorString();
            return;
        }
        bool scritta = false;
        {
            DocumentoCopie d(&f, titolo_);
            scritta = d.aggiungi(*impaginata_) && d.chiudi();
        }
        if (!scritta) {
            errore_ = f.errorString();
            return;
        }
        f.close();
        if (!somma(percorso_, somma_)) errore_ = QStringLiteral("non si rilegge");
    }

    std::shared_ptr<const CopiaImpaginata> impaginata_;
    QString percorso_;
    QString titolo_;
    QString errore_;
    QByteArray somma_;
    std::unique_ptr<QThread> filo_;
};

} // namespace

QString nome_file_sicuro(const QString& nome)
{
    QString t;
    for (const QChar c : nome.normalized(QString::NormalizationForm_C)) {
        if (c.unicode() < 32 || c.unicode() == 0x7F || QStringLiteral("<>:\"/\\|?*").contains(c) ||
            c.category() == QChar::Other_Format)
            t += QLatin1Char('_');
        else
            t += c;
    }
    t = t.simplified();
    // Windows counts characters, Linux bytes (255 at most, with room for " (2).pdf").
    while (t.size() > lunghezza_massima || t.toUtf8().size() > byte_massimi) {
        t.chop(1);
        if (!t.isEmpty() && t.back().isHighSurrogate()) t.chop(1);
    }
    // Windows drops trailing dots and blanks; a leading dot hides the file on Linux.
    while (!t.isEmpty() && (t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char(' '))))
        t.chop(1);
    for (qsizetype i = 0; i < t.size() && t[i] == QLatin1Char('.'); ++i)
        t[i] = QLatin1Char('_');
    if (t.isEmpty()) return QStringLiteral("senza nome");
    // A device name stays one whatever follows its first dot ("NUL.pdf", "con.rossi.pdf").
    static const QRegularExpression dispositivo(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])( *)(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (dispositivo.match(t).hasMatch()) t.prepend(QLatin1Char('_'));
    return t;
}

NomiFile::NomiFile()
{
    usati_.insert(nome_classe.toCaseFolded());
    usati_.insert(nome_somme.toCaseFolded());
}

QString NomiFile::nuovo(const QString& nome)
{
    const QString base = nome_file_sicuro(nome);
    for (int k = 1;; ++k) {
        const QString n = (k == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(k)) +
                          QStringLiteral(".pdf");
        if (!usati_.contains(n.toCaseFolded())) {
            usati_.insert(n.toCaseFolded());
            return n;
        }
    }
}

RisultatoArchivio scrivi_archivio(const QString& cartella, int quante,
                                  const std::function<CopiaProva(int)>& copia)
{
    RisultatoArchivio r;
    QString errore;
    if (!carica_caratteri(errore)) {
        r.messaggio = errore;
        return r;
    }
    r.cartella = cartella_libera(cartella);
    const auto non_scrivibile = [&](const QString& c, const QString& motivo) {
        r.riuscito = false;
        r.messaggio = QStringLiteral("impossibile scrivere nella cartella \"%1\": %2")
                          .arg(cartella_mostrata(c), motivo);
        return r;
    };
    if (r.cartella.isEmpty())
        return non_scrivibile(cartella, QStringLiteral("la cartella e le %1 successive non sono "
                                                       "vuote")
                                            .arg(cartelle_provate - 1));
    if (!QDir().mkpath(r.cartella))
        return non_scrivibile(r.cartella, QStringLiteral("non si può creare"));
    const QDir dir(r.cartella);

    // Files are created new: nothing there is ever replaced, even if it appeared meanwhile.
    const auto crea = [&](QFile& f, const QString& nome) {
        f.setFileName(dir.filePath(nome));
        return f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    };
    QFile classe;
    if (!crea(classe, nome_classe)) return non_scrivibile(r.cartella, classe.errorString());
    QByteArray somme;
    QList<Segnalibro> segnalibri;
    NomiFile nomi;
    {
        DocumentoCopie tutte(&classe, QStringLiteral("Archivio della classe"));
        // One student at a time in memory, and the one before still being written.
        std::unique_ptr<CopiaSingola> in_corso;
        QString nome_in_corso;
        const auto finita = [&]() -> QString {
            if (!in_corso) return {};
            QByteArray h;
            const QString e = in_corso->fine(h);
            in_corso.reset();
            if (!e.isEmpty()) return nome_in_corso + QStringLiteral(": ") + e;
            somme += h + "  " + nome_in_corso.toUtf8() + '\n';
            ++r.copie;
            return {};
        };
        for (int i = 0; i < quante; ++i) {
            const CopiaProva c = copia(i);
            const QString nome = nomi.nuovo(c.nome());
            const std::shared_ptr<const CopiaImpaginata> impaginata = tutte.impagina(c);
            if (const QString e = finita(); !e.isEmpty()) return non_scrivibile(r.cartella, e);
            segnalibri.append({c.nome(), tutte.pagine()});
            in_corso = std::make_unique<CopiaSingola>(impaginata, dir.filePath(nome), c.nome());
            nome_in_corso = nome;
            if (!tutte.aggiungi(*impaginata) || classe.error() != QFileDevice::NoError)
                return non_scrivibile(r.cartella, nome_classe + QStringLiteral(": ") +
                                                      classe.errorString());
        }
        if (const QString e = finita(); !e.isEmpty()) return non_scrivibile(r.cartella, e);
        if (quante == 0) tutte.pagina_di_avviso(QStringLiteral("Nessuna prova consegnata."));
        if (!tutte.chiudi())
            return non_scrivibile(r.cartella, nome_classe + QStringLiteral(": ") +
                                                  classe.errorString());
    }
    classe.close();
    if (!aggiungi_segnalibri(classe.fileName(), segnalibri, errore))
        return non_scrivibile(r.cartella, errore);
    QByteArray h;
    if (!somma(classe.fileName(), h))
        return non_scrivibile(r.cartella, nome_classe + QStringLiteral(": non si rilegge"));
    somme += h + "  " + nome_classe.toUtf8() + '\n';

    QFile file_somme;
    if (!crea(file_somme, nome_somme) || file_somme.write(somme) != somme.size() ||
        !file_somme.flush())
        return non_scrivibile(r.cartella, nome_somme + QStringLiteral(": ") +
                                              file_somme.errorString());
    file_somme.close();

    r.riuscito = true;
    const QString dove = cartella_mostrata(r.cartella);
    if (quante == 0)
        r.messaggio = QStringLiteral("nessuna prova consegnata: l'archivio in \"%1\" è vuoto")
                          .arg(dove);
    else
        r.messaggio = QStringLiteral("%1 copie delle prove archiviate in \"%2\"")
                          .arg(r.copie)
                          .arg(dove);
    if (QDir::cleanPath(cartella) != r.cartella)
        r.messaggio += QStringLiteral(" (la cartella \"%1\" non è vuota: nulla è stato "
                                      "sovrascritto)")
                           .arg(cartella_mostrata(cartella));
    return r;
}
