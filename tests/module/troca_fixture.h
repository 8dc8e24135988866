// The host exchange against the fake Vessa host: a product root with the module's journal, the
// web-service client started in simulator mode on the fake host's port, and contexts of a
// company EMP00002 with its own company record.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/documentos_host.h"
#include "module/nivel_audit.h"
#include "module/registro_trn.h"
#include "module/troca_host.h"
#include "runtime/inifile.h"
#include "stores/company_record.h"
#include "support/journal_support.h"
#include "support/vessahost.h"
#include "vessa_simulado.h"

namespace trocatest {

// A context that drops its holder with LiberaContexto when the test ends.
using ContextoDono = std::unique_ptr<ContextoTrn, void (*)(ContextoTrn*)>;

class TrocaHostTeste : public zvtest::JournalRoot {
  protected:
    vessatest::VessaHost host;
    BK_RegistroEmpresa registro_empresa{};
    BK_InfoEmpresa info_empresa{};

    void SetUp() override {
        JournalRoot::SetUp();
        write_config("EMP00002.cnf", "record");
        define_module();
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
        ASSERT_NO_FATAL_FAILURE(vessatest::IniciaWebSvcSimulado(root_, host));
        std::strcpy(info_empresa.codigo, "EMP00002");
        info_empresa.registro = &registro_empresa;
        registro_empresa.reg_oper.timeout_operador = 5;
        std::memcpy(registro_empresa.reg_oper.tipo_terminal, "00280000", 8);
    }
    void TearDown() override {
        ReiniciaWebSvcParaTeste();
        JournalRoot::TearDown();
    }

    // A context of EMP00002, terminal TERM0001: NSU 000123 of 3 March 2026 14:15:16, a card
    // read by its stripe, 15.00 on credit without instalments.
    ContextoDono contexto(uint8_t tipo) {
        ContextoDono dono(AlocaContexto(), LiberaContexto);
        ContextoTrn* c = dono.get();
        EXPECT_NE(c, nullptr);
        c->TipoMensagem = tipo;
        RegistroTrn& r = c->Registro;
        std::strcpy(r.Nsu, "000123");
        std::strcpy(r.Ano, "2026");
        std::strcpy(r.Data, "0303");
        std::strcpy(r.Hora, "141516");
        std::strcpy(r.Terminal, "TERM0001");
        std::strcpy(r.Empresa, "EMP00002");
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.CodigoResposta, "");
        r.TipoTransacao = 48;
        vessatest::PreencheCompraCredito(r, c->Dados);
        std::strcpy(c->Empresa.Codigo, "EMP00002");
        std::strcpy(c->Empresa.CodigoEstabelecimento, "00000000000000000000000000012345");
        std::strcpy(c->Empresa.CodigoVessa, "VESSA0001");
        c->Empresa.Configuracao = &info_empresa;
        return dono;
    }

    // The exchange of the context; the last request the host received in *pedido.
    int32_t troca(ContextoTrn* c, vessatest::Request* pedido = nullptr) {
        const int32_t rc = EnviaRecebeMsgHost(c);
        if (pedido != nullptr) {
            const auto pedidos = host.requests();
            if (!pedidos.empty()) *pedido = pedidos.back();
        }
        return rc;
    }
};

}  // namespace trocatest
