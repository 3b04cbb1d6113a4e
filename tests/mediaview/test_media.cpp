// Links, pictures and documents a question shows, and the clean-up before the results leave:
// driven through a started test whose question carries the medium.

#include "core/cp1252.h"
#include "platform/servizi_qt.h"
#include "scramble/cripto.h"
#include "support/finestra.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 1x1 GIF written out by hand: Qt reads GIF but cannot write it.
const Testo gif_1x1("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\xff\xff\xff\xff"
                    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                    35);

Testo leggi(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : Testo();
}

void scrivi(const QString& percorso, const Testo& byte)
{
    QFile f(percorso);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(byte), byte.size());
}

// Every file under the working directory with its bytes.
QMap<QString, Testo> istantanea()
{
    QMap<QString, Testo> tutto;
    QDirIterator it(QDir::currentPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        tutto.insert(p, leggi(p));
    }
    return tutto;
}

Testo immagine_codificata(const QImage& immagine, const char* formato)
{
    Testo byte;
    QBuffer buffer(&byte);
    buffer.open(QIODevice::WriteOnly);
    immagine.save(&buffer, formato);
    return byte;
}

QImage immagine_di_prova()
{
    QImage img(37, 23, QImage::Format_RGB32);
    img.fill(QColor(20, 120, 200));
    for (int x = 0; x < 37; ++x)
        img.setPixel(x, 5, qRgb(250, 10, 10));
    return img;
}

// A started test showing one question with this medium ("imma", "altr", "link").
void mostra_media(quizz& w, const Testo& tipo, const Testo& nome)
{
    Prova p;
    metti_domanda(p, 1, {"Domanda"}, {"si", "no"}, 1, nome, tipo);
    metti_posto(p, 1, 1, {1, 2}, 1);
    p.numero_quiz = 1;
    p.corrente = 1;
    w.inizia_prova(p);
}

// Sends the results of a test that is over, as the student does; the dialogs seen so far are
// dropped, so `visti` starts at the click. The correction password is blank, so the empty
// answers of the scripted dialogs let the test end.
void invia_risultati(quizz& w, DialoghiFinti& dialoghi)
{
    Prova p;
    p.testata.pwd_correzione = Testo();
    w.inizia_prova(p);
    auto* invio = controllo<QPushButton>(w, QStringLiteral("Cmdinvio"));
    QVERIFY(invio->isEnabled());
    dialoghi.visti.clear();
    invio->click();
}

} // namespace

class TestMedia : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void immagine_mostrata_e_cancellata_data();
    void immagine_mostrata_e_cancellata();
    void immagine_mancante();
    void file_che_non_e_un_immagine();
    void immagine_a_tempo_scaduto();
    void nomi_con_separatori_rifiutati_data();
    void nomi_con_separatori_rifiutati();
    void altro_documento();
    void altro_documento_mancante();
    void nomi_accentati();
    void link_come_unico_argomento_data();
    void link_come_unico_argomento();
    void pulizia();
    void pulizia_con_processi_veri();

  private:
    // Writes the plain bytes as the media packer would leave them: "_" + name, scrambled.
    QString prepara(const Testo& nome, const Testo& byte);

    QLabel* figura() const { return t_->c<QLabel>(QStringLiteral("Pictimg")); }
    QLabel* didascalia() const { return t_->c<QLabel>(QStringLiteral("LBLimmagine")); }

    std::unique_ptr<QTemporaryDir> cartella_;
    QString prima_;
    std::unique_ptr<Finestra> t_;
    ServiziFinti* f_ = nullptr;
    quizz* w_ = nullptr;
};

void TestMedia::init()
{
    cartella_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cartella_->isValid());
    prima_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cartella_->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("media")));
    t_ = std::make_unique<Finestra>();
    f_ = &t_->f;
    w_ = &t_->w;
    w_->imposta_tempo(3600); // time remains
}

void TestMedia::cleanup()
{
    w_ = nullptr;
    f_ = nullptr;
    t_.reset();
    QDir::setCurrent(prima_);
    cartella_.reset();
}

