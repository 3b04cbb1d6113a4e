// The status datagrams judged in a row, from a few addresses as time passes: never a crash, a
// status taken only when the datagram unscrambles to one exactly and fits, and never more
// taken or refused from an address in a second than its cap, which counts both.
#include "core/impostazioni.h"
#include "scramble/cripto.h"
#include "server/rete/datagramma_stato.h"
#include "verifica.h"

#include <QHash>

#include <algorithm>

#include <cstddef>
#include <cstdint>

// Each step: one byte. Low bit 1: the clock moves on by (byte >> 1) * 10 ms. Low bit 0: a
// datagram from address (byte >> 1) & 3, its length in the next two bytes (little-endian, up
// to 767), its bytes after them, scrambled as a client sends them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    constexpr int massimo = 3;
    const int chiave = Impostazioni{}.chiave_iniziale_testo;
    LettoreStati lettore(chiave, massimo);
    qint64 ora = 1;
    qint64 secondo = -1;
    QHash<QString, int> contati; // the datagrams of this second, by address
    size_t k = 0;
    for (int passi = 0; passi < 300 && k < n; ++passi) {
        const uint8_t op = dati[k++];
        if (op & 1) {
            ora += (op >> 1) * 10;
            continue;
        }
        if (n - k < 2) break;
        const size_t lunghezza = std::min<size_t>((dati[k] | (dati[k + 1] << 8)) % 768, n - k - 2);
        k += 2;
        const Testo chiaro(reinterpret_cast<const char*>(dati + k), qsizetype(lunghezza));
        k += lunghezza;
        Testo cifrati = chiaro;
        cripto_testo(cifrati, chiave);
        const QString indirizzo = QStringLiteral("10.0.0.%1").arg((op >> 1) & 3);

        const PassoStato p = lettore.leggi(cifrati, indirizzo, ora);
        if (ora / 1000 != secondo) {
            secondo = ora / 1000;
            contati.clear();
        }
        const bool oltre = ++contati[indirizzo] > massimo;
        VERIFICA((p.cosa == PassoStato::Cosa::TroppoFrequenti) == oltre);
        if (p.cosa == PassoStato::Cosa::Stato) {
            VERIFICA(chiaro.size() <= massimo_byte_stato);
            VERIFICA(componi_stato(p.stato) == chiaro);
        }
        if (p.cosa == PassoStato::Cosa::Scartato) {
            VERIFICA(!p.motivo.isEmpty());
            VERIFICA(analizza_stato(chiaro, true).esito != AnalisiStato::Esito::Completo ||
                     chiaro.size() > massimo_byte_stato);
        }
    }
    return 0;
}
