/*
 * Collects, for each delivered result, the reasons why the teacher should look at it: a repeated
 * name, the sample name left in place, an address without a download, a mismatch of addresses, a
 * restarted test. A first pass counts the deliveries per name, so that the second can number them.
 * The shorter overload of `da_verificare` passes in this machine's addresses; the other takes them
 * as an argument and does not query the network.
 */
#include "server/rapporti/verifiche.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace {

// Names typed by students: spacing and case are not worth a separate identity.
QString chiave_nome(const EsitoRegistrato& e)
{
    const QString nome = e.nome_assegnato.isEmpty() ? e.nome : e.nome_assegnato;
    // The line feed keeps questionnaire and name apart, so the same name on another questionnaire
    // is not a repeat. Accents and word order still count here, unlike in the class list's key.
    return e.questionario + QLatin1Char('\n') + nome.simplified().toCaseFolded();
}

bool di_questa_macchina(const QHostAddress& a, const QList<QHostAddress>& propri)
{
    if (a.isLoopback()) return true;
    return std::any_of(propri.cbegin(), propri.cend(), [&a](const QHostAddress& p) {
        // Tolerant conversion makes an IPv4 address equal to its IPv6-mapped form, such as
        // ::ffff:192.168.1.5.
        return p.isEqual(a, QHostAddress::TolerantConversion);
    });
}

// One PC is one PC: the same address, or two addresses of the server's own machine.
bool stesso_pc(const QString& nel_messaggio, const QString& connessione,
               const QList<QHostAddress>& propri)
{
    const QHostAddress a(nel_messaggio.trimmed());
    const QHostAddress b(connessione);
    // Text that is not an address cannot be converted, so it has to match literally.
    if (a.isNull() || b.isNull()) return nel_messaggio.trimmed() == connessione;
    if (a.isEqual(b, QHostAddress::TolerantConversion)) return true;
    // Covers a client run on the server itself, which may name its LAN address while connecting
    // through 127.0.0.1.
    return di_questa_macchina(a, propri) && di_questa_macchina(b, propri);
}

} // namespace

QList<QStringList> da_verificare(const QList<EsitoRegistrato>& esiti,
                                 const QSet<QString>& hanno_scaricato)
{
    return da_verificare(esiti, hanno_scaricato, QNetworkInterface::allAddresses());
}

QList<QStringList> da_verificare(const QList<EsitoRegistrato>& esiti,
                                 const QSet<QString>& hanno_scaricato,
                                 const QList<QHostAddress>& propri)
{
    QHash<QString, int> consegne;
    for (const EsitoRegistrato& e : esiti)
        ++consegne[chiave_nome(e)];

    QHash<QString, int> viste;
    QList<QStringList> avvisi;
    avvisi.reserve(esiti.size());
    for (const EsitoRegistrato& e : esiti) {
        QStringList motivi;
        const QString chiave = chiave_nome(e);
        // Follows the order of `esiti`: of three deliveries, the first gets no remark, the others
        // "2 di 3" and "3 di 3".
        const int numero = ++viste[chiave];
        if (numero > 1)
            motivi.append(QStringLiteral("nome già consegnato (consegna %1 di %2 con questo nome)")
                              .arg(numero)
                              .arg(consegne.value(chiave)));
        if (e.nome.trimmed() == nome_di_esempio)
            motivi.append(QStringLiteral("nome di esempio non cambiato"));
        // An imported result never had a connection: only the PC it names can be checked.
        if (!hanno_scaricato.contains(e.ip_connessione))
            motivi.append(e.importato()
                              ? QStringLiteral("importato: il PC %1 non risulta fra chi ha "
                                               "scaricato il questionario")
                                    .arg(e.ip_connessione)
                              : QStringLiteral("%1 non ha mai scaricato il questionario")
                                    .arg(e.ip_connessione));
        if (!e.importato() && !stesso_pc(e.ip_messaggio, e.ip_connessione, propri))
            motivi.append(QStringLiteral("indirizzo nel messaggio %1 diverso da quello della "
                                         "connessione %2")
                              .arg(e.ip_messaggio, e.ip_connessione));
        // What was answered before the damage is lost: the teacher decides about it.
        if (e.ricominciata)
            motivi.append(QStringLiteral("prova interrotta non recuperabile: ricominciata"));
        // Appended even when empty, so that entry i belongs to result i.
        avvisi.append(motivi);
    }
    return avvisi;
}
