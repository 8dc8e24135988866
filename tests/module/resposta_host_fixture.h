// The fixture of the host-reply and chip-query suites: the company table's product root with a
// company EMPR0001, the web-service client on the fake Vessa host (simulator mode), the host
// queue, the reprint store, the reversal side's seams recorded, and a reader of answers that
// knows the long field form (0x01, 'X', a 16-bit length, the value).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "empresa_fixture.h"
#include "framework/bkini.h"
#include "module/config_websvc.h"
#include "module/configuracao.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/empresa_modulo.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "module/resposta_host.h"
#include "module/troca_host.h"
#include "stores/reprint_control.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/tabelas_ini.h"
#include "support/vessahost.h"
#include "vessa_simulado.h"

namespace resptest {

constexpr const char kEmpresa[] = "EMPR0001";

// One answer field as the PDV reads it: a plain field gives its letter and value; a long field
// gives the first byte of its value as the letter ('R' a chip block, 'Q' a receipt block) and
// the rest as the value.
struct Campo {
    char letra;
    std::string valor;
};

inline std::vector<Campo> le_campos(const emptest::Bytes& m) {
    std::vector<Campo> lista;
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i < m.size()) {
        if (m[i] == 1 && i + 4 <= m.size() && m[i + 1] == 'X') {
            const size_t n = size_t(m[i + 2]) | size_t(m[i + 3]) << 8;
            if (n == 0 || i + 4 + n > m.size()) {
                ADD_FAILURE() << "long field past the end at " << i;
                break;
            }
            lista.push_back({char(m[i + 4]), std::string(m.begin() + i + 5, m.begin() + i + 4 + n)});
            i += 4 + n;
            continue;
        }
        const size_t n = m[i];
        if (n == 0 || i + 1 + n > m.size()) {
            ADD_FAILURE() << "field past the end at " << i;
            break;
        }
        lista.push_back({char(m[i + 1]), std::string(m.begin() + i + 2, m.begin() + i + 1 + n)});
        i += 1 + n;
    }
    return lista;
}

// The fields as labels: the letter, and for 'Q' its code ("043", "0291322", "018" ...).
inline std::vector<std::string> rotulos(const emptest::Bytes& m) {
    std::vector<std::string> r;
    for (const Campo& c : le_campos(m)) {
        std::string rotulo(1, c.letra);
        if (c.letra == 'Q') rotulo += c.valor.substr(0, c.valor.rfind("0291322", 0) == 0 ? 7 : 3);
        r.push_back(rotulo);
    }
    return r;
}

// The value of the first field of the letter ("" when absent).
inline std::string valor(const emptest::Bytes& m, char letra) {
    for (const Campo& c : le_campos(m))
        if (c.letra == letra) return c.valor;
    return "";
}

// What the reversal side's seams received.
struct Chamadas {
    int retry = 0;
    int erro_host = 0;
    uint8_t tipo = 0;
};
inline Chamadas& chamadas() {
    static Chamadas c;
    return c;
}

class RespostaHostFixture : public emptest::EmpresaFixture {
  protected:
    vessatest::VessaHost host;
    EmpresaModulo empresa{};

    void SetUp() override {
        EmpresaFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(empresa_no_host(kEmpresa, host));
        ASSERT_EQ(CriaFila(&Modulo().FilaHost, sizeof(ContextoTrn*), CAPACIDADE_FILA, 0), ZV_OK);
        ASSERT_EQ(BK_IniWriteString("geral", "ativo", "1", BK_KorvoPath(BK_REIMPR_INI)), 1);
        ASSERT_EQ(ReimprCupomKorvo_Inicializa(NUMERO_MODULO, "\n"), 1);
        chamadas() = {};
        DefineMecanismoRetry([](uint8_t tipo, RegistroTrn*, EmpresaModulo*) {
            ++chamadas().retry;
            chamadas().tipo = tipo;
            return 0;
        });
        DefineTratamentoErroHost(
            [](const uint8_t*, RegistroTrn*, uint8_t*, const char*, DadosPedido*) {
                ++chamadas().erro_host;
            });
        ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    }
    void TearDown() override {
        for (ContextoTrn* c : fila_host()) LiberaContexto(c);
        LiberaFila(&Modulo().FilaHost);
        DefineMecanismoRetry(nullptr);
        DefineTratamentoErroHost(nullptr);
        ReimprCupomKorvo_Finaliza();
        LiberaCopiaEmpresa(&empresa);
        ReiniciaWebSvcParaTeste();
        EmpresaFixture::TearDown();
    }

