// Links, pictures and documents of a question. A picture or a document arrives scrambled in
// media/ and is unscrambled only when its question shows.

#include "testrun/svolgimento.h"

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"
#include "testrun/testi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

const QString& visualizzatore = programma_apertura;

const Testo cartella_media = "media";

// A media file lies directly in media/: a name that could step into another directory is refused
// before anything touches the disk.
bool nome_semplice(const Testo& nome)
{
    return !nome.contains('/') && !nome.contains('\\');
}

// The media file of a name, relative to the working directory.
Testo percorso_media(const Testo& nome)
{
    return cartella_media + "/" + prefisso_media + nome;
}

} // namespace

void Svolgimento::apri_media(const Testo& tipo, const Testo& nome)
{
    if (tipo == "link")
        apri_link(nome);
    else if (tipo == "imma")
        mostra_immagine(nome);
    else if (tipo == "altr")
        apri_altro(nome);
}

void Svolgimento::apri_link(const Testo& link)
{
    // One argument, no shell: blanks and shell characters reach the viewer unchanged. A viewer
    // that cannot be started leaves the test going; nothing is reported.
    servizi_.processi.avvia(visualizzatore, {da_cp1252(link)});
}

void Svolgimento::apri_altro(const Testo& nome)
{
    if (!nome_semplice(nome)) return;
    const QString percorso = da_cp1252(percorso_media(nome));
    criptofile(percorso);
    // The viewer runs on its own and may resolve a relative path against another directory;
    // the absolute path names the same file wherever it looks.
    servizi_.processi.avvia(visualizzatore,
                            {QDir::toNativeSeparators(QDir::current().absoluteFilePath(percorso))});
}

void Svolgimento::mostra_immagine(const Testo& nome)
{
    if (!tempo_disponibile()) return;
    const Testo p = percorso_media(nome);
    schermo_.mostra_didascalia_figura();

    const auto fallito = [&] {
        avvisa(riempi(testi::immagine_non_trovata, {p}));
        schermo_.figura_mancante();
    };

    if (!nome_semplice(nome)) {
        fallito();
        return;
    }
    const QString percorso = da_cp1252(p);
    criptofile(percorso);

    // The reader, and with it the file, is closed before the file is deleted: an open file
    // cannot be deleted everywhere.
    const QImage immagine = [&] {
        QImageReader lettore(percorso);
        lettore.setDecideFormatFromContent(true);
        return lettore.read();
    }();
    if (immagine.isNull()) {
        fallito();
        return;
    }
    // Auto-size: the box takes the picture's size, scaled down to the room it has.
    schermo_.figura_caricata(immagine, da_cp1252(nome));

    QFile::remove(percorso);
    if (QFileInfo::exists(percorso)) fallito();
}

void Svolgimento::criptofile(const QString& nomefile) const
{
    cripto_file(nomefile, impostazioni_.chiave_iniziale_file);
}

void Svolgimento::pulisci_media()
{
    if (!avvisa(testi::chiudi_finestre)) return;
    // Started as a program of its own, without arguments and without waiting; a missing or
    // unstartable script is not the student's concern.
    servizi_.processi.avvia(QDir::current().absoluteFilePath(script_pulizia), {});
}
