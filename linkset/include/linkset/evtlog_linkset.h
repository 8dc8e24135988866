// TEvtLogLinkset, the writer of the event-log entries of settings changes: who made the change, from
// which program, and the change text the form builds. Each form creates one when it is created
// and frees it when it is destroyed.
//
// Entries go to an EventSink: in production syslog(3) (ident "Korvo", LOG_USER, LOG_INFO) where
// the system logger listens on /dev/log, else a file sink appending to <root>/log/eventos.log;
// tests install a capturing sink. The sink record keeps the event id, type, severity and
// category besides the text.
#pragma once

#include <cstdint>
#include <string>

// One event-log entry.
struct RegistroEvento {
    std::string Fonte;  // "Korvo"
    uint32_t Id = 0;
    int Tipo = 0;  // 4 information
    int Severidade = 0;
    int Categoria = 0;
    // Windows-1252; the writer's header lines end with a line feed, a form's change text
    // separates its lines with CR LF.
    std::string Texto;
};

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Writes one entry; true when it was written.
    virtual bool Escreve(const RegistroEvento& registro) = 0;
};

// syslog(3) with ident "Korvo": the entry's text at LOG_INFO.
class SyslogEventSink : public EventSink {
  public:
    bool Escreve(const RegistroEvento& registro) override;
};

// Appends each entry to a file: a line "YYYY-MM-DD hh:mm:ss <source> id=0x<8 hex digits>
// tipo=<type> severidade=<severity> categoria=<category>", then each line of the text (a line
// feed or CR LF ends one) indented by two blanks, then an empty line. The file is created with mode 0640 and opened with
// O_NOFOLLOW; anything but a regular file of our user is refused.
class ArquivoEventSink : public EventSink {
  public:
    explicit ArquivoEventSink(std::string caminho) : caminho_(std::move(caminho)) {}
    bool Escreve(const RegistroEvento& registro) override;
    // The bytes of one entry at the given local time.
    static std::string Formata(const RegistroEvento& registro, time_t quando);

  private:
    std::string caminho_;
};

// The sink of the library's entries: the one installed, else syslog when /dev/log exists, else
// the file sink on <root>/log/eventos.log. DefineEventSink(nullptr) restores the choice.
EventSink& EventSinkLinkset();
void DefineEventSink(EventSink* sink);

class TEvtLogLinkset {
  public:
    // Create: the writer with source "Korvo" for the program of that title and executable.
    TEvtLogLinkset(std::string titulo_programa, std::string executavel);

    // Writes one entry: message 306 and the network user name, message 307 and the program
    // title, message 308 and the executable, an empty line, then texto; lines separated by a
    // line feed. Event id by severidade: 1 0x80000002, 2 0xC0000003, any other 0x40000000;
    // category 0. True when the sink wrote it.
    bool Registra(const std::string& texto, int tipo, int severidade);
    // The entry of a settings change a form made: Registra with type 4 (information) and
    // severity 1, as every form of the library writes them; an empty texto writes nothing
    // (false). An entry the sink could not write is said in a warning box (the change itself is
    // in its files), once until an entry is written again, so one save's entries give one box.
    bool RegistraAlteracao(const std::string& texto);

    // The forms' change texts. True when operacao is an inclusion ("INCLUSAO", any case).
    static bool Inclusao(const std::string& operacao);
    // The text of a change: titulo, then rotulo_antes with the previous values, then
    // rotulo_depois with the new ones, lines separated by CR LF. A deletion passes no new
    // values, so its text ends with rotulo_depois.
    static std::string TextoAlteracao(const std::string& titulo, const std::string& rotulo_antes,
                                      const std::string& antes, const std::string& rotulo_depois,
                                      const std::string& depois = {});

    // The user name of the effective user (getpwuid(geteuid())); empty when the system cannot
    // give it.
    static std::string ObtemUsuarioRede();
    // The event id of a severity.
    static uint32_t IdEvento(int severidade);
    // The full path of the running program (/proc/self/exe); empty when unknown.
    static std::string ExecutavelAtual();

    const std::string& TituloPrograma() const { return titulo_programa_; }
    const std::string& Executavel() const { return executavel_; }

  private:
    std::string titulo_programa_;
    std::string executavel_;
    bool falha_dita_ = false;  // a failed entry was said and none has been written since
};
