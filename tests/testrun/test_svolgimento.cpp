// The steps of a test without a window: a screen double records what they show, the dialog double
// answers. The steps must move through their phases in order, take a click only in its phase, and
// stop for good when the program is told to end while one of their dialogs is open.

#include "support/finestra.h"
#include "testrun/svolgimento.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

class SchermoFinto : public SchermoProva
{
  public:
    Testo nome_alunno() const override { return "ROSSI MARIO"; }
    Testo nome_server() const override { return "127.0.0.1"; }
    void mostra_server(const Testo&) override { visto("mostra_server"); }
    Testo punteggio() const override { return punteggio_; }
    void mostra_punteggio(const Testo& p) override
    {
        punteggio_ = p;
        visto("mostra_punteggio");
    }
    void scaricamento_avviato(const Testo&) override { visto("scaricamento_avviato"); }
    void pezzo_arrivato(qint64) override { visto("pezzo_arrivato"); }
    void prova_avviata() override { visto("prova_avviata"); }
    void prova_ripresa(const Testo&, const Testo&, const Testo&) override
    {
        visto("prova_ripresa");
    }
    void mostra_pannello_tempo() override { visto("mostra_pannello_tempo"); }
    // The clock ticks on its own; its panel is not a step.
    void aggiorna_tempo(const Testo&) override {}
    void mostra_testi(const Testo&, const Testo&) override { visto("mostra_testi"); }
    void mostra_testo_domanda(const Testo&) override { visto("mostra_testo_domanda"); }
    void domande_avviate() override { visto("domande_avviate"); }
    void mostra_domanda(const Testo&, const Testo&) override { visto("mostra_domanda"); }
    void mostra_opzioni(int, const Testo&) override { visto("mostra_opzioni"); }
    int scelta() const override { return 2; }
    void domande_finite() override { visto("domande_finite"); }
    void invio_possibile() override { visto("invio_possibile"); }
    void mostra_didascalia_figura() override { visto("mostra_didascalia_figura"); }
    void figura_caricata(const QImage&, const QString&) override { visto("figura_caricata"); }
    void figura_mancante() override { visto("figura_mancante"); }

    QStringList passi;

  private:
    void visto(const char* passo) { passi << QString::fromLatin1(passo); }
    Testo punteggio_;
};

// Two questions, loaded and drawn, with time left; the correction password is "doc".
struct Banco
{
    // The delivery keeps a rescue copy in the working folder.
    QTemporaryDir cartella;
    bool in_cartella = QDir::setCurrent(cartella.path());
    ServiziFinti f;
    SchermoFinto schermo;
    Svolgimento s{f.servizi(), Impostazioni{}, schermo};
    std::unique_ptr<Prova> p = std::make_unique<Prova>();

    Banco()
    {
        f.dialoghi.limite = 200;
        p->testata.pwd_correzione.store("doc");
        p->numero_quiz = 2;
        metti_domanda(*p, 1, {"Prima"}, {"a", "b"}, 1);
        metti_domanda(*p, 2, {"Seconda"}, {"c", "d"}, 2);
        metti_posto(*p, 1, 1, {1, 2}, 1);
        metti_posto(*p, 2, 2, {2, 1}, 1);
        s.imposta_tempo(3600);
    }

    QList<Testo> testi_dei_dialoghi() const
    {
        QList<Testo> t;
        for (const DialogoVisto& d : f.dialoghi.visti)
            t << d.testo;
        return t;
    }
};

// The whole way from the first question to the end, as the student and the teacher answer.
const QList<Testo> risposte_fino_alla_fine = {"s", "s", "doc", "doc"};

} // namespace

class TestSvolgimento : public QObject
{
    Q_OBJECT

  private slots:
    void fasi_in_ordine();
    void fine_durante_un_dialogo_data();
    void fine_durante_un_dialogo();
    void passo_fuori_fase_data();
    void passo_fuori_fase();
};

