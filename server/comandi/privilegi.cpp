/*
 * Takes administrator rights away from the running process, in two independent ways. lascia_root
 * turns a root process into an ordinary user: it settles the target account, hands over the files,
 * switches identity and then checks that root cannot be taken back. The other two functions serve
 * a Linux process that holds single capabilities: usa_permesso_porta must come before the bind,
 * lascia_capacita after it. On other systems the bodies do nothing.
 */
#include "server/comandi/privilegi.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

// On success `fatto` is filled only if a switch took place; on failure `errore` is set, and files
// may already have changed owner.
bool lascia_root(const QString& utente, const QStringList& da_cedere, QString& fatto,
                 QString& errore)
{
#ifdef Q_OS_UNIX
    // Both identities are looked at, so a process with either of them still root goes through the
    // whole handover.
    if (::geteuid() != 0 && ::getuid() != 0) return true;
    uid_t uid = 0;
    gid_t gid = 0;
    QString nome = utente;
    const QByteArray sudo_uid = qgetenv("SUDO_UID");
    const QByteArray sudo_gid = qgetenv("SUDO_GID");
    // SUDO_UID=1000 and SUDO_GID=1000 give uid 1000 and gid 1000 directly. An explicit user, an
    // unset variable or "0" goes to the lookup by name instead.
    if (nome.isEmpty() && !sudo_uid.isEmpty() && sudo_uid != "0") {
        bool ok_u = false;
        bool ok_g = false;
        uid = sudo_uid.toUInt(&ok_u);
        gid = sudo_gid.toUInt(&ok_g);
        if (!ok_u || !ok_g) {
            errore = QStringLiteral("SUDO_UID/SUDO_GID non validi: indica l'utente con --user");
            return false;
        }
        // An id without an account entry is still usable: the number then stands in for the name,
        // which only the messages need.
        const passwd* pw = ::getpwuid(uid);
        nome = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
    } else {
        if (nome.isEmpty()) nome = QStringLiteral("nobody");
        const QByteArray n = nome.toLocal8Bit();
        const passwd* pw = ::getpwnam(n.constData());
        if (!pw) {
            errore =
                QStringLiteral("l'utente %1 non esiste: indicane un altro con --user").arg(nome);
            return false;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    // Checked on the number, so another account name with uid 0 is refused too, and before any
    // file is given away.
    if (uid == 0) {
        errore = QStringLiteral("--user deve indicare un utente diverso da root");
        return false;
    }
    // Has to happen while still root, since an ordinary user may not give files to someone else.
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
    // Asking for root again must fail: if it works, the saved identity survived and the drop was
    // not final.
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

#ifdef Q_OS_LINUX
namespace {

// Version 3 of the interface spreads the 64 capability bits over two 32-bit blocks, hence the
// array of two; pid 0 means the calling process.
bool capacita(__user_cap_data_struct (&d)[2])
{
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &h, d) == 0;
}

void imposta_capacita(__user_cap_data_struct (&d)[2])
{
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    (void)::syscall(SYS_capset, &h, d);
}

} // namespace
#endif

void usa_permesso_porta()
{
#ifdef Q_OS_LINUX
    __user_cap_data_struct d[2] = {};
    constexpr quint32 bit = 1u << CAP_NET_BIND_SERVICE;
    // Nothing to raise when the capability was not granted as permitted, or when it is effective
    // already.
    if (!capacita(d) || !(d[0].permitted & bit) || (d[0].effective & bit)) return;
    d[0].effective |= bit;
    imposta_capacita(d);
#endif
}

void lascia_capacita()
{
#ifdef Q_OS_LINUX
    // Root keeps its own way out (lascia_root); anyone else needs no capability past binding.
    if (::geteuid() == 0) return;
    __user_cap_data_struct d[2] = {};
    if (!capacita(d)) return;
    if (!(d[0].permitted | d[1].permitted | d[0].inheritable | d[1].inheritable)) return;
    // All sets empty, permitted included: a capability dropped from there cannot be made effective
    // again.
    __user_cap_data_struct vuote[2] = {};
    imposta_capacita(vuote);
#endif
}
