/*
 * Gives tests a real database server to connect to, stop and start again. avvia prepares the
 * folder, the password file, the data and the port in that order, then leaves the start to
 * riavvia; ferma and riavvia can afterwards alternate on the same data and port. Every PostgreSQL
 * program goes through esegui, which applies the choice of user made in avvia. acceso_ records
 * whether the server is up, and ultimo_ keeps the output of the last start or stop.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

// A throwaway PostgreSQL 15 cluster of Debian's package: a temporary folder, an unprivileged
// user, a free port on 127.0.0.1, password authentication. Stopped when the object goes.
namespace prova {

class ClusterPg
{
  public:
    static QString cartella_programmi() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }

    // The body runs before the members are destroyed, so the server is stopped while its folder
    // still exists; dir_ then removes the folder.
    ~ClusterPg() { ferma(); }

    // False, with the reason, when the cluster cannot be started here.
    bool avvia(QString& perche)
    {
        if (!QFile::exists(cartella_programmi() + QStringLiteral("/initdb"))) {
            perche = QStringLiteral("PostgreSQL 15 is not installed (Debian package postgresql)");
            return false;
        }
        // Replaces any earlier folder, so avvia must not be called while a cluster is running.
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) {
            perche = QStringLiteral("no temporary folder");
            return false;
        }
#ifdef Q_OS_UNIX
        // initdb refuses root: run the cluster as nobody.
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            // The temporary folder is open to its owner alone, so nobody must own it to create the
            // data inside.
            if (!pw ||
                ::chown(QFile::encodeName(dir_->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                perche = QStringLiteral("cannot hand the temporary folder to user nobody");
                return false;
            }
            // Must be set before the first esegui call: initdb and every later pg_ctl have to run
            // as the same user.
            come_nobody_ = true;
        }
#endif
        QFile pw(dir_->filePath(QStringLiteral("pw")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(password.toUtf8() + '\n') < 0) {
            perche = QStringLiteral("cannot write the password file");
            return false;
        }
        // Closing flushes the password to disk before initdb reads it.
        pw.close();
        // When run as root the file belongs to root, so nobody can read it only through the
        // permission for others.
        pw.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QString uscita;
        if (!esegui(QStringLiteral("initdb"),
                    {QStringLiteral("-D"), dati(), QStringLiteral("-U"), utente,
                     QStringLiteral("--pwfile=%1").arg(pw.fileName()),
                     QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("-N")},
                    uscita)) {
            perche = QStringLiteral("initdb failed: ") + uscita;
            return false;
        }
        QFile::remove(pw.fileName());
        {
            // Port 0 lets the system pick a free one. The block closes this socket, since
            // PostgreSQL could not bind the port while it is held.
            QTcpServer libera;
            if (!libera.listen(QHostAddress::LocalHost, 0)) {
                perche = QStringLiteral("no free loopback port");
                return false;
            }
            porta = libera.serverPort();
        }
        if (!riavvia()) {
            perche = QStringLiteral("pg_ctl start failed: ") + ultimo_;
            return false;
        }
        return true;
    }

    // Starts the server on the existing data and waits up to 60 seconds for it. Returns false
    // before avvia has made the folder, and true at once if already running. The port does not
    // change, so earlier connection strings stay valid.
    bool riavvia()
    {
        if (!dir_) return false;
        if (acceso_) return true;
        // The socket goes into the temporary folder, where the chosen user can write. fsync is off
        // because the data need not survive a crash.
        acceso_ = esegui(QStringLiteral("pg_ctl"),
                         {QStringLiteral("-D"), dati(), QStringLiteral("-l"),
                          dir_->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                          QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                          QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                              .arg(porta)
                              .arg(dir_->path()),
                          QStringLiteral("start")},
                         ultimo_);
        return acceso_;
    }

    // Fast shutdown: open connections are cut, as when the database machine goes away.
    bool ferma()
    {
        if (!acceso_) return true;
        // If the stop fails acceso_ stays true, so a later call, or the destructor, tries again.
        acceso_ = !esegui(QStringLiteral("pg_ctl"),
                          {QStringLiteral("-D"), dati(), QStringLiteral("-m"),
                           QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"),
                           QStringLiteral("60"), QStringLiteral("stop")},
                          ultimo_);
        return !acceso_;
    }

    // Builds a libpq connection string without the password; further settings can be passed in
    // altro. Filling %2 and %3 in one call keeps a percent sign in altro from being taken as a
    // placeholder.
    QString conninfo(const QString& altro = {}) const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2 "
                              "options='-c client_min_messages=warning' %3")
            .arg(porta)
            .arg(utente, altro)
            .trimmed();
    }
    QString cartella() const
    {
        return dir_ ? dir_->path() : QString();
    }

    // 0 until avvia has picked a port.
    quint16 porta = 0;
    const QString utente = QStringLiteral("quadrivo");
    const QString password = QStringLiteral("pw-di-prova-7Hq2");

  private:
    // A subfolder, because initdb wants an empty directory and the temporary folder already holds
    // the password file. Call only once dir_ is set.
    QString dati() const
    {
        return dir_->filePath(QStringLiteral("dati"));
    }

    // True only if the program started, ended within two minutes and returned 0. uscita gets
    // standard output and errors together, so a failure can be explained.
    bool esegui(const QString& programma, const QStringList& argomenti, QString& uscita) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The caller's current folder may be closed to nobody; this one is not.
        p.setWorkingDirectory(dir_->path());
        const QString percorso = cartella_programmi() + QLatin1Char('/') + programma;
        // The double dash ends runuser's own options, so that -D and the rest reach the PostgreSQL
        // program.
        if (come_nobody_)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                QStringLiteral("--"), percorso} +
                        argomenti);
        else
            p.start(percorso, argomenti);
        const bool finito = p.waitForFinished(120000);
        uscita = QString::fromLocal8Bit(p.readAll());
        if (!finito) p.kill();
        return finito && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    bool come_nobody_ = false;
    bool acceso_ = false;
    QString ultimo_;
};

} // namespace prova
