// decisao-membro: relkorvo's decision on pending purchases and its reading of the switch's
// journal, without a window, in a process of its own, for the tests that run the real korvessa
// with a clerk who is neither root nor the service. The test starts it already dropped to the
// clerk's user, so that it holds nothing of the journal the test process has open, and reads
// what it prints.
//
//   decisao-membro decide EMPRESA TERMINAL LIMITE_MS FUNCAO:TIPO:MMDD:NSU ...
//     sends each decision through relkorvo's connection to the switch (libpaylnk), then watches
//     each as the pending maintenance does (VerificaDecisao) until it is no longer awaited or
//     LIMITE_MS passed; prints "NSU OUTCOME STATE" per decision (OUTCOME: the DesfechoDecisao's
//     name, STATE the state that decided).
//   decisao-membro lista EMPRESA MMDD:NSU ...
//     reads each as the kind-8 listing does (DecididaNoSwitch); prints "NSU decidida STATE", or
//     "NSU pendente 0" for a row the listing still offers.
//
// KORVO_DIR names the product root. Exit 0; 2 for wrong arguments; 3 when the journal cannot be
// defined; 4 when the connection to the switch fails; 5 when a decision cannot be sent.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/korvo_path.h"
#include "relkorvo/conexao_korvo.h"
#include "relkorvo/decisao_pendente.h"
#include "report/registro.h"
#include "runtime/errors.h"

namespace {

struct Decisao {
    uint8_t funcao = 0;
    uint8_t tipo = 0;
    std::string mmdd;
    std::string nsu;
};

// "FUNCAO:TIPO:MMDD:NSU", or "MMDD:NSU" (the listing's).
bool le_decisao(const std::string& texto, bool com_funcao, Decisao* d) {
    std::vector<std::string> partes;
    size_t de = 0;
    for (size_t ate; (ate = texto.find(':', de)) != std::string::npos; de = ate + 1)
        partes.push_back(texto.substr(de, ate - de));
    partes.push_back(texto.substr(de));
    if (partes.size() != (com_funcao ? 4u : 2u)) return false;
    if (com_funcao) {
        d->funcao = static_cast<uint8_t>(std::atoi(partes[0].c_str()));
        d->tipo = static_cast<uint8_t>(std::atoi(partes[1].c_str()));
    }
    d->mmdd = partes[partes.size() - 2];
    d->nsu = partes.back();
    return d->mmdd.size() == 4 && d->nsu.size() == 6;
}

// The listed record of the pending purchase as the listing reads it: its company, switch NSU
// and state 2.
std::array<uint8_t, TAM_REGISTRO_LOG> registro_listado(const std::string& empresa,
                                                       const Decisao& d) {
    std::array<uint8_t, TAM_REGISTRO_LOG> r{};
    std::memcpy(r.data() + REG_EMPRESA, empresa.data(), std::min<size_t>(empresa.size(), 8));
    std::memcpy(r.data() + REG_NSU_KORVO, d.nsu.data(), d.nsu.size());
    r[REG_ESTADO] = 2;
    return r;
}

const char* nome(DesfechoDecisao desfecho) {
    switch (desfecho) {
        case DesfechoDecisao::Aguarda: return "Aguarda";
        case DesfechoDecisao::Tomada: return "Tomada";
        case DesfechoDecisao::Outra: return "Outra";
        case DesfechoDecisao::SemEfeito: return "SemEfeito";
        case DesfechoDecisao::CanceladaPeloPdv: return "CanceladaPeloPdv";
    }
    return "?";
}

int64_t agora_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int decide(const std::string& empresa, const std::string& terminal, int64_t limite_ms,
           const std::vector<Decisao>& decisoes) {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.endereco = "127.0.0.1";
    c.tipo_conexao = "TCP";
    c.terminal = terminal;
    if (AbreConexaoKorvo() != 0) return 4;
    std::vector<DecisaoEnviada> enviadas;
    for (const Decisao& d : decisoes) {
        c.pedido.funcao = d.funcao;
        c.pedido.codigo_transacao = d.tipo;
        c.pedido.empresa = empresa;
        // MMDD, the switch's NSU and a network code (the module of paylnk.ini takes any).
        const std::string bloco = d.mmdd + d.nsu + "00";
        std::memcpy(c.pedido.bloco.data(), bloco.data(), c.pedido.bloco.size());
        if (EnviaFimTrn() != 0) return 5;
        const auto listado = registro_listado(empresa, d);
        enviadas.push_back(DecisaoDoRegistro({}, 0, listado.data(), d.funcao, agora_ms(), d.mmdd));
    }
    if (DefineDiarioDoSwitch() != ZV_OK) return 3;
    for (const DecisaoEnviada& d : enviadas) {
        DesfechoDecisao desfecho;
        uint8_t estado = 0;
        while ((desfecho = VerificaDecisao(d, agora_ms(), limite_ms, &estado)) ==
               DesfechoDecisao::Aguarda)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("%.6s %s %u\n", d.nsu.data(), nome(desfecho), estado);
    }
    FechaConexaoKorvo();
    return 0;
}

int lista(const std::string& empresa, const std::vector<Decisao>& decisoes) {
    if (DefineDiarioDoSwitch() != ZV_OK) return 3;
    for (const Decisao& d : decisoes) {
        const auto listado = registro_listado(empresa, d);
        uint8_t estado = 0;
        const bool decidida = DecididaNoSwitch(listado.data(), d.mmdd, &estado);
        std::printf("%s %s %u\n", d.nsu.c_str(), decidida ? "decidida" : "pendente", estado);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string modo = argc > 1 ? argv[1] : "";
    const bool decidir = modo == "decide";
    const int primeira = decidir ? 5 : 3;
    if ((!decidir && modo != "lista") || argc <= primeira) {
        std::fputs("usage: decisao-membro decide EMPRESA TERMINAL LIMITE_MS FUNCAO:TIPO:MMDD:NSU...\n"
                   "       decisao-membro lista EMPRESA MMDD:NSU...\n",
                   stderr);
        return 2;
    }
    std::vector<Decisao> decisoes;
    for (int i = primeira; i < argc; ++i) {
        Decisao d;
        if (!le_decisao(argv[i], decidir, &d)) return 2;
        decisoes.push_back(d);
    }
    const char* raiz = std::getenv("KORVO_DIR");
    if (raiz == nullptr || BK_KorvoPathChdir(raiz) != ZV_OK) return 2;
    const int rc = decidir ? decide(argv[2], argv[3], std::atoll(argv[4]), decisoes)
                           : lista(argv[2], decisoes);
    std::fflush(stdout);
    return rc;
}
