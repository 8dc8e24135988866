// Report-rule benchmark: a synthetic day of 90 000 journal records (written by the test suite's
// record builder) decoded, classified by report kind and filters and added to the totals, the
// per-company Troco Premiado tables and the summary columns, as the listing does record by
// record. Prints the time of each pass over the day; asserts nothing.
//
// The decoding pass alone is the floor the full pass is measured against; the rules are also
// timed alone, over texts decoded beforehand. The window's base
// folder is an empty temporary folder, so the extension readers look for their files and find
// none, as on a day without extension files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "registro_builder.h"
#include "report/decodificacao.h"
#include "report/empresas.h"
#include "report/filtros.h"
#include "report/resumo.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"

namespace {

using Relogio = std::chrono::steady_clock;
using Registro = std::array<uint8_t, TAM_REGISTRO_LOG>;

constexpr int kRegistrosDia = 90000;

const char kUso[] = "usage: relatorio_bench [--records N]\n";

// A day of records: purchases, cancellations, payments, withdrawals, consultations and
// "Troco Premiado" over a dozen networks, most completed and approved.
std::vector<Registro> GeraDia(int quantidade) {
    static constexpr uint8_t kCodigos[] = {0x20, 0x21, 0x30, 0x32, 0x35, 0x36, 48, 50, 64,
                                           65, 74, 75, 112, 22, 192, 131, 16, 247, 1};
    static constexpr uint8_t kRedes[] = {1, 4, 5, 7, 21, 41, 50, 58, 93, 118, 125, 161, 207};
    static constexpr uint8_t kEstados[] = {4, 4, 4, 4, 4, 4, 132, 133, 134, 135, 2, 33, 6};
    static constexpr const char* kRespostas[] = {"00", "00", "00", "00", "11", "51", "05"};
    static constexpr const char* kProc[] = {"003000", "002000", "003800", "090000", "200000",
                                            "002030", "003010"};
    std::mt19937 gerador(20261212);
    auto um = [&](auto& tabela) {
        return tabela[gerador() % (sizeof tabela / sizeof tabela[0])];
    };
    std::vector<Registro> dia;
    dia.reserve(static_cast<size_t>(quantidade));
    for (int i = 0; i < quantidade; ++i) {
        char texto[32];
        reporttest::RegistroBuilder r;
        std::snprintf(texto, sizeof texto, "%08d", 1 + i % 40);
        r.Empresa(texto);
        std::snprintf(texto, sizeof texto, "PDV%05d", i % 300);
        r.Terminal(texto);
        std::snprintf(texto, sizeof texto, "%02d%04d", i / 10000, i % 10000);
        r.NsuKorvo(texto);
        std::snprintf(texto, sizeof texto, "%d", 100000 + i);
        r.Texto(REG_NSU_HOST, texto);
        std::snprintf(texto, sizeof texto, "%02d%02d%02d", 8 + i * 12 / quantidade, i % 60,
                      (i * 7) % 60);
        r.Hora(texto);
        std::snprintf(texto, sizeof texto, "%013u", static_cast<unsigned>(gerador() % 5000000));
        r.Valor(texto);
        std::snprintf(texto, sizeof texto, "%016llu",
                      4000000000000000ull + gerador() % 1000000000000ull);
        r.Cartao(texto);
        const uint8_t rede = um(kRedes);
        r.Rede(rede).Estado(um(kEstados)).Transacao(um(kCodigos));
        r.Resposta(rede == 125 ? std::string("0") + um(kRespostas) : um(kRespostas));
        r.Texto(REG_CODIGO_PROCESSAMENTO, um(kProc));
        r.Texto(REG_PARCELAS, gerador() % 4 == 0 ? "003" : "");
        r.Texto(REG_MODO_ENTRADA, gerador() % 2 ? "051" : "021");
        r.Texto(REG_ESTABELECIMENTO, "1234567890");
        r.Byte(REG_SUBTIPO, static_cast<uint8_t>(1 + gerador() % 4));
        dia.push_back(r.Bytes());
    }
    return dia;
}

using Campos = std::array<std::string, QTD_COLUNAS>;

// The decoded texts of every record of the day, for the pass of the rules alone.
std::vector<Campos> DecodificaDia(const std::vector<Registro>& dia) {
    std::vector<Campos> decodificados;
    decodificados.reserve(dia.size());
    for (const Registro& registro : dia) {
        Relatorio().registro = registro;
        DecodificaRegistroLog();
        decodificados.push_back(Relatorio().campos);
    }
    return decodificados;
}

enum class Modo { DECODIFICA, COMPLETO, SO_REGRAS };

// One pass over the day: decoding only, decoding and the listing's rules, or the rules alone
// over texts decoded beforehand. Returns the seconds taken and the number of records the
// listing selected.
double Passa(const std::vector<Registro>& dia, const std::vector<Campos>& decodificados, Modo modo,
             int& selecionados) {
    ZeraTotais();
    Empresas() = TabelasEmpresas{};
    selecionados = 0;
    int64_t colunas = 0;
    const auto inicio = Relogio::now();
    for (size_t i = 0; i < dia.size(); ++i) {
        Relatorio().registro = dia[i];
        if (modo == Modo::SO_REGRAS) {
            Relatorio().campos = decodificados[i];
        } else {
            DecodificaRegistroLog();
        }
        if (modo == Modo::DECODIFICA) continue;
        Empresas().atual = IndiceEmpresa(CampoTexto(REG_EMPRESA, 9));
        AcumulaTrocoPremiadoPorEmpresa();
        if (!RegistroSelecionado()) continue;
        ++selecionados;
        AcumulaTotais();
        AcumulaConsultasPorEmpresa();
        colunas += ColunaResumoCredito() + ColunaResumoDebito();
    }
    const double segundos = std::chrono::duration<double>(Relogio::now() - inicio).count();
    if (colunas == INT64_MIN) std::puts("");  // keeps the summary columns computed
    return segundos;
}

FiltrosListagem PdvCartao(const std::string& pdv, const std::string& cartao) {
    FiltrosListagem f;
    f.pdv = pdv;
    f.cartao = cartao;
    return f;
}

FiltrosListagem Empresa(const std::string& empresa) {
    FiltrosListagem f;
    f.empresa = empresa;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int quantidade = kRegistrosDia;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) {
            quantidade = std::atoi(argv[++i]);
        } else {
            std::fputs(kUso, stderr);
            return 2;
        }
    }
    if (quantidade <= 0) {
        std::fputs(kUso, stderr);
        return 2;
    }

    char pasta[] = "/tmp/relatorio_bench.XXXXXX";
    if (mkdtemp(pasta) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // The fake window with its choices, under the temporary root.
    reporttest::HostAtivo ativo;
    ativo.Base(std::string(pasta) + "/");

    const std::vector<Registro> dia = GeraDia(quantidade);
    std::printf("records of the day: %d\n", quantidade);

    const std::vector<Campos> decodificados = DecodificaDia(dia);

    struct Passagem {
        const char* nome;
        int32_t tipo;
        FiltrosListagem filtros;
        Modo modo;
    };
    const Passagem passagens[] = {
        {"decoding only (floor)", REL_TODAS, {}, Modo::DECODIFICA},
        {"kind 1, no filter", REL_TODAS, {}, Modo::COMPLETO},
        {"kind 2, PDV and card filters", REL_COMPRAS, PdvCartao("PDV001", "4000"), Modo::COMPLETO},
        {"kind 16, company filter", REL_PARCELADAS_CREDITO, Empresa("00000001"), Modo::COMPLETO},
        {"kind 1, rules alone", REL_TODAS, {}, Modo::SO_REGRAS},
        {"kind 2, filters, rules alone", REL_COMPRAS, PdvCartao("PDV001", "4000"),
         Modo::SO_REGRAS},
    };
    for (const Passagem& p : passagens) {
        TipoRelatorio() = p.tipo;
        Filtros() = p.filtros;
        int selecionados = 0;
        Passa(dia, decodificados, p.modo, selecionados);  // warm-up
        double melhor = 1e9;
        for (int i = 0; i < 3; ++i) {
            melhor = std::min(melhor, Passa(dia, decodificados, p.modo, selecionados));
        }
        std::printf("%-32s %8.1f ms a day  %10.0f records/s  selected %d\n", p.nome,
                    melhor * 1000.0, quantidade / melhor, selecionados);
    }
    std::printf("all-records total of the last pass: %s cents\n",
                Totais().total[TOT_TODAS].c_str());

    rmdir(pasta);
    return 0;
}
