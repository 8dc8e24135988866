// pdvcarga: plays T PDV terminals of one company against a running module, in one PDV process:
// each terminal sends N credit purchases one after the other, each once the answer of the one
// before came (the "Aguarde..." notices and BIN lists on the way passed over). Prints, for each
// purchase, the milliseconds from its send to its answer and the answer's reply code, one line
// each, then how many answers came after a given time-out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "runtime/errors.h"
#include "support/pdvpeer/pdvpeer.h"

namespace {

using Relogio = std::chrono::steady_clock;

struct Terminal {
    std::mutex trava;
    std::condition_variable chegou;
    bool respondido = false;
    int codigo = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: pdvcarga COMPANY TERMINALS PURCHASES TIMEOUT_MS\n", stderr);
        return 2;
    }
    const std::string empresa = argv[1];
    const int terminais = std::atoi(argv[2]);
    const int compras = std::atoi(argv[3]);
    const long limite = std::atol(argv[4]);
    std::unique_ptr<pdvpeer::Peer> peer;
    if (pdvpeer::Peer::Abre(&peer, 265) != 0 || peer->Conecta(10000) != 0 || peer->Anuncia() != 0) {
        std::fputs("pdvcarga: no module\n", stderr);
        return 1;
    }
    std::map<std::string, Terminal> estado;
    std::vector<std::string> nomes;
    for (int t = 1; t <= terminais; ++t) {
        char nome[16];
        std::snprintf(nome, sizeof nome, "CARG%04d", t);
        nomes.emplace_back(nome);
        estado[nome];
    }
    std::atomic<bool> fim{false};
    std::thread leitor([&] {
        while (!fim.load()) {
            const pdvpeer::Resposta r = peer->Recebe(500);
            if (r.rc != 0 || r.mensagem.size() < CABECALHO_PDV_TAMANHO) continue;
            const uint8_t sub = r.mensagem[CABECALHO_PDV_SUBCODIGO];
            if (sub == 254 || sub == 15) continue;  // BIN list, "Aguarde..."
            const std::string terminal(reinterpret_cast<const char*>(r.mensagem.data()) + 4, 8);
            auto it = estado.find(terminal);
            if (it == estado.end()) continue;
            std::lock_guard<std::mutex> g(it->second.trava);
            it->second.respondido = true;
            it->second.codigo = r.mensagem[CABECALHO_PDV_FUNCAO];
            it->second.chegou.notify_all();
        }
    });
    std::mutex saida;
    std::mutex envio;  // one writer of the request queue at a time
    int atrasadas = 0;
    int recusadas = 0;
    long pior = 0;
    std::vector<std::thread> pdvs;
    for (int t = 0; t < terminais; ++t)
        pdvs.emplace_back([&, t] {
            Terminal& e = estado.at(nomes[t]);  // at: the reader thread looks up meanwhile
            for (int i = 0; i < compras; ++i) {
                pdvpeer::Pedido p;
                p.funcao = 1;
                p.subcodigo = 56;
                p.sequencia = 7;
                p.terminal = nomes[t];
                p.roteamento = "042";
                p.empresa = empresa;
                p.posicionais = {"1", "3", "4000000000000002=30122011234",
                                 std::to_string(1000 + t * 100 + i), "1"};
                p.timestamp = static_cast<int64_t>(std::time(nullptr));
                {
                    std::lock_guard<std::mutex> g(e.trava);
                    e.respondido = false;
                }
                const auto inicio = Relogio::now();
                int32_t enviado;
                {
                    std::lock_guard<std::mutex> w(envio);
                    enviado = peer->Envia(pdvpeer::MontaPedido(p));
                }
                if (enviado != ZV_OK) {
                    // Refused at its send (the switch is ending, or gone): no answer will come.
                    std::lock_guard<std::mutex> s(saida);
                    std::printf("0 -1 %s send refused: %s\n", nomes[t].c_str(),
                                ZV_ErrorName(enviado));
                    ++recusadas;
                    continue;
                }
                std::unique_lock<std::mutex> g(e.trava);
                e.chegou.wait_for(g, std::chrono::seconds(60), [&] { return e.respondido; });
                const long ms = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio)
                        .count());
                std::lock_guard<std::mutex> s(saida);
                std::printf("%ld %d %s\n", ms, e.respondido ? e.codigo : -1, nomes[t].c_str());
                if (ms > limite) ++atrasadas;
                if (ms > pior) pior = ms;
            }
        });
    for (std::thread& t : pdvs) t.join();
    fim = true;
    leitor.join();
    std::printf("answers after %ld ms: %d of %d; slowest %ld ms; sends refused: %d\n", limite,
                atrasadas, terminais * compras, pior, recusadas);
    return 0;
}
