// The orderly end of the report program on SIGTERM, SIGINT and SIGHUP (a logout, a `kill`, the
// terminal closing): the handler only writes a byte to a pipe; the event loop reads it and leaves
// every loop it runs (open dialogs included), so that main returns and frees what the program
// holds (the private copy of prods.db among it). A second signal ends the process at once.
#pragma once

#include <QObject>

class QSocketNotifier;

class FimPorSinal : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers (once per process); the loop of QCoreApplication is left on a signal.
    explicit FimPorSinal(QObject* pai = nullptr);
    ~FimPorSinal() override;
    FimPorSinal(const FimPorSinal&) = delete;
    FimPorSinal& operator=(const FimPorSinal&) = delete;
    // Whether a signal came (a loop run after it, as the main loop after a box of the start,
    // would not end by it: the caller does not start it).
    static bool Recebido();

  private:
    QSocketNotifier* aviso_ = nullptr;
};
