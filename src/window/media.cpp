#include "window/quizz.h"
#include "window/risposte.h"

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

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

void quizz::apri_link(const Testo& link)
{
    // One argument, no shell: blanks and shell characters reach the viewer unchanged. A viewer
    // that cannot be started leaves the test going; nothing is reported.
    servizi_.processi.avvia(visualizzatore, {da_cp1252(link)});
}

void quizz::apri_altro(const Testo& nome)
{
    if (!nome_semplice(nome)) return;
    const QString percorso = da_cp1252(percorso_media(nome));
    criptofile(percorso);
    // The viewer runs on its own and may resolve a relative path against another directory;
    // the absolute path names the same file wherever it looks.
    servizi_.processi.avvia(
        visualizzatore, {QDir::toNativeSeparators(QDir::current().absoluteFilePath(percorso))});
}

void quizz::mostra_immagine(const Testo& nome)
{
    if (!tempo_disponibile()) return;
    const Testo p = percorso_media(nome);
    LBLimmagine->show();

    const auto fallito = [&] {
        servizi_.dialoghi.messaggio(titolo_, "Non trovato file immagine [" + p + "]");
        Pictimg->hide();
        LBLimmagine->show();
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
    mostra_figura(immagine, da_cp1252(nome));
    Pictimg->show();

    cancella_file(percorso);
    if (QFileInfo::exists(percorso)) fallito();
}

void quizz::criptofile(const QString& nomefile) const
{
    cripto_file(nomefile, impostazioni_.chiave_iniziale_file);
}

void quizz::cancella_file(const QString& percorso)
{
    QFile::remove(percorso);
}

void quizz::pulisci_media()
{
    servizi_.dialoghi.messaggio(
        titolo_, "Chiudi tutte le finestre eventualmente aperte prima di proseguire...");
    if (terminato_) return;
    // Started as a program of its own, without arguments and without waiting; a missing or
    // unstartable script is not the student's concern.
    servizi_.processi.avvia(QDir::current().absoluteFilePath(script_pulizia), {});
}
