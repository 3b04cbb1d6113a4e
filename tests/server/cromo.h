/*
 * Starts a browser process on one page, evaluates JavaScript in it, takes screenshots and shuts it
 * down. avvia must succeed before valuta or schermata, because it creates the pipes and obtains
 * the session id that their messages carry. Requests go through comando, which writes to one pipe
 * and reads the other until the answer with the same id arrives. That wait runs the event loop, so
 * a server in the same thread can answer the page meanwhile.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// Debian's headless Chromium driven through the DevTools protocol over a pipe (fd 3 in, fd 4
// out, one JSON message per NUL): the page is loaded once and read while it updates itself.
namespace prova {

class Cromo
{
  public:
    // Empty when no such program is in the PATH, so a caller can find out before avvia.
    static QString eseguibile()
    {
        return QStandardPaths::findExecutable(QStringLiteral("chromium"));
    }

    // The browser has to end before the members go: profilo_ is destroyed before processo_, and
    // its directory is still in use until then.
    ~Cromo() { ferma(); }

    // True only with a page session in hand; otherwise errore tells which stage failed.
    // Descriptors already stored in the members are closed by ferma, also after a failure.
    bool avvia(const QString& url, QString& errore)
    {
        int verso[2], dal[2];
        if (::pipe2(verso, O_CLOEXEC) != 0 || ::pipe2(dal, O_CLOEXEC) != 0) {
            errore = QStringLiteral("pipe");
            return false;
        }
        // Far from 3 and 4, so that the child's dup2 cannot clobber one with the other.
        leggi_ = ::fcntl(dal[0], F_DUPFD_CLOEXEC, 100);
        scrivi_ = ::fcntl(verso[1], F_DUPFD_CLOEXEC, 100);
        const int a_lui = ::fcntl(verso[0], F_DUPFD_CLOEXEC, 100);
        const int da_lui = ::fcntl(dal[1], F_DUPFD_CLOEXEC, 100);
        for (int fd : {verso[0], verso[1], dal[0], dal[1]})
            ::close(fd);
        ::fcntl(leggi_, F_SETFL, O_NONBLOCK);
        // Runs in the child before exec. dup2 clears close-on-exec on the new descriptor, so 3 and
        // 4 stay open in the browser while the flagged ones close.
        processo_.setChildProcessModifier([a_lui, da_lui] {
            ::dup2(a_lui, 3);
            ::dup2(da_lui, 4);
        });
        processo_.setStandardErrorFile(QProcess::nullDevice()); // its D-Bus complaints
        processo_.setStandardOutputFile(QProcess::nullDevice());
        processo_.start(
            eseguibile(),
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
             QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
             QStringLiteral("--hide-scrollbars"), QStringLiteral("--window-size=1280,1100"),
             QStringLiteral("--user-data-dir=") + profilo_.path(),
             QStringLiteral("--remote-debugging-pipe"), url});
        ::close(a_lui);
        ::close(da_lui);
        if (!processo_.waitForStarted(20000)) {
            errore = processo_.errorString();
            return false;
        }
        // The page target that the URL opened, then a session on it.
        for (int tentativo = 0; tentativo < 100 && sessione_.isEmpty(); ++tentativo) {
            // Sent to the browser and not to a page, hence without a session id: there is none
            // yet.
            const QJsonObject r = comando(QStringLiteral("Target.getTargets"), {}, false);
            for (const auto& t : r.value(QStringLiteral("targetInfos")).toArray()) {
                const QJsonObject o = t.toObject();
                if (o.value(QStringLiteral("type")).toString() != QStringLiteral("page")) continue;
                const QJsonObject a =
                    comando(QStringLiteral("Target.attachToTarget"),
                            {{QStringLiteral("targetId"), o.value(QStringLiteral("targetId"))},
                             {QStringLiteral("flatten"), true}},
                            false);
                // Stays empty when attaching fails, and the outer loop then tries again.
                sessione_ = a.value(QStringLiteral("sessionId")).toString();
                break;
            }
            // At most 100 rounds 100 ms apart: about ten seconds, plus the time the commands take.
            if (sessione_.isEmpty()) QTest::qWait(100);
        }
        if (sessione_.isEmpty()) errore = QStringLiteral("nessuna pagina da Chromium");
        return !sessione_.isEmpty();
    }

    // The value of a JavaScript expression in the page.
    QJsonValue valuta(const QString& espressione)
    {
        const QJsonObject r = comando(
            QStringLiteral("Runtime.evaluate"),
            {{QStringLiteral("expression"), espressione}, {QStringLiteral("returnByValue"), true}});
        // Without an answer each lookup falls on an empty object and the result is an undefined
        // value.
        return r.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }

    // PNG bytes, decoded from the base64 text of the answer; empty when no answer came.
    QByteArray schermata()
    {
        const QJsonObject r = comando(QStringLiteral("Page.captureScreenshot"),
                                      {{QStringLiteral("format"), QStringLiteral("png")},
                                       {QStringLiteral("captureBeyondViewport"), true}});
        return QByteArray::fromBase64(r.value(QStringLiteral("data")).toString().toLatin1());
    }

    // Can be called again: a stopped process is skipped and closed descriptors are marked -1.
    void ferma()
    {
        if (processo_.state() != QProcess::NotRunning) {
            // A polite request first; kill follows only if the process is still there five seconds
            // later.
            comando(QStringLiteral("Browser.close"), {}, false, 3000);
            if (!processo_.waitForFinished(5000)) {
                processo_.kill();
                processo_.waitForFinished(5000);
            }
        }
        for (int* fd : {&leggi_, &scrivi_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

  private:
    // Sends one command and waits for its answer, serving the test's event loop meanwhile.
    QJsonObject comando(const QString& metodo, const QJsonObject& parametri,
                        bool nella_sessione = true, int attesa_ms = 20000)
    {
        const int id = ++ultimo_id_;
        QJsonObject m{{QStringLiteral("id"), id},
                      {QStringLiteral("method"), metodo},
                      {QStringLiteral("params"), parametri}};
        if (nella_sessione) m.insert(QStringLiteral("sessionId"), sessione_);
        const QByteArray dati = QJsonDocument(m).toJson(QJsonDocument::Compact) + '\0';
        // write may take fewer bytes than asked, so it resumes from fatto.
        for (qsizetype fatto = 0; fatto < dati.size();) {
            const ssize_t n =
                ::write(scrivi_, dati.constData() + fatto, size_t(dati.size() - fatto));
            if (n <= 0) return {};
            fatto += n;
        }
        QJsonObject risposta;
        (void)QTest::qWaitFor(
            [&] {
                char pezzo[65536];
                ssize_t n;
                // The read end is non-blocking: on an empty pipe read returns -1 and control goes
                // back to the event loop.
                while ((n = ::read(leggi_, pezzo, sizeof pezzo)) > 0)
                    ricevuto_.append(pezzo, n);
                qsizetype fine;
                // A read may bring several messages or part of one; an incomplete tail waits in
                // ricevuto_ for more bytes.
                while ((fine = ricevuto_.indexOf('\0')) >= 0) {
                    const QJsonObject o = QJsonDocument::fromJson(ricevuto_.left(fine)).object();
                    ricevuto_.remove(0, fine + 1);
                    // Events have no id and read as 0, while ids start from 1, so an event is
                    // never taken for an answer.
                    if (o.value(QStringLiteral("id")).toInt() == id) {
                        risposta = o.value(QStringLiteral("result")).toObject();
                        return true;
                    }
                }
                return false;
            },
            attesa_ms);
        // Empty after a timeout, and also when the answer has no result.
        return risposta;
    }

    QProcess processo_;
    QTemporaryDir profilo_;
    int leggi_ = -1;
    int scrivi_ = -1;
    int ultimo_id_ = 0;
    QString sessione_;
    QByteArray ricevuto_;
};

} // namespace prova
