#include "window/quizz.h"

#include "core/cp1252.h"
#include "core/numeri.h"

#include <QLabel>
#include <QLocale>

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

Testo quizz::ora_del_giorno(const QDateTime& momento)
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

void quizz::imposta_tempo(qint16 secondi)
{
    // The limit runs on the monotonic clock: setting the PC's clock, a synchronisation or a
    // daylight-saving change can neither cut nor stretch a test. The wall clock only gives the
    // times of day the panel shows.
    scadenza_ms = servizi().orologio.monotono_ms() + qint64(secondi) * 1000;
    inizio = servizi().orologio.adesso();
    fine = servizi().orologio.adesso().addSecs(secondi);
}

bool quizz::tempo_disponibile()
{
    // Time remains up to and including the last millisecond of the limit.
    return scadenza_ms && servizi().orologio.monotono_ms() <= *scadenza_ms;
}

void quizz::mostra_tempo()
{
    if (scadenza_ms) {
        // The forced end as a time of day: now plus what remains. It moves only when the wall
        // clock has moved against the monotonic one, not with the jitter of the ticks.
        const QDateTime ora = servizi().orologio.adesso();
        const qint64 restano_ms = *scadenza_ms - servizi().orologio.monotono_ms();
        const QDateTime stimata = ora.addMSecs(restano_ms);
        if (!fine.isValid() || qAbs(fine.msecsTo(stimata)) > 1000)
            fine = ora.addSecs(restano_ms / 1000);
    }
    Testo pannello = "Tempo max " + numero_in_testo(durata / 60.0) + " minuti " + CRLF;
    pannello += "Ora " + ora_del_giorno(servizi().orologio.adesso()) + CRLF;
    pannello += "Inizio test:" + ora_del_giorno(inizio) + CRLF;
    pannello += "Fine forzata:" + ora_del_giorno(fine);
    if (!tempo_disponibile()) pannello = " Tempo Scaduto";
    imposta_testo(Lbl_tempo, pannello);
}

void quizz::Tm_tempo_Timer()
{
    mostra_tempo();
}