QString TestMedia::prepara(const Testo& nome, const Testo& byte)
{
    const QString percorso = QStringLiteral("media/_") + da_cp1252(nome);
    scrivi(percorso, byte);
    cripto_file(percorso, Impostazioni{}.chiave_iniziale_file);
    return percorso;
}

void TestMedia::immagine_mostrata_e_cancellata_data()
{
    QTest::addColumn<Testo>("nome");
    QTest::addColumn<Testo>("byte");
    QTest::addColumn<QSize>("dimensione");
    QTest::addColumn<bool>("senza_perdite");

    const QImage img = immagine_di_prova();
    const Testo nome = "foto 1.img";
    QTest::newRow("png") << nome << immagine_codificata(img, "PNG") << img.size() << true;
    QTest::newRow("bmp") << nome << immagine_codificata(img, "BMP") << img.size() << true;
    QTest::newRow("jpeg") << nome << immagine_codificata(img, "JPEG") << img.size() << false;
    QTest::newRow("gif") << nome << gif_1x1 << QSize(1, 1) << false;
    // Windows-1252 accents, guillemets and the euro sign: the file of those characters is read.
    QTest::newRow("nome accentato") << Testo("citt\xe0 \xabvecchia\xbb \x80.png")
                                    << immagine_codificata(img, "PNG") << img.size() << true;
}

void TestMedia::immagine_mostrata_e_cancellata()
{
    QFETCH(Testo, nome);
    QFETCH(Testo, byte);
    QFETCH(QSize, dimensione);
    QFETCH(bool, senza_perdite);

    QVERIFY(!byte.isEmpty());
    const QString percorso = prepara(nome, byte);
    QVERIFY2(leggi(percorso) != byte, "the fixture must leave the file scrambled");

    mostra_media(*w_, "imma", nome);

    QVERIFY(f_->dialoghi.visti.isEmpty());
    QVERIFY(!figura()->isHidden());
    QVERIFY(!didascalia()->isHidden());
    QCOMPARE(figura()->size(), dimensione);
    const QPixmap mostrata = figura()->pixmap();
    QCOMPARE(mostrata.size(), dimensione);
    if (senza_perdite)
        QCOMPARE(mostrata.toImage().convertToFormat(QImage::Format_RGB32), immagine_di_prova());
    QVERIFY(!QFile::exists(percorso));
}

void TestMedia::immagine_mancante()
{
    mostra_media(*w_, "imma", "manca.png");

    QCOMPARE(f_->dialoghi.visti.size(), 1);
    QCOMPARE(f_->dialoghi.visti[0].tipo, DialogoVisto::Messaggio);
    QCOMPARE(f_->dialoghi.visti[0].titolo, titolo);
    QCOMPARE(f_->dialoghi.visti[0].testo, Testo("Non trovato file immagine [media/_manca.png]"));
    QVERIFY(figura()->isHidden());
    QVERIFY(!didascalia()->isHidden());
    // The scrambler leaves an empty file behind; the clean-up script removes it later.
    QVERIFY(QFile::exists(QStringLiteral("media/_manca.png")));
    QCOMPARE(QFileInfo(QStringLiteral("media/_manca.png")).size(), 0);
}

void TestMedia::file_che_non_e_un_immagine()
{
    const Testo testo = "Questo non e' un'immagine, solo testo.\r\n";
    const QString percorso = prepara("finta.png", testo);

    mostra_media(*w_, "imma", "finta.png");

    QCOMPARE(f_->dialoghi.visti.size(), 1);
    QCOMPARE(f_->dialoghi.visti[0].testo, Testo("Non trovato file immagine [media/_finta.png]"));
    QVERIFY(figura()->isHidden());
    QVERIFY(!didascalia()->isHidden());
    QCOMPARE(leggi(percorso), testo); // left there, unscrambled
}

void TestMedia::immagine_a_tempo_scaduto()
{
    const QString percorso = prepara("foto.png", immagine_codificata(immagine_di_prova(), "PNG"));
    const Testo prima = leggi(percorso);
    f_->orologio.avanza(3601);

    mostra_media(*w_, "imma", "foto.png");

    QVERIFY(f_->dialoghi.visti.isEmpty());
    QVERIFY(figura()->isHidden());
    QVERIFY(didascalia()->isHidden());
    QCOMPARE(leggi(percorso), prima);
}

