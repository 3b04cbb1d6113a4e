#pragma once

#include <optional>
#include <QFont>
#include <thread>

// The face the window's captions use where the platform's own dialog face would not fit the
// fixed layout; nothing where the platform's face is kept.
std::optional<QFont> carattere_finestra();

// The first face the window looks up makes fontconfig read its configuration and font caches: on
// a classroom PC tens of milliseconds in which the window cannot show yet. Made first thing in
// main, this does that reading on a thread of its own while Qt connects to the display and loads
// its plugins; attendi() (or the end of this) waits for it before the window needs a face.
// Nothing to do where Qt does not use fontconfig.
class PreparazioneCaratteri
{
  public:
    PreparazioneCaratteri();
    ~PreparazioneCaratteri();
    PreparazioneCaratteri(const PreparazioneCaratteri&) = delete;
    PreparazioneCaratteri& operator=(const PreparazioneCaratteri&) = delete;
    void attendi();

  private:
    std::thread lavoro_;
};
