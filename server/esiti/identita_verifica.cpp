/*
 * Keeps a JSON array beside the results file with the tests served, so that a delivery field can
 * be checked later without the questionnaire at hand. identita_di builds an entry with a fresh
 * salt and a hash of the delivery password; ricorda_verifica reads the array back, appends the
 * entry and rewrites the whole file. leggi_verifiche turns the file into entries again, which
 * consegna_giusta then checks by hash, because the plain password is not written and is empty in
 * an entry read from disk.
 */
#include "server/esiti/identita_verifica.h"

#include "server/esiti/uscita_centrale.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Written into each entry and compared by da_json: after a change here, files written with the old
// count are refused as damaged.
constexpr int iterazioni = 20000;

// Serves both to make the stored hash and to test a candidate, so the two agree only while
// algorithm, salt, count and the 32-byte length stay the same.
QByteArray deriva(const Testo& campo, const QByteArray& sale)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, campo, sale, iterazioni,
                                              32);
}

// Each question becomes a pair: four answers with the second one right is [4,2]. `consegna` is
// left out, which keeps the plain password off the disk.
QJsonObject in_json(const IdentitaVerifica& v)
{
    QJsonArray domande;
    for (const DatiDomanda& d : v.domande)
        domande.append(QJsonArray{d.risposte, d.corretta});
    return {{QStringLiteral("questionario"), v.questionario},
            {QStringLiteral("impronta_questionario"), v.impronta_questionario},
            {QStringLiteral("titolo"), v.titolo},
            {QStringLiteral("sale"), QString::fromLatin1(v.sale.toHex())},
            {QStringLiteral("pbkdf2_sha256"), QString::fromLatin1(v.impronta_consegna.toHex())},
            {QStringLiteral("iterazioni"), iterazioni},
            {QStringLiteral("domande"), domande}};
}

// Expects a fresh `v`, since questions are appended to it; on false it may be partly filled.
bool da_json(const QJsonObject& o, IdentitaVerifica& v)
{
    v.questionario = o.value(QStringLiteral("questionario")).toString();
    v.impronta_questionario = o.value(QStringLiteral("impronta_questionario")).toString();
    v.titolo = o.value(QStringLiteral("titolo")).toString();
    v.sale = QByteArray::fromHex(o.value(QStringLiteral("sale")).toString().toLatin1());
    v.impronta_consegna =
        QByteArray::fromHex(o.value(QStringLiteral("pbkdf2_sha256")).toString().toLatin1());
    // A missing count reads as 0 and is refused here too.
    if (o.value(QStringLiteral("iterazioni")).toInt() != iterazioni || v.sale.isEmpty() ||
        v.impronta_consegna.size() != 32)
        return false;
    for (const QJsonValue& d : o.value(QStringLiteral("domande")).toArray()) {
        const QJsonArray a = d.toArray();
        const DatiDomanda dd{a.at(0).toInt(), a.at(1).toInt()};
        // A missing or non-numeric element reads as 0 and fails the lower bounds; [4,5] fails
        // because the right answer lies past the last one.
        if (dd.risposte < 1 || dd.risposte > 5 || dd.corretta < 1 || dd.corretta > dd.risposte)
            return false;
        v.domande.append(dd);
    }
    return !v.domande.isEmpty() && v.domande.size() <= massimo_domande;
}

} // namespace

bool IdentitaVerifica::consegna_giusta(const Testo& campo) const
{
    // An entry made by identita_di still holds the password and skips the slow derivation.
    if (!consegna.isEmpty()) return campo == consegna;
    // The length comes first, so a field of the wrong size does not cost a derivation.
    return campo.size() == larghezza_password && deriva(campo, sale) == impronta_consegna;
}

QString file_identita(const QString& percorso_esiti)
{
    return percorso_esiti + QStringLiteral(".verifiche");
}

IdentitaVerifica identita_di(const Questionario& q, const QString& nome_questionario)
{
    IdentitaVerifica v;
    const DescrizioneQuestionario d = descrivi_questionario(q);
    v.questionario = nome_questionario;
    v.impronta_questionario = d.impronta;
    v.titolo = d.titolo;
    v.sale = QByteArray(16, '\0');
    // The salt must be filled before the hash below is derived from it; being random, it gives the
    // same password a different hash in each entry.
    QRandomGenerator::system()->generate(v.sale.begin(), v.sale.end());
    v.impronta_consegna = deriva(q.pwd_consegna, v.sale);
    v.domande = q.domande;
    v.consegna = q.pwd_consegna;
    return v;
}

bool leggi_verifiche(const QString& percorso_esiti, QList<IdentitaVerifica>& verifiche,
                     QString& errore)
{
    const QString percorso = file_identita(percorso_esiti);
    // Before the first test is remembered there is no file: that is a success, with the list left
    // as it was.
    if (!QFileInfo::exists(percorso)) return true;
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) {
        errore = QStringLiteral("non riesco a leggere %1: %2").arg(percorso, f.errorString());
        return false;
    }
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(1 << 20), &e);
    if (e.error != QJsonParseError::NoError || !doc.isArray()) {
        errore = QStringLiteral("%1 è danneggiato").arg(percorso);
        return false;
    }
    for (const QJsonValue& o : doc.array()) {
        IdentitaVerifica v;
        // One bad entry fails the whole read, though the entries before it are already in the
        // list.
        if (!da_json(o.toObject(), v)) {
            errore = QStringLiteral("%1 è danneggiato").arg(percorso);
            return false;
        }
        verifiche.append(v);
    }
    return true;
}

bool ricorda_verifica(const QString& percorso_esiti, const IdentitaVerifica& v, QString& errore)
{
    QList<IdentitaVerifica> presenti;
    // A damaged file stops the call before anything is written, so it is not replaced by a shorter
    // list.
    if (!leggi_verifiche(percorso_esiti, presenti, errore)) return false;
    QJsonArray tutte;
    for (const IdentitaVerifica& p : std::as_const(presenti)) {
        // The entry already there stays with its own salt and hash, and the file is not rewritten.
        if (p.impronta_questionario == v.impronta_questionario) return true;
        tutte.append(in_json(p));
    }
    tutte.append(in_json(v));
    const QString percorso = file_identita(percorso_esiti);
#ifdef Q_OS_UNIX
    // Created for its owner only: never readable by others, not even for a moment.
    const mode_t prima = ::umask(077);
#endif
    // The new text goes to a temporary file that takes the place of the old one at commit, so a
    // failed write leaves the previous list whole.
    QSaveFile file(percorso);
    const QByteArray testo = QJsonDocument(tutte).toJson();
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(testo) == testo.size() && file.commit();
#ifdef Q_OS_UNIX
    ::umask(prima);
#endif
    if (!ok) {
        errore = QStringLiteral("non riesco a scrivere %1: %2").arg(percorso, file.errorString());
        return false;
    }
    QFile::setPermissions(percorso, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
