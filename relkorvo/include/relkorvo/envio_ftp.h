// The FTP client of the report-file upload: one connection per upload, closed in every outcome.
//
// It logs in, asks for the byte transfer type ("TYPE L 8", whose refusal does not stop the
// upload), stores the local file under an absolute remote name with an active data connection
// and disconnects. Every exchange step has a 60-second time-out by default.
//
// The password never reaches any output: the client's own trace is off, and the trace handed to
// `rastro` shows the password line as "PASS ****". Runs on the caller's thread and blocks it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct PedidoFtp {
    std::string host;            // host name or IPv4 address
    uint16_t porta = 21;
    std::string usuario;
    std::string senha;
    std::string arquivo_local;   // the file to send
    std::string nome_remoto;     // absolute remote name, beginning with '/'
    int32_t tempo_limite_s = 60;
    // The exchange with the server, one line per call (commands sent, replies read); null: none.
    std::function<void(std::string_view)> rastro;
};

enum class ResultadoFtp : uint8_t {
    Enviado,          // the file was stored and the transfer type was accepted
    EnviadoSemTipo,   // the file was stored; the server refused the transfer type
    NaoConectou,      // no connection or no login (unreachable, refused, time-out)
    NaoEnviado,       // logged in, but the transfer was refused or broken
};

// Uploads pedido.arquivo_local under pedido.nome_remoto. A host, user, password or name holding
// a control character is refused before any connection (NaoConectou; NaoEnviado for the name).
// The local file is opened as relkorvo's own (AbreArquivoProprio): a symbolic link, or anything
// but a regular file of this user with one link, is NaoEnviado before any connection, with a
// line "* Arquivo <path> nao enviado (<code>): ..." in the trace.
ResultadoFtp EnviaArquivoFtp(const PedidoFtp& pedido);
