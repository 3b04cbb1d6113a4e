// The scramblers against a plain model: the text scrambler on any bytes, and the file scrambler
// in place on a real file, whose result must match the model and undo itself.
#include "scramble/cripto.h"
#include "verifica.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Byte at offset b (0..n-2) XOR S - ((b + 1) mod S); the last byte stays.
QByteArray modello_file(QByteArray d, int s)
{
    for (qsizetype b = 0; b + 1 < d.size(); ++b)
        d[b] = char(uchar(d[b]) ^ (s - int((b + 1) % s)));
    return d;
}

QByteArray modello_testo(QByteArray d, int s)
{
    for (qsizetype p = 0; p < d.size(); ++p)
        d[p] = char(uchar(d[p]) ^ (s - int(p % s)));
    return d;
}

QByteArray leggi(const QString& percorso)
{
    QFile f(percorso);
    VERIFICA(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QString percorso_prova()
{
    static QTemporaryDir cartella; // lives as long as the fuzzer
    VERIFICA(cartella.isValid());
    return cartella.filePath(QStringLiteral("_media.bin"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    if (n < 1) return 0;
    // First byte: the start value; 0 stands for an out-of-range setting, which is clamped to 1.
    const int chiave = dati[0];
    const int s = chiave == 0 ? 1 : chiave;
    const QByteArray contenuto(reinterpret_cast<const char*>(dati + 1), qsizetype(n - 1));

    Testo t = contenuto;
    cripto_testo(t, chiave);
    VERIFICA(t == modello_testo(contenuto, s));
    cripto_testo(t, chiave);
    VERIFICA(t == contenuto);

    const QString percorso = percorso_prova();
    {
        QFile f(percorso);
        VERIFICA(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        VERIFICA(f.write(contenuto) == contenuto.size());
    }
    cripto_file(percorso, chiave);
    VERIFICA(leggi(percorso) == modello_file(contenuto, s));
    cripto_file(percorso, chiave);
    VERIFICA(leggi(percorso) == contenuto);
    return 0;
}