void TestMedia::nomi_con_separatori_rifiutati_data()
{
    QTest::addColumn<Testo>("nome");

    QTest::newRow("barra in una cartella") << Testo("sub/x.png");
    QTest::newRow("risalita con barra") << Testo("../fuori.png");
    QTest::newRow("barra rovescia") << Testo("sub\\x.png");
    QTest::newRow("risalita con barra rovescia") << Testo("..\\fuori.png");
    QTest::newRow("assoluto") << Testo("/tmp/x.png");
}

void TestMedia::nomi_con_separatori_rifiutati()
{
    QFETCH(Testo, nome);

    // Real files stand where an unchecked name would lead, scrambled and ready to be shown.
    const Testo png = immagine_codificata(immagine_di_prova(), "PNG");
#ifndef Q_OS_WIN
    // Windows can create none of these names (a folder "_.." loses its dots there).
    QVERIFY(QDir().mkpath(QStringLiteral("media/_sub")));
    QVERIFY(QDir().mkpath(QStringLiteral("media/_..")));
    prepara("sub/x.png", png);
    prepara("sub\\x.png", png);
    prepara("../fuori.png", png);
    prepara("..\\fuori.png", png);
#else
    Q_UNUSED(png);
#endif
    const auto prima = istantanea();

    mostra_media(*w_, "imma", nome);
    QCOMPARE(f_->dialoghi.visti.size(), 1);
    QCOMPARE(f_->dialoghi.visti[0].testo, "Non trovato file immagine [media/_" + nome + "]");
    QVERIFY(figura()->isHidden());

    mostra_media(*w_, "altr", nome);
    QVERIFY(f_->processi.avviati.isEmpty());
    QCOMPARE(istantanea(), prima);
}

void TestMedia::altro_documento()
{
    const Testo contenuto = "%PDF-1.4 finto documento\n";
    const QString percorso = prepara("relazione finale.pdf", contenuto);

    mostra_media(*w_, "altr", "relazione finale.pdf");

    QCOMPARE(leggi(percorso), contenuto); // left unscrambled for the viewer
    QCOMPARE(f_->processi.avviati.size(), 1);
    QCOMPARE(f_->processi.avviati[0].programma, programma_apertura);
    QCOMPARE(f_->processi.avviati[0].argomenti,
             QStringList{QDir::toNativeSeparators(QDir::current().absoluteFilePath(percorso))});
    QVERIFY(f_->dialoghi.visti.isEmpty());
}

void TestMedia::altro_documento_mancante()
{
    // Not detected here: the viewer gets the empty file the scrambler left.
    f_->processi.riesce = false;
    mostra_media(*w_, "altr", "manca.doc");
    QVERIFY(QFile::exists(QStringLiteral("media/_manca.doc")));
    QCOMPARE(f_->processi.avviati.size(), 1);
    QVERIFY(f_->dialoghi.visti.isEmpty());
}

void TestMedia::nomi_accentati()
{
    // Names are Windows-1252 bytes: the file on disk is named by their characters, on every
    // platform, and the viewer gets that same name.
    const Testo documento = "perch\xe9 cos\xec \x80.pdf";
    const QString percorso = prepara(documento, "%PDF-1.4\n");
    QVERIFY(percorso.endsWith(QString::fromUtf8("perch\u00e9 cos\u00ec \u20ac.pdf")));
    mostra_media(*w_, "altr", documento);
    QCOMPARE(leggi(percorso), Testo("%PDF-1.4\n"));
    QCOMPARE(f_->processi.avviati.size(), 1);
    QCOMPARE(f_->processi.avviati[0].argomenti,
             QStringList{QDir::toNativeSeparators(QDir::current().absoluteFilePath(percorso))});
}

