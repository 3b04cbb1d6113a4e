#include "testrun/cronometro.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "testrun/testi.h"

#include <QLocale>

#include <algorithm>

namespace {

// The locale's long time format without its time-zone part: zone tokens (runs of "t") outside
// quoted literals go, with brackets that held only the zone and separators left at either end.
QString formato_senza_zona(const QString& formato)
{
    QString esito;
    const qsizetype n = formato.size();
    qsizetype k = 0;
    while (k < n) {
        const QChar c = formato[k];
        if (c == u'\'') {
            // A quoted literal is copied whole; '' inside it is an escaped quote.
            qsizetype fine = k + 1;
            while (fine < n) {
                if (formato[fine] == u'\'') {
                    if (fine + 1 < n && formato[fine + 1] == u'\'') {
                        fine += 2;
                        continue;
                    }
                    break;
                }
                ++fine;
            }
            esito += formato.mid(k, fine + 1 - k);
            k = fine + 1;
            continue;
        }
        if (c == u't') {
            while (k < n && formato[k] == u't')
                ++k;
            continue;
        }
        if ((c == u'(' || c == u'[') && k + 1 < n && formato[k + 1] == u't') {
            qsizetype dopo = k + 1;
            while (dopo < n && formato[dopo] == u't')
                ++dopo;
            const QChar chiusa = c == u'(' ? u')' : u']';
            if (dopo < n && formato[dopo] == chiusa) {
                k = dopo + 1;
                continue;
            }
        }
        esito += c;
        ++k;
    }
    const auto separatore = [](QChar s) { return s.isSpace() || s == u','; };
    qsizetype da = 0;
    qsizetype a = esito.size();
    while (da < a && separatore(esito[da]))
        ++da;
    while (a > da && separatore(esito[a - 1]))
        --a;
    return esito.mid(da, a - da);
}

} // namespace

Testo Cronometro::ora_del_giorno(const QDateTime& momento)
{
    if (!momento.isValid()) return {};
    const QLocale locale;
    QString ora =
        locale.toString(momento.time(), formato_senza_zona(locale.timeFormat(QLocale::LongFormat)));
    // Narrow and thin spaces of some locales have no place in the single-byte code page.
    for (QChar& c : ora) {
        if (c.isSpace() && c != u'\u00a0') c = u' ';
    }
    return a_cp1252(ora);
}

void Cronometro::imposta(qint16 secondi)
{
    riprendi(secondi, 0);
}

void Cronometro::riprendi(qint16 secondi, qint64 usati_ms)
{
    limite_s_ = secondi;
    const qint64 restano_ms = qint64(secondi) * 1000 - usati_ms;
    scadenza_ms_ = orologio_.monotono_ms() + restano_ms;
    const QDateTime ora = orologio_.adesso();
    inizio_ = ora.addSecs(-(usati_ms / 1000));
    fine_ = ora.addSecs(restano_ms / 1000);
}

qint64 Cronometro::usati_ms()
{
    if (!scadenza_ms_) return 0;
    return qMax<qint64>(0, qint64(limite_s_) * 1000 - (*scadenza_ms_ - orologio_.monotono_ms()));
}

bool Cronometro::disponibile()
{
    return scadenza_ms_ && orologio_.monotono_ms() <= *scadenza_ms_;
}

void Cronometro::scadi()
{
    if (scadenza_ms_) scadenza_ms_ = std::min(*scadenza_ms_, orologio_.monotono_ms() - 1);
}

void Cronometro::estendi(int secondi)
{
    if (!scadenza_ms_ || secondi <= 0) return;
    const int nuovo = std::min<int>(int(limite_s_) + secondi, 32767);
    const int aggiunti = nuovo - limite_s_;
    limite_s_ = qint16(nuovo);
    *scadenza_ms_ += qint64(aggiunti) * 1000;
    fine_ = fine_.addSecs(aggiunti);
}

qint64 Cronometro::secondi_rimanenti()
{
    if (!scadenza_ms_) return -1;
    return (*scadenza_ms_ - orologio_.monotono_ms()) / 1000;
}

Testo Cronometro::pannello(qint16 durata)
{
    if (scadenza_ms_) {
        // The forced end as a time of day: now plus what remains. It moves only when the wall
        // clock has moved against the monotonic one, not with the jitter of the ticks.
        const QDateTime ora = orologio_.adesso();
        const qint64 restano_ms = *scadenza_ms_ - orologio_.monotono_ms();
        const QDateTime stimata = ora.addMSecs(restano_ms);
        if (!fine_.isValid() || qAbs(fine_.msecsTo(stimata)) > 1000)
            fine_ = ora.addSecs(restano_ms / 1000);
    }
    if (!disponibile()) return testi::tempo_scaduto;
    return riempi(testi::pannello_tempo,
                  {numero_in_testo(durata / 60.0), ora_del_giorno(orologio_.adesso()),
                   ora_del_giorno(inizio_), ora_del_giorno(fine_)});
}
