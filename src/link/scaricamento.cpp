#include "window/quizz.h"

void quizz::Cmdsock_Click() {}
void quizz::leggi_server() {}
void quizz::attendi_e_avvia() {}
void quizz::interpreta() {}
void quizz::Winprova2_Connect() {}
void quizz::Winprova2_DataArrival() {}
void quizz::Winprova2_Error() {}
void quizz::collega_socket() {}