void TestMedia::link_come_unico_argomento_data()
{
    QTest::addColumn<Testo>("link");
    QTest::addColumn<QString>("argomento");

    QTest::newRow("blank") << Testo("https://example.org/una pagina con blank.html")
                           << QStringLiteral("https://example.org/una pagina con blank.html");
    QTest::newRow("caratteri della shell")
        << Testo("https://x.org/a?b=1&c=2;ls|cat `id` $(rm -rf ~) \"q\" 'a' > f < g *")
        << QStringLiteral("https://x.org/a?b=1&c=2;ls|cat `id` $(rm -rf ~) \"q\" 'a' > f < g *");
    QTest::newRow("sembra un'opzione") << Testo("--help") << QStringLiteral("--help");
    // Windows-1252's 0x80 is the euro sign, not U+0080.
    QTest::newRow("accentate") << Testo("https://example.org/citt\xe0 \x80")
                               << QStringLiteral(u"https://example.org/citt\u00e0 \u20ac");
}

void TestMedia::link_come_unico_argomento()
{
    QFETCH(Testo, link);
    QFETCH(QString, argomento);
    mostra_media(*w_, "link", link);
    QCOMPARE(f_->processi.avviati.size(), 1);
    QCOMPARE(f_->processi.avviati[0].programma, programma_apertura);
    QCOMPARE(f_->processi.avviati[0].argomenti, QStringList{argomento});
    QVERIFY(f_->dialoghi.visti.isEmpty());
    QVERIFY(istantanea().isEmpty());
}

void TestMedia::pulizia()
{
    for (const bool riesce : {true, false}) {
        // The results leave once per window.
        Finestra t;
        t.f.processi.riesce = riesce;

        invia_risultati(t.w, t.f.dialoghi);

        // One dialog of its own: the score that follows comes from the review.
        QVERIFY(t.f.dialoghi.visti.size() >= 2);
        QCOMPARE(t.f.dialoghi.visti[0].titolo, titolo);
        QCOMPARE(t.f.dialoghi.visti[0].testo,
                 Testo("Chiudi tutte le finestre eventualmente aperte prima di proseguire..."));
        QCOMPARE(t.f.dialoghi.visti[1].testo, testo_punteggio_conseguito(t.w.prova()));
        QCOMPARE(t.f.processi.avviati.size(), 1);
        QCOMPARE(t.f.processi.avviati[0].programma,
                 QDir::current().absoluteFilePath(script_pulizia));
        QVERIFY(t.f.processi.avviati[0].argomenti.isEmpty());
    }
}

void TestMedia::pulizia_con_processi_veri()
{
    // The script is started as a program of its own, from the working directory.
    ProcessiQt processi;
    Servizi servizi{f_->dialoghi, f_->orologio, f_->casuale, processi, f_->terminazione};
    // The results leave once per window: one window before the script exists, one after.
    quizz senza(servizi, Impostazioni{});
    quizz w(servizi, Impostazioni{});

    // No script yet: nothing happens and nothing is reported; next comes the review's score.
    invia_risultati(senza, f_->dialoghi);
    QVERIFY(f_->dialoghi.visti.size() >= 2);
    QCOMPARE(f_->dialoghi.visti[0].testo,
             Testo("Chiudi tutte le finestre eventualmente aperte prima di proseguire..."));
    QCOMPARE(f_->dialoghi.visti[1].testo, testo_punteggio_conseguito(senza.prova()));

#ifdef Q_OS_WIN
    // Relative names: it must run in the working directory. It writes its arguments, none.
    scrivi(script_pulizia, "@echo off\r\ndel /q media\\_*\r\necho [%*]> pulito\r\n");
    const Testo atteso = "[]\r\n";
#else
    scrivi(script_pulizia, "#!/bin/sh\nrm -f media/_*\necho \"$#\" > pulito\n");
    QVERIFY(QFile::setPermissions(script_pulizia,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const Testo atteso = "0\n";
#endif
    prepara("resto.pdf", "resto");
    invia_risultati(w, f_->dialoghi);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("pulito")) &&
                                 QFileInfo(QStringLiteral("pulito")).size() > 0,
                             20000);
    QCOMPARE(leggi(QStringLiteral("pulito")), atteso);
    QTRY_VERIFY(!QFile::exists(QStringLiteral("media/_resto.pdf")));
}

QTEST_MAIN(TestMedia)
#include "test_media.moc"
