// The report program's event log: one object, created by the main window at start with the
// title "VevezUzu" and the program's executable name, called where the program would record an
// event (start, end, refused access, configuration and file problems, local confirmations and
// cancellations). In this program logging records nothing: GravaEvento takes its arguments and
// returns. The object also gives the network user name that the access check shows.
#pragma once

#include <cstdint>
#include <string>

class TEvtLog {
  public:
    // The event source the log would write under.
    static constexpr const char* kFonte = "Korvo";

    // Keeps the title and the executable name (each cut to 255 characters) and logs
    // "Inicializado" (empty text, 2 and 2, three empty texts).
    TEvtLog(const std::string& titulo, const std::string& executavel);

    // Logs "Finalizado" with the same further arguments; the flag is not used.
    void Finaliza(bool flag);

    // The logging operation: takes its arguments and records nothing. Cannot fail.
    void GravaEvento(const std::string& mensagem, const std::string& texto, int32_t valor1,
                     int32_t valor2, const std::string& texto1, const std::string& texto2,
                     const std::string& texto3);

    // The network user name into usuario: the login name of the effective user, empty when it
    // has none or it cannot be read. Never throws.
    void ObtemUsuarioRede(std::string& usuario) const;

    const std::string& Titulo() const { return titulo_; }
    const std::string& Executavel() const { return executavel_; }

  private:
    std::string titulo_;
    std::string executavel_;
};
