// Test helper of the report-kind, filter and total suites: an extension-file root with the
// window set, and the kind, filters, totals and per-company tables back to their start.
#pragma once

#include "extensao_fixture.h"
#include "report/empresas.h"
#include "report/filtros.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"

namespace reporttest {

class RegrasTest : public ExtensaoTest {
  protected:
    void SetUp() override {
        ExtensaoTest::SetUp();
        Reinicia();
    }
    void TearDown() override {
        Reinicia();
        ExtensaoTest::TearDown();
    }
    static void Reinicia() {
        TipoRelatorio() = REL_TODAS;
        Filtros() = FiltrosListagem{};
        Totais() = PainelTotais{};
        Empresas() = TabelasEmpresas{};
        LimpaTabNsuValor();
    }
};

// A completed, approved purchase of code c on network 7 with an amount.
inline RegistroBuilder Compra(uint8_t codigo, const std::string& valor = "0000000001000") {
    RegistroBuilder r;
    r.Estado(4).Transacao(codigo).Resposta("00").Rede(7).Valor(valor).Empresa("00000001");
    return r;
}

// Filters built by field: F().Pdv("PDV0").Cartao("4111").
struct F {
    FiltrosListagem filtros;
    F& Empresa(const std::string& t) { filtros.empresa = t; return *this; }
    F& Pdv(const std::string& t) { filtros.pdv = t; return *this; }
    F& Cartao(const std::string& t) { filtros.cartao = t; return *this; }
    F& Produto(const std::string& t) { filtros.produto = t; return *this; }
    F& Autorizador(const std::string& t) { filtros.autorizador = t; return *this; }
    operator FiltrosListagem() const { return filtros; }
};

}  // namespace reporttest
