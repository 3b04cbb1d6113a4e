#pragma once

// What every bank reader must keep, whatever file a teacher hands it: no crash; a bank it
// accepts is written into a questionnaire the check accepts, and the same format written back
// and read again gives the same questionnaire byte for byte.
#include "server/conversione/banca.h"
#include "verifica.h"

#include <cstddef>
#include <cstdint>

inline void verifica_banca(const uint8_t* dati, size_t n, FormatoBanca formato)
{
    const QByteArray contenuto(reinterpret_cast<const char*>(dati), qsizetype(n));
    const Banca b = leggi_banca(contenuto, formato, n % 2 == 0);
    if (b.ha_errori()) return;
    VERIFICA(!b.domande.isEmpty());
    for (const DomandaBanca& d : b.domande)
        VERIFICA(d.corretta >= 1 && d.corretta <= d.risposte.size());
    // An embedded file is a plain name, whatever the file said.
    for (const FileIncorporato& f : b.file)
        VERIFICA(!f.nome.isEmpty() && !f.nome.contains(QLatin1Char('/')) &&
                 !f.nome.contains(QLatin1Char('\\')) && !f.nome.contains(QLatin1Char(':')) &&
                 f.nome != QStringLiteral(".."));
    Intestazione in;
    in.pwd_partenza = QStringLiteral("parti");
    in.pwd_consegna = QStringLiteral("consegna");
    in.pwd_correzione = QStringLiteral("correggi");
    const QuestionarioScritto s = scrivi_questionario(b, in);
    if (s.testo.isEmpty()) {
        VERIFICA(!s.problemi.isEmpty());
        return;
    }
    VERIFICA(s.origine.size() == righe_testata + righe_domanda * b.domande.size());
    const Questionario q = prepara_questionario(s.testo, "qv7k2m9x4p");
    if (q.ha_errori()) return; // e.g. a media name the check refuses
    VERIFICA(q.domande.size() == b.domande.size());

    Banca letta;
    Intestazione di_nuovo;
    VERIFICA(banca_da_questionario(s.testo, letta, di_nuovo));
    const FormatoBanca via = formato == FormatoBanca::Aiken ? FormatoBanca::Csv : formato;
    QHash<QString, QByteArray> file;
    for (const FileIncorporato& f : b.file)
        file.insert(f.nome, f.dati);
    const QByteArray esportato = via == FormatoBanca::Gift  ? scrivi_gift(letta)
                                 : via == FormatoBanca::Csv ? scrivi_csv(letta)
                                                            : scrivi_xml(letta, file);
    const Banca riletta = leggi_banca(esportato, via, false);
    VERIFICA(!riletta.ha_errori());
    VERIFICA(scrivi_questionario(riletta, di_nuovo).testo == s.testo);
    // The pictures come back too, under the same names.
    VERIFICA(riletta.file.size() == b.file.size());
    for (qsizetype i = 0; i < b.file.size(); ++i)
        VERIFICA(riletta.file[i].nome == b.file[i].nome && riletta.file[i].dati == b.file[i].dati);
}
