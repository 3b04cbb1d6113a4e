#pragma once

// Every text the student's window shows of its own: titles, captions, the dialogs and prompts of
// the steps, the rescue note, the journal's messages and what a screen reader is told. Each is
// written once, as the window shows it (CR LF where a dialog breaks the line), and kept as
// Windows-1252 bytes made while compiling (core/testo_fisso.h). %1, %2... are filled with
// riempi(). Texts composed from the test itself (score, review) stay with the model.

#include "core/testo_fisso.h"

namespace testi {

// ---- Titles ----
inline constexpr TestoFisso titolo_finestra = u8"Quadrivo Vers. 2.0 beta  (30 Set 2014) ";
inline constexpr TestoFisso titolo_dialoghi = u8"Quadrivo 2.0 Beta 30 Set 2014";
// The settings' error, shown before the window.
inline constexpr TestoFisso titolo_errore = u8"Quadrivo";

// ---- Captions of the window ----
inline constexpr TestoFisso etichetta_numero = u8"Numero test";
inline constexpr TestoFisso etichetta_punteggio = u8"Punteggio finale";
inline constexpr TestoFisso etichetta_server = u8"Nome del SERVER ( o indirizzo ip)";
inline constexpr TestoFisso etichetta_nome = u8"Cognome e Nome ";
inline constexpr TestoFisso etichetta_byte = u8"Bytes";
inline constexpr TestoFisso etichetta_immagine = u8"Immagine";
inline constexpr TestoFisso etichetta_tempo = u8"Tempo rimanente";
inline constexpr TestoFisso prefisso_ip = u8"Ip=";
// What the two boxes hold before anything is typed.
inline constexpr TestoFisso nome_iniziale = u8"ROSSI MARIO";
inline constexpr TestoFisso server_iniziale = u8"localhost";

// The command buttons. Each list holds every caption its button shows in turn (from the second
// on in bold); the caption fitting reads the same lists.
inline constexpr TestoFisso bottone_scarica = u8"Carico questionario dal SERVER";
inline constexpr TestoFisso scarica_attendere = u8"Attendere 7 secondi...";
inline constexpr TestoFisso scarica_buon_test = u8"Buon test!";
inline constexpr TestoFisso bottone_invio = u8"INVIO AL SERVER risultati";
inline constexpr TestoFisso bottone_conferma = u8"Passo alla prossima domanda!";
inline constexpr TestoFisso didascalie_scarica[] = {bottone_scarica, scarica_attendere,
                                                    scarica_buon_test};
inline constexpr TestoFisso didascalie_invio[] = {bottone_invio};
inline constexpr TestoFisso didascalie_conferma[] = {bottone_conferma};

// The clock panel: the longest test time in minutes, now, the start, the forced end.
inline constexpr TestoFisso pannello_tempo =
    u8"Tempo max %1 minuti \r\nOra %2\r\nInizio test:%3\r\nFine forzata:%4";
inline constexpr TestoFisso tempo_scaduto = u8" Tempo Scaduto";

// ---- Download and start ----
inline constexpr TestoFisso test_ricevuto = u8"TEST ricevuto dal server correttamente...";
inline constexpr TestoFisso password_partenza = u8"Digita la PASSWORD per iniziare TEST...";
// %1: the server box.
inline constexpr TestoFisso server_non_trovato =
    u8"Errore Socket - Server %1 non trovato, programma interrotto!!!";
inline constexpr TestoFisso impostazioni_diverse =
    u8"le impostazioni di questo computer sono diverse da quelle del docente: "
    u8"chiama l'insegnante";

// ---- Questions, correction and review ----
inline constexpr TestoFisso conferma_scelta = u8"Confermi scelta ? ['s' per SI ]";
inline constexpr TestoFisso test_terminato_domanda = u8" TEST TERMINATO !!!";
inline constexpr TestoFisso test_terminato_risposte = u8"TEST TERMINATO !!!";
inline constexpr TestoFisso password_correzione = u8"Digita la PASSWORD per CORREZIONE test...";
inline constexpr TestoFisso clicca_invio = u8"Clicca ORA su bottone [INVIO AL SERVER!]";
inline constexpr TestoFisso rivedi_o_stop = u8"[INVIO] per rivedere correzione, [password=stop]";

// ---- Delivery and the rescue copy ----
inline constexpr TestoFisso errore_invio =
    u8"Attenzione, Errore Spedizione Esiti al Server ... NON CHIUDERE IL PROGRAMMA !!!";
inline constexpr TestoFisso server_ha_ricevuto =
    u8"IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...";
// After a failed delivery, so that the student knows the result is not lost. %1: the file.
inline constexpr TestoFisso esito_conservato =
    u8"Il risultato non è andato perso: è conservato su questo computer nel file\r\n%1\r\n"
    u8"Avvisa l'insegnante, che lo consegnerà al server.\r\n"
    u8"Finché il programma resta aperto, riprova da solo a consegnarlo.";
inline constexpr TestoFisso esito_non_conservato =
    u8"Non è stato possibile conservare il risultato su questo computer: chiama "
    u8"l'insegnante prima di chiudere il programma.";
// As the result leaves, when its rescue copy could not be written. %1: the folder.
inline constexpr TestoFisso copia_non_salvata =
    u8"Non è stato possibile conservare il risultato nella cartella\r\n%1\r\n"
    u8"Se la consegna non riesce, il risultato va perso: chiama l'insegnante prima di chiudere "
    u8"il programma.";

// ---- Media ----
// %1: the media file.
inline constexpr TestoFisso immagine_non_trovata = u8"Non trovato file immagine [%1]";
inline constexpr TestoFisso chiudi_finestre =
    u8"Chiudi tutte le finestre eventualmente aperte prima di proseguire...";

// ---- The journal ----
// %1: the student, %2: the question reached (" K SU  N").
inline constexpr TestoFisso offri_ripresa =
    u8"Prova interrotta di %1, domanda%2.\r\n"
    u8"Digita la PASSWORD per CORREZIONE per riprenderla...";
// What the teacher types before the correction password to discard the journal.
inline constexpr TestoFisso prefisso_scarta = u8"SCARTA:";
// A damaged journal never stops the PC: set aside, and a new test starts. %1: the journal's
// file, %2: where it was moved.
inline constexpr TestoFisso diario_non_recuperabile =
    u8"La prova interrotta salvata nel file\r\n%1\r\nè danneggiata o è stata modificata e non può "
    u8"essere recuperata. Il file è conservato come\r\n%2\r\nOra inizia una nuova prova.";
// The same when even moving it failed: the new test runs without a journal. %1: the file.
inline constexpr TestoFisso diario_non_recuperabile_non_spostato =
    u8"La prova interrotta salvata nel file\r\n%1\r\nè danneggiata o è stata modificata e non può "
    u8"essere recuperata. Ora inizia una nuova prova, che però non potrà essere ripresa se il "
    u8"programma si interrompe: avvisa l'insegnante.";
inline constexpr TestoFisso diario_scartato =
    u8"La prova interrotta è stata scartata. Il file è conservato come\r\n%1";
inline constexpr TestoFisso diario_non_scartato =
    u8"Non è stato possibile mettere da parte il file\r\n%1\r\nChiama l'insegnante.";
// At the first question, when the journal could not be written.
inline constexpr TestoFisso diario_non_scritto =
    u8"Non è stato possibile salvare la prova in corso nel file\r\n%1\r\n"
    u8"Se il programma si interrompe, la prova non potrà essere ripresa: chiama l'insegnante.";

// ---- What a screen reader is told ----
inline constexpr TestoFisso accesso_nome = u8"Cognome e nome";
inline constexpr TestoFisso accesso_nome_come = u8"Scrivi cognome e nome, poi premi Invio";
inline constexpr TestoFisso accesso_server = u8"Nome del server o indirizzo ip";
inline constexpr TestoFisso accesso_server_come =
    u8"Scrivi il server dato dall'insegnante, poi premi Invio";
inline constexpr TestoFisso accesso_scarica = u8"Scarica il questionario dal server";
inline constexpr TestoFisso accesso_conferma =
    u8"Scegli la risposta con le lettere da A a E, poi premi Invio qui";
inline constexpr TestoFisso accesso_invio = u8"Invia il risultato al server";
inline constexpr TestoFisso accesso_domanda = u8"Domanda";
inline constexpr TestoFisso accesso_risposte = u8"Risposte";
inline constexpr TestoFisso accesso_numero = u8"Numero della domanda";
inline constexpr TestoFisso accesso_punteggio = u8"Punteggio finale";
inline constexpr TestoFisso accesso_byte = u8"Byte ricevuti";
inline constexpr TestoFisso accesso_ip = u8"Indirizzo ip di questo computer";
inline constexpr TestoFisso accesso_figura = u8"Immagine della domanda";
// %1: the option's letter; then its letter and its answer.
inline constexpr TestoFisso accesso_opzione = u8"Risposta %1";
inline constexpr TestoFisso accesso_opzione_con_testo = u8"%1) %2";
inline constexpr TestoFisso accesso_manca_un_minuto = u8"manca 1 minuto alla fine";
inline constexpr TestoFisso accesso_mancano_minuti = u8"mancano %1 minuti alla fine";

} // namespace testi
