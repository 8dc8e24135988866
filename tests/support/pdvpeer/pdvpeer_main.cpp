// pdvpeer: plays one PDV process against a running module. Creates the reply queue, waits for
// the module's request queue, announces itself, sends one request built from the command line
// and prints the replies that come back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "runtime/errors.h"
#include "runtime/hexdump.h"
#include "support/pdvpeer/pdvpeer.h"

namespace {

// Printed on any rejected option, and the program then exits with 2. An option that needs a value
// but comes last fails its has_value test and is rejected as an unknown "--" option.
const char kUsage[] =
    "usage: pdvpeer [options] [KEY:value ...]\n"
    "  --module N       module number (default 265: queues pdvwr.7d and pdvrd.7d)\n"
    "  --legacy         the legacy queue framing of a \"legado\" build\n"
    "  --function N     function code at offset 2 (default 0)\n"
    "  --subcode N      sub-code at offset 3 (default 0)\n"
    "  --sequence N     sequence byte at offset 15 (default 0)\n"
    "  --field TEXT     the next positional field (the two opening strings are sent empty)\n"
    "  --timestamp S    TIMESTAMP:S last in the data; 'now' for the current time\n"
    "  --terminal TEXT  terminal code at offset 4 (8 characters)\n"
    "  --routing DDD    routing digits at offset 12 (default 000)\n"
    "  --company TEXT   company code at offset 20 (8 characters)\n"
    "  --replies N      replies to wait for (default 1)\n"
    "  --answer         wait for replies until the answer itself: a company's BIN list (sub-code\n"
    "                   254) and a wait notice (sub-code 15) on the way are printed and passed\n"
    "  --timeout MS     wait for the module and for each reply (default 10000)\n"
    "  --no-announce    do not announce before sending\n"
    "Queues live under $KORVO_DIR (default /Korvo); the masking key material must match the\n"
    "module's (KORVO_PDVMK and the provisioning file).\n";

// Prints what a PDV reads in a reply: its code and sub-code, the display text, the NSU of the
// transaction ('Z': MMDD, NSU, module) and the lines of the receipts (the long fields 0x01 'X'
// with a 16-bit length: their printable text, one line a line).
void PrintReadable(const std::vector<uint8_t>& m) {
    if (m.size() < CABECALHO_PDV_TAMANHO) return;
    const CabecalhoPdv h = LeCabecalhoPdv(m.data());
    std::printf("  reply code %u, sub-code %u\n", h.Funcao, h.Subcodigo);
    // Walks the fields after the header until a zero byte or the end. A short field is a length
    // byte n followed by n bytes, a tag and then the value, so the value has n - 1 bytes. For
    // example, 05 'D' 'A' 'B' 'C' 'D' prints display ABCD and moves i forward by 6.
    for (size_t i = CABECALHO_PDV_TAMANHO; i < m.size() && m[i] != 0;) {
        // A long field is 0x01, 'X', a 16-bit little-endian length and then the text. For example,
        // 0x2C 0x01 gives n = 0x2C | 0x01 << 8 = 300.
        if (m[i] == 1 && i + 4 <= m.size() && m[i + 1] == 'X') {
            const size_t n = size_t(m[i + 2]) | size_t(m[i + 3]) << 8;
            // A zero length, or one that runs past the message, ends the whole walk and not just
            // this field.
            if (n == 0 || i + 4 + n > m.size()) break;
            std::string line;
            auto flush = [&line] {
                // Each non-printable byte ends a line, and only lines with something besides
                // spaces are printed, so runs of control bytes print no blank lines.
                if (line.find_first_not_of(' ') != std::string::npos)
                    std::printf("  | %s\n", line.c_str());
                line.clear();
            };
            for (size_t k = i + 4; k < i + 4 + n; ++k) {
                const char c = static_cast<char>(m[k]);
                if (c >= 0x20 && c < 0x7F) line += c;
                else flush();
            }
            flush();
            i += 4 + n;
            continue;
        }
        const size_t n = m[i];
        // A length that runs past the message stops the walk; the value is everything after the
        // tag byte.
        if (i + 1 + n > m.size()) break;
        const std::string value(m.begin() + long(i) + 2, m.begin() + long(i + 1 + n));
        if (m[i + 1] == 'D') std::printf("  display: %s\n", value.c_str());
        // The first 4 characters of the value are MMDD and the next 6 are the NSU. For example,
        // "0315123456" prints NSU 123456 of 0315.
        if (m[i + 1] == 'Z' && value.size() >= 10)
            std::printf("  NSU %s of %s (MMDD)\n", value.substr(4, 6).c_str(),
                        value.substr(0, 4).c_str());
        i += 1 + n;
    }
}

// Line callback for ZV_HexDump: writes the line it is given to stdout with a newline and ignores
// the user pointer.
int32_t PrintLine(char* text, uint32_t length, void*) {
    std::fwrite(text, 1, length, stdout);
    std::fputc('\n', stdout);
    return ZV_OK;
}

// Accepts only a whole decimal string. For example, "" or "12x" is rejected because strtol must
// consume at least one character and stop at the terminator.
bool NumberArgument(const char* text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    long module = 265, replies = 1, timeout_ms = 10000;
    bool legacy = false, announce = true, answer = false;
    pdvpeer::Pedido pedido;
    pedido.roteamento = "000";
    // An option that takes a value consumes the next argument through ++i, so that argument is
    // never read as an option or a field.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        bool ok = true;
        if (option == "--legacy") {
            legacy = true;
        } else if (option == "--answer") {
            answer = true;
        } else if (option == "--no-announce") {
            announce = false;
        } else if (option == "--module" && has_value) {
            ok = NumberArgument(argv[++i], &module);
        } else if (option == "--replies" && has_value) {
            ok = NumberArgument(argv[++i], &replies);
        } else if (option == "--timeout" && has_value) {
            ok = NumberArgument(argv[++i], &timeout_ms);
        } else if (option == "--terminal" && has_value) {
            pedido.terminal = argv[++i];
        } else if (option == "--routing" && has_value) {
            pedido.roteamento = argv[++i];
        } else if (option == "--company" && has_value) {
            pedido.empresa = argv[++i];
        } else if ((option == "--function" || option == "--subcode" ||
                    option == "--sequence") && has_value) {
            long byte = 0;
            // The value must fit a header byte (0..255); on failure the usage is printed before
            // the truncated value is used.
            ok = NumberArgument(argv[++i], &byte) && byte >= 0 && byte <= 255;
            const auto value = static_cast<uint8_t>(byte);
            if (option == "--function") pedido.funcao = value;
            if (option == "--subcode") pedido.subcodigo = value;
            if (option == "--sequence") pedido.sequencia = value;
        } else if (option == "--field" && has_value) {
            // MontaPedido writes the opening strings and then these fields only when at least one
            // --field is given.
            pedido.posicionais.push_back(argv[++i]);
        } else if (option == "--timestamp" && has_value) {
            const std::string value = argv[++i];
            long seconds = 0;
            // "now" is the current time in seconds; any other text must be a whole number.
            if (value == "now") {
                pedido.timestamp = static_cast<int64_t>(std::time(nullptr));
            } else if ((ok = NumberArgument(value.c_str(), &seconds))) {
                pedido.timestamp = seconds;
            }
        } else if (option.rfind("--", 0) == 0) {
            ok = false;
        } else {
            // A bare argument becomes a KEY:value field, placed after the positional fields and
            // before TIMESTAMP.
            pedido.campos.push_back(option);
        }
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    std::unique_ptr<pdvpeer::Peer> peer;
    // The reply queue is created first so that it exists before the module can answer. Conecta
    // then retries opening the request queue every 20 ms until it opens or the timeout passes.
    int32_t rc = pdvpeer::Peer::Abre(&peer, static_cast<int32_t>(module), legacy);
    if (rc != ZV_OK) {
        std::fprintf(stderr, "pdvpeer: reply queue: %s\n", ZV_ErrorName(rc));
        return 1;
    }
    rc = peer->Conecta(static_cast<int32_t>(timeout_ms));
    if (rc != ZV_OK) {
        std::fprintf(stderr, "pdvpeer: request queue %s: %s\n", peer->fila_pedidos().c_str(),
                     ZV_ErrorName(rc));
        return 1;
    }
    // Armed once the switch is up: its start makes the PDV key file.
    if ((rc = BK_CemArma()) != BK_CEM_OK) {
        std::fprintf(stderr,
                     "pdvpeer: PDV masking not armed (%d): %s needs 20 characters or more, and "
                     "the key file the switch makes must be readable\n",
                     rc, BK_CEM_VARIABLE);
        return 1;
    }
    // Legacy framing never announces.
    if (announce && !legacy && (rc = peer->Anuncia()) != ZV_OK) {
        std::fprintf(stderr, "pdvpeer: announcement: %s\n", ZV_ErrorName(rc));
        return 1;
    }
    const std::vector<uint8_t> request = pdvpeer::MontaPedido(pedido);
    if ((rc = peer->Envia(request)) != ZV_OK) {
        std::fprintf(stderr, "pdvpeer: request: %s\n", ZV_ErrorName(rc));
        return 1;
    }
    std::printf("request: %zu bytes on %s\n", request.size(), peer->fila_pedidos().c_str());
    // The bound can grow inside the loop when --answer is given, so this reads until enough
    // replies have come.
    for (long n = 1; n <= replies; ++n) {
        const pdvpeer::Resposta reply = peer->Recebe(static_cast<int32_t>(timeout_ms));
        if (reply.rc != ZV_OK) {
            // A read the watchdog woke at its deadline is reported as a time-out, and any other
            // failure by its error name.
            std::fprintf(stderr, "pdvpeer: reply %ld: %s\n", n,
                         reply.rc == ZV_EINTR ? "time-out" : ZV_ErrorName(reply.rc));
            return 1;
        }
        // The routing is the 16-bit little-endian prefix that Recebe strips off, so mensagem
        // starts at the PDV header.
        std::printf("reply %ld: routing %u, %zu bytes\n", n, reply.roteamento,
                    reply.mensagem.size());
        PrintReadable(reply.mensagem);
        ZV_HexDump(PrintLine, nullptr, reply.mensagem.data(),
                   static_cast<uint32_t>(reply.mensagem.size()),
                   ZV_HEXDUMP_OFFSET | ZV_HEXDUMP_PRINTABLE);
        // Not the answer yet: the module pushed the company's BIN list or asked to wait.
        if (answer && reply.mensagem.size() >= CABECALHO_PDV_TAMANHO) {
            const uint8_t subcodigo = LeCabecalhoPdv(reply.mensagem.data()).Subcodigo;
            // Each interim reply raises the count by one. For example, with --replies 1 --answer,
            // a first reply with sub-code 254 makes replies 2, so the real answer is still read.
            if (subcodigo == 254 || subcodigo == 15) ++replies;
        }
    }
    // Counts the ZV_NEGREQUEST reads that Recebe passed over while waiting for replies.
    std::printf("announcements from the module: %d\n", peer->anuncios());
    return 0;
}
