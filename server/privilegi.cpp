/*
 * Gives up root for good on Unix, and elsewhere just reports success. It first settles which user
 * to become, then hands that user the listed files while it still has the right to, and last drops
 * its groups and ids and checks that root cannot be regained. On false, `errore` holds the
 * message, and some files may already have changed owner.
 */
#include "server/privilegi.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#endif

bool lascia_root(const QString& utente, const QStringList& da_cedere, QString& fatto,
                 QString& errore)
{
#ifdef Q_OS_UNIX
    // Neither id is root, so there is nothing to drop: `fatto` stays as the caller left it.
    if (::geteuid() != 0 && ::getuid() != 0) return true;
    uid_t uid = 0;
    gid_t gid = 0;
    QString nome = utente;
    const QByteArray sudo_uid = qgetenv("SUDO_UID");
    const QByteArray sudo_gid = qgetenv("SUDO_GID");
    // A named user wins, then whoever ran sudo, then nobody; a SUDO_UID of "0" also ends at
    // nobody.
    if (nome.isEmpty() && !sudo_uid.isEmpty() && sudo_uid != "0") {
        bool ok_u = false;
        bool ok_g = false;
        uid = sudo_uid.toUInt(&ok_u);
        gid = sudo_gid.toUInt(&ok_g);
        if (!ok_u || !ok_g) {
            errore = QStringLiteral("SUDO_UID/SUDO_GID non validi: indica l'utente con --user");
            return false;
        }
        // An id without a passwd entry still works: its number serves as the name in messages.
        const passwd* pw = ::getpwuid(uid);
        nome = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
    } else {
        if (nome.isEmpty()) nome = QStringLiteral("nobody");
        const QByteArray n = nome.toLocal8Bit();
        const passwd* pw = ::getpwnam(n.constData());
        if (!pw) {
            errore = QStringLiteral("l'utente %1 non esiste: indicane un altro con --user").arg(nome);
            return false;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    // Also catches another name for uid 0, before any file changes owner.
    if (uid == 0) {
        errore = QStringLiteral("--user deve indicare un utente diverso da root");
        return false;
    }
    // Must come before the ids change, since an ordinary user cannot give files away. Missing
    // files are skipped.
    for (const QString& f : da_cedere) {
        const QByteArray p = QFile::encodeName(f);
        if (QFileInfo::exists(f) && ::chown(p.constData(), uid, gid) != 0) {
            errore = QStringLiteral("non riesco a cedere %1 all'utente %2").arg(f, nome);
            return false;
        }
    }
    // Groups first, then the group, then the user: after setuid nothing else may be changed.
    if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        errore = QStringLiteral("non riesco a diventare l'utente %1").arg(nome);
        return false;
    }
    // Here success is the failure: getting root back means the drop did not hold.
    if (::setuid(0) == 0 || ::geteuid() == 0) {
        errore = QStringLiteral("i privilegi di root non si lasciano");
        return false;
    }
    fatto = QStringLiteral("privilegi di amministratore lasciati: il server prosegue come "
                           "utente %1 (uid %2)")
                .arg(nome)
                .arg(uid);
    return true;
#else
    Q_UNUSED(utente);
    Q_UNUSED(da_cedere);
    Q_UNUSED(fatto);
    Q_UNUSED(errore);
    return true;
#endif
}
