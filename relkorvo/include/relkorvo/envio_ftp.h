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
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

struct PedidoFtp {
    std::string host;            // host name or IPv4 address
    uint16_t porta = 21;
    std::string usuario;
    std::string senha;
    std::string arquivo_local;   // the path of the file to send, as the trace names it
    std::FILE* arquivo = nullptr;  // that file, open for reading at its start (the caller's)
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

// Uploads the open file pedido.arquivo under pedido.nome_remoto. A host, user, password or name
// holding a control character is refused before any connection (NaoConectou; NaoEnviado for the
// name). The caller opens the file as relkorvo's own (PastaRelatorios::Le: a link, or anything
// but a regular file of the user with one link, is never opened); without it the upload is
// NaoEnviado before any connection.
ResultadoFtp EnviaArquivoFtp(const PedidoFtp& pedido);