    // The contexts the exchanges put on the host queue.
    static std::vector<ContextoTrn*> fila_host() {
        std::vector<ContextoTrn*> itens;
        ContextoTrn* c = nullptr;
        while (Modulo().FilaHost != nullptr && RetiraFila(&Modulo().FilaHost, &c, 0) == 0)
            itens.push_back(c);
        return itens;
    }

    // A context of the request (function 1, sub-code, positional and keyed fields) as the PDV
    // worker builds it, with a copy of the company.
    ContextoTrn* pedido_pdv(uint8_t subcodigo, const std::vector<std::string>& posicionais = {},
                            const std::vector<std::string>& campos = {}) {
        pdvpeer::Pedido p;
        p.funcao = 1;
        p.subcodigo = subcodigo;
        p.cabecalho[0] = 0x34;
        p.cabecalho[1] = 0x12;
        p.sequencia = 7;
        p.terminal = "TERM0001";
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.iniciais = {"x", "y"};
        p.posicionais = posicionais;
        p.campos = campos;
        const std::vector<uint8_t> bytes = pdvpeer::MontaPedido(p);
        ContextoTrn* c = AlocaContexto();
        EXPECT_NE(c, nullptr);
        auto* buffer = static_cast<uint8_t*>(ZV_MemMalloc(TAM_BUFFER_PDV));
        std::memset(buffer, 0, TAM_BUFFER_PDV);
        std::memcpy(buffer, bytes.data(), bytes.size());
        c->MensagemPdv = buffer;
        c->TamanhoMensagem = static_cast<uint16_t>(bytes.size());
        ExtraiCabecalhoPdv(c);
        std::memcpy(c->Registro.Versao, "0001", 4);
        CopiaEmpresa(&c->Empresa, &empresa);
        return c;
    }

    // A journalled transaction in state 1: credit purchase of 15.00 with a read card unless
    // the kind says otherwise, message type tipo.
    ContextoTrn* transacao(uint8_t tipo, uint16_t kind = 48, uint8_t subcodigo = 56) {
        ContextoTrn* c = pedido_pdv(subcodigo);
        c->TipoMensagem = tipo;
        RegistroTrn& r = c->Registro;
        DadosPedido& d = c->Dados;
        vessatest::PreencheCompraCredito(r, d);
        std::strcpy(r.NomeProduto, "CREDITO A VISTA");
        std::strcpy(r.CodigoProduto, "001");
        std::strcpy(r.CodigoEstabelecimento, "00000000000000000000000000012345");
        r.TipoTransacao = kind;
        r.Estado = TRN_ESTADO_EM_ANDAMENTO;
        d.Produto = '2';
        EXPECT_EQ(InsereLog(&r, c->Complementar), 0);
        return c;
    }

    // The context's record as the journal holds it now.
    RegistroTrn no_diario(const RegistroTrn& r, const char* mmdd = nullptr) {
        RegistroTrn lido{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        EXPECT_EQ(LeLog(r.Empresa, &lido, complementar, r.Nsu, mmdd != nullptr ? mmdd : r.Data),
                  0);
        return lido;
    }

    // The exchange of the context with the fake host, then the host-reply handling of what it
    // put on the host queue.
    void troca_e_trata(ContextoTrn* c) {
        EnviaRecebeMsgHost(c);
        for (ContextoTrn* item : fila_host()) {
            TrataContextoHost(item);
            LiberaContexto(item);
        }
    }
};

}  // namespace resptest