void TestSvolgimento::fasi_in_ordine()
{
    Banco b;
    QCOMPARE(b.s.fase(), Fase::Inizio);
    QList<Fase> fasi;
    b.f.dialoghi.durante = [&](const DialogoVisto&) { fasi << b.s.fase(); };
    b.f.dialoghi.risposte.append(risposte_fino_alla_fine);

    b.s.inizia_prova(*b.p);
    QCOMPARE(b.s.fase(), Fase::Domande);
    b.s.conferma();
    QCOMPARE(b.s.fase(), Fase::Domande);
    b.s.conferma();
    QCOMPARE(b.s.fase(), Fase::Consegna);
    QCOMPARE(b.schermo.passi.last(), QStringLiteral("invio_possibile"));
    b.s.invia_esiti();

    QCOMPARE(b.s.fase(), Fase::Terminata);
    QCOMPARE(b.f.terminazione.volte, 1);
    // Two confirmations, the gate, the invitation to send, closing the viewers; then the review.
    const QList<Fase> attese = {Fase::Domande, Fase::Domande, Fase::Correzione, Fase::Consegna,
                                Fase::Consegna};
    QCOMPARE(fasi.mid(0, attese.size()), attese);
    QVERIFY(fasi.size() > attese.size() + 2);
    for (qsizetype k = attese.size(); k < fasi.size(); ++k)
        QCOMPARE(fasi[k], Fase::Revisione);
    QCOMPARE(b.testi_dei_dialoghi().last(),
             Testo("[INVIO] per rivedere correzione, [password=stop]"));
    QCOMPARE(b.s.prova().nerrati + b.s.prova().esatte, 2);
}

void TestSvolgimento::fine_durante_un_dialogo_data()
{
    QTest::addColumn<Testo>("dialogo");
    QTest::addColumn<QStringList>("passi_dopo");

    // The screen's steps once the first question shows, up to the dialog where the program ends.
    const QStringList domande = {"domande_avviate", "mostra_domanda", "mostra_opzioni"};
    QTest::newRow("conferma") << Testo("Confermi scelta ? ['s' per SI ]") << domande;
    QTest::newRow("password di correzione")
        << Testo("Digita la PASSWORD per CORREZIONE test...")
        << domande + QStringList{"mostra_domanda", "mostra_opzioni", "domande_finite",
                                 "mostra_punteggio", "mostra_testi"};
    QTest::newRow("invito a inviare")
        << Testo("Clicca ORA su bottone [INVIO AL SERVER!]")
        << domande + QStringList{"mostra_domanda", "mostra_opzioni", "domande_finite",
                                 "mostra_punteggio", "mostra_testi"};
    QTest::newRow("chiudi le finestre")
        << Testo("Chiudi tutte le finestre eventualmente aperte prima di proseguire...")
        << domande + QStringList{"mostra_domanda",   "mostra_opzioni", "domande_finite",
                                 "mostra_punteggio", "mostra_testi",   "invio_possibile"};
    QTest::newRow("richiesta finale della revisione")
        << Testo("[INVIO] per rivedere correzione, [password=stop]")
        << domande + QStringList{"mostra_domanda",   "mostra_opzioni", "domande_finite",
                                 "mostra_punteggio", "mostra_testi",   "invio_possibile"};
}

// Whatever dialog is open when the program is told to end, it is the last: no step after it is
// taken, no other dialog opens and the platform is told once.
void TestSvolgimento::fine_durante_un_dialogo()
{
    QFETCH(Testo, dialogo);
    QFETCH(QStringList, passi_dopo);

    Banco b;
    b.f.dialoghi.risposte.append(risposte_fino_alla_fine);
    bool finita = false;
    b.f.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo == dialogo && !finita) {
            finita = true;
            b.s.termina();
        }
    };

    b.s.inizia_prova(*b.p);
    for (int k = 0; k < 2 && b.s.fase() == Fase::Domande; ++k)
        b.s.conferma();
    b.s.invia_esiti();

    QVERIFY(finita);
    QCOMPARE(b.s.fase(), Fase::Terminata);
    QCOMPARE(b.testi_dei_dialoghi().last(), dialogo);
    QCOMPARE(b.schermo.passi, passi_dopo);
    QCOMPARE(b.f.terminazione.volte, 1);
}

void TestSvolgimento::passo_fuori_fase_data()
{
    QTest::addColumn<int>("passo");
    QTest::newRow("conferma prima delle domande") << 0;
    QTest::newRow("invio prima della correzione") << 1;
    QTest::newRow("scaricamento durante le domande") << 2;
}

// A click that belongs to another phase changes nothing: no dialog, no screen step, no answer.
void TestSvolgimento::passo_fuori_fase()
{
    QFETCH(int, passo);
    Banco b;
    b.f.dialoghi.risposte.append(risposte_fino_alla_fine);
    if (passo == 2) b.s.inizia_prova(*b.p);
    const QStringList prima = b.schermo.passi;
    const Fase fase = b.s.fase();

    if (passo == 0) b.s.conferma();
    if (passo == 1) b.s.invia_esiti();
    if (passo == 2) b.s.scarica();

    QCOMPARE(b.s.fase(), fase);
    QCOMPARE(b.schermo.passi, prima);
    QVERIFY(b.f.dialoghi.visti.isEmpty());
    QCOMPARE(b.s.prova().nerrati + b.s.prova().esatte, 0);
}

QTEST_MAIN(TestSvolgimento)
#include "test_svolgimento.moc"
