/*
 * These quizz methods have empty bodies, so calling them changes nothing.
 */
#include "window/quizz.h"

void quizz::apri_link(const Testo&) {}
void quizz::apri_altro(const Testo&) {}
void quizz::mostra_immagine(const Testo&) {}
void quizz::cancella_file(const QString&) {}
void quizz::pulisci_media() {}
