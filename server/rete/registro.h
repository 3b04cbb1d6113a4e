#pragma once

#include <QString>

#include <functional>
#include <utility>

// Where the server's and the central forwarding's log lines go: to the function given, or else
// to standard error, each after the local date and time. One line per call, written as it
// comes, so that a line is not lost when the program is stopped.
class Registro
{
  public:
    using Destinazione = std::function<void(const QString&)>;

    explicit Registro(Destinazione destinazione = {}) : destinazione_(std::move(destinazione)) {}

    // The line goes out as it is: whoever takes it from the network makes it visible first.
    void scrivi(const QString& riga) const;

  private:
    Destinazione destinazione_;
};
