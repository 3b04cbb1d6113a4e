#include "server/archivio/cartella_archivio.h"

#include "server/archivio/pdf_copia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QWaitCondition>

#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// The students' own PDFs, written on a thread of their own while classe.pdf gets the same pages:
// the two take as long, so the archive takes half the time on two cores. One thread for the
// whole class keeps its fonts loaded; it holds one copy at a time.
class ScrittoreCopie
{
  public:
    ScrittoreCopie()
    {
        filo_.reset(QThread::create([this] { lavora(); }));
        filo_->start();
    }
    // Never left running: whatever way the caller leaves, the thread ends first.
    ~ScrittoreCopie()
    {
        {
            QMutexLocker l(&mutex_);
            fine_ = true;
            cambiato_.wakeAll();
        }
        filo_->wait();
    }
    ScrittoreCopie(const ScrittoreCopie&) = delete;
    ScrittoreCopie& operator=(const ScrittoreCopie&) = delete;

    // Hands over the next copy once the one before is written (see `attendi`).
    void affida(std::shared_ptr<const CopiaImpaginata> impaginata, const QString& percorso,
                const QString& titolo)
    {
        QMutexLocker l(&mutex_);
        while (occupato_)
            cambiato_.wait(&mutex_);
        lavoro_ = {std::move(impaginata), percorso, titolo};
        occupato_ = true;
        errore_.clear();
        somma_.clear();
        cambiato_.wakeAll();
    }
    // Waits for the copy handed over; empty when it was written and summed, else why not.
    QString attendi(QByteArray& esadecimale)
    {
        QMutexLocker l(&mutex_);
        while (occupato_)
            cambiato_.wait(&mutex_);
        esadecimale = somma_;
        return errore_;
    }

  private:
    struct Lavoro
    {
        std::shared_ptr<const CopiaImpaginata> impaginata;
        QString percorso;
        QString titolo;
    };

    void lavora()
    {
        for (;;) {
            Lavoro l;
            {
                QMutexLocker blocco(&mutex_);
                while (!fine_ && !lavoro_.impaginata)
                    cambiato_.wait(&mutex_);
                if (fine_ || !lavoro_.impaginata) return;
                l = std::exchange(lavoro_, Lavoro());
            }
            QByteArray h;
            const QString e = scrivi(l, h);
            QMutexLocker blocco(&mutex_);
            errore_ = e;
            somma_ = h;
            occupato_ = false;
            cambiato_.wakeAll();
        }
    }

    static QString scrivi(const Lavoro& l, QByteArray& h)
    {
        QFile f(l.percorso);
        // Created new: nothing there is ever replaced, even if it appeared meanwhile.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return f.errorString();
        bool scritta = false;
        {
            DocumentoCopie d(&f, l.titolo);
            scritta = d.aggiungi(*l.impaginata) && d.chiudi();
        }
        if (!scritta) return f.errorString();
        f.close();
        return somma(l.percorso, h) ? QString() : QStringLiteral("non si rilegge");
    }

    QMutex mutex_;
    QWaitCondition cambiato_;
    Lavoro lavoro_;
    bool occupato_ = false;
    bool fine_ = false;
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
#ifdef __GLIBC__
    // Every page's buffers grow past glibc's threshold for mapping them from the system and are
    // given back at once: kept in the heap instead, a third of the time goes (the peak stays).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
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
        ScrittoreCopie scrittore;
        QString nome_in_corso;
        const auto finita = [&]() -> QString {
            if (nome_in_corso.isEmpty()) return {};
            QByteArray h;
            const QString e = scrittore.attendi(h);
            const QString nome = std::exchange(nome_in_corso, QString());
            if (!e.isEmpty()) return nome + QStringLiteral(": ") + e;
            somme += h + "  " + nome.toUtf8() + '\n';
            ++r.copie;
            return {};
        };
        for (int i = 0; i < quante; ++i) {
            const CopiaProva c = copia(i);
            const QString nome = nomi.nuovo(c.nome());
            const std::shared_ptr<const CopiaImpaginata> impaginata = tutte.impagina(c);
            if (const QString e = finita(); !e.isEmpty()) return non_scrivibile(r.cartella, e);
            segnalibri.append({c.nome(), tutte.pagine()});
            scrittore.affida(impaginata, dir.filePath(nome), c.nome());
            nome_in_corso = nome;
            if (!tutte.aggiungi(*impaginata) || classe.error() != QFileDevice::NoError)
                return non_scrivibile(r.cartella,
                                      nome_classe + QStringLiteral(": ") + classe.errorString());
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
        r.messaggio = QStringLiteral("%1 in \"%2\"")
                          .arg(quanti(r.copie, "copia della prova archiviata",
                                      "copie delle prove archiviate"),
                               dove);
    if (QDir::cleanPath(cartella) != r.cartella)
        r.messaggio += QStringLiteral(" (la cartella \"%1\" non è vuota: nulla è stato "
                                      "sovrascritto)")
                           .arg(cartella_mostrata(cartella));
    return r;
}
