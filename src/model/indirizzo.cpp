#include "model/prova.h"

#include "core/numeri.h"
#include "core/protocollo.h"

#include <algorithm>
#include <climits>

IndirizzoServer leggi_indirizzo(const Testo& indirizzo)
{
    IndirizzoServer esito;
    esito.host = indirizzo;
    Testo porta_testo;
    const qsizetype p = indirizzo.indexOf('[');
    // "host:port" as well as "host[port]": brackets need AltGr on Italian keyboards, and no host
    // name the client accepts holds a colon.
    const qsizetype due_punti = indirizzo.indexOf(':');
    if (p >= 0) {
        for (qsizetype k = p + 1; k < indirizzo.size() && indirizzo.at(k) != ']'; ++k)
            porta_testo += indirizzo.at(k);
        esito.host = indirizzo.left(p);
        esito.cambiato = true;
    } else if (due_punti >= 0) {
        porta_testo = indirizzo.mid(due_punti + 1);
        esito.host = indirizzo.left(due_punti);
        esito.cambiato = true;
    } else {
        porta_testo = Testo::number(porta_predefinita);
    }
    const double porta = arrotonda_pari(valore_numerico(porta_testo));
    esito.porta = qint32(std::clamp(porta, double(INT_MIN), double(INT_MAX)));
    // Out of range is never folded into some other port: it is no port at all.
    esito.porta_valida = esito.porta >= 1 && esito.porta <= 65535;
    return esito;
}
