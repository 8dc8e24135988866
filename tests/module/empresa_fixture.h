// The fixture of the company-table and host-table suites: a provisioned product root that is
// the working directory, with the module's journal, the product database, the company table,
// the held-message table and its released list, FilaPdv and a PDV-side peer on the real PDV
// queues.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/modroutines.h"
#include "framework/module_startup.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "module/configuracao.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/registro_trn.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "stores/company_record.h"
#include "stores/produto.h"
#include "pdv_modulo.h"
#include "relogio_prazos.h"
#include "support/journal_support.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/prods_root.h"
#include "support/scoped_env.h"
#include "support/sink_capture.h"
#include "vessa_simulado.h"

namespace emptest {

constexpr int32_t kEspera = 5000;
constexpr int32_t kEsperaNada = 300;  // how long "no reply" is waited for

using Bytes = std::vector<uint8_t>;

// One field of a reply: its type letter and value.
struct Campo {
    char letra;
    Bytes valor;
};

// The plain fields after the header (length byte, letter, value).
inline std::vector<Campo> campos(const Bytes& m) {
    std::vector<Campo> lista;
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i < m.size() && m[i] != 0) {
        const size_t n = m[i];
        if (i + 1 + n > m.size()) {
            ADD_FAILURE() << "field past the end at " << i;
            break;
        }
        lista.push_back({static_cast<char>(m[i + 1]), Bytes(m.begin() + i + 2, m.begin() + i + 1 + n)});
        i += 1 + n;
    }
    return lista;
}

inline std::string texto(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The value of the first field of the letter ("" when absent).
inline std::string valor(const Bytes& m, char letra) {
    for (const Campo& c : campos(m))
        if (c.letra == letra) return texto(c.valor);
    return "";
}

// Whether a front-end message holds the text.
inline bool registrou(const std::string& parte) {
    for (const std::string& m : fwtest::Messages())
        if (m.find(parte) != std::string::npos) return true;
    return false;
}

class EmpresaFixture : public zvtest::JournalRoot {
  protected:
    void SetUp() override {
        JournalRoot::SetUp();
        BK_CemTestReset();
        mkdir(root_.etc().c_str(), 0700);
        ASSERT_EQ(ZV_ProvisionLoad(root_.provisioning().c_str()), ZV_OK);
        for (const char* pasta : {"config", "config/vessa", "config/empresas", "config/prods"})
            mkdir((root_ / pasta).c_str(), 0700);
        zvtest::run_sql(root_ / "config/prods/prods.db", zvtest::prods_fixture_sql());
        InicializaProdutoKorvo(NUMERO_MODULO);
        define_module();

        EstadoModulo& m = Modulo();
        ASSERT_EQ(ZV_MutexCreate(&m.MutexMsgRetidas, 0), ZV_OK);
        ASSERT_EQ(CriaFila(&m.FilaPdv, sizeof(ItemFilaPdv), CAPACIDADE_FILA, 0), ZV_OK);
        InicializaTabelaEmpresas();
        InicializaMsgRetidas();

        ASSERT_NO_FATAL_FAILURE(AbrePdvDoModulo(&peer_, NUMERO_MODULO));
        ASSERT_EQ(peer_->Conecta(kEspera), ZV_OK);
    }
    void TearDown() override {
        TabelaEmpresasResetForTest();
        FinalizaComunicacaoPdv();
        peer_.reset();
        EstadoModulo& m = Modulo();
        ItemFilaPdv item{};
        while (m.FilaPdv != nullptr && RetiraFila(&m.FilaPdv, &item, 0) == 0)
            ZV_MemFree(item.Mensagem);
        LiberaFila(&m.FilaPdv);
        ZV_MutexDestroy(&m.MutexMsgRetidas);
        BK_CemTestReset();
        JournalRoot::TearDown();
    }

    // korvocfg.ini and the general settings read again.
    void configura(const std::string& korvocfg) {
        zvtest::put_file(root_ / "config/korvocfg.ini", korvocfg);
        ZV_InifileCacheClear();
        ASSERT_TRUE(LeConfiguracoesGerais(true));
    }

    // At 3 March 2026 14:15:16, the company codigo with its defaults, an empty korvocfg.ini and
    // the web-service client started on the fake host.
    void empresa_no_host(const char* codigo, const vessatest::VessaHost& host) {
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
        ASSERT_NO_FATAL_FAILURE(grava_empresa(codigo));
        ASSERT_NO_FATAL_FAILURE(configura(""));
        ASSERT_NO_FATAL_FAILURE(vessatest::IniciaWebSvcSimulado(root_, host));
    }

    // A company's configuration record and its vessa.ini.
    void grava_empresa(const char* codigo, const std::string& vessa_ini =
                                               "[Geral]\r\nCodigoEstabelecimento=123\r\n") {
        BK_InfoEmpresa* registro = BK_InfoEmpresaAloca();
        ASSERT_NE(registro, nullptr);
        ASSERT_EQ(BK_InfoEmpresaAtribuiCodigo(registro, codigo), 0);
        BK_InfoEmpresaPadrao(registro);
        ASSERT_EQ(BK_EmpresaCnfGravar(BK_KorvoPath("/korvo/./config"), registro), 0);
        BK_InfoEmpresaLibera(registro);
        const std::string pasta = root_ / (std::string("config/empresas/") + codigo);
        std::filesystem::create_directories(pasta);
        zvtest::put_file(pasta + "/vessa.ini", vessa_ini);
        ZV_InifileCacheClear();
    }

    // A request of the company and terminal with the sub-code and fields, as the PDV sends it.
    static Bytes pedido(const char* empresa, const char* terminal, uint8_t funcao,
                        uint8_t subcodigo, const std::vector<std::string>& campos = {}) {
        pdvpeer::Pedido p;
        p.cabecalho[0] = 0x34;
        p.cabecalho[1] = 0x12;
        p.cabecalho[2] = funcao;
        p.cabecalho[3] = subcodigo;
        p.cabecalho[15] = 7;
        p.terminal = terminal;
        p.roteamento = "042";
        p.empresa = empresa;
        p.campos = campos;
        p.campos.insert(p.campos.begin(), "TIMESTAMP:1");
        return pdvpeer::MontaPedido(p);
    }

    // A context of the request with its record filled as the PDV worker fills it.
    static ContextoTrn* contexto(const Bytes& bytes) {
        ContextoTrn* c = AlocaContexto();
        EXPECT_NE(c, nullptr);
        c->MensagemPdv = static_cast<uint8_t*>(ZV_MemMalloc(static_cast<uint32_t>(bytes.size())));
        std::memcpy(c->MensagemPdv, bytes.data(), bytes.size());
        c->TamanhoMensagem = static_cast<uint16_t>(bytes.size());
        RegistroTrn& r = c->Registro;
        std::memcpy(r.Terminal, &bytes[CABECALHO_PDV_TERMINAL], 8);
        std::memcpy(r.Empresa, &bytes[CABECALHO_PDV_EMPRESA], 8);
        std::memcpy(r.Roteamento, &bytes[CABECALHO_PDV_ROTEAMENTO], 3);
        std::memcpy(r.RoteamentoPdv, &bytes[CABECALHO_PDV_ROTEAMENTO], 3);
        r.Sequencia = bytes[CABECALHO_PDV_SEQUENCIA];
        ZV_GetLe16(&r.Palavra, &bytes[CABECALHO_PDV_PALAVRA]);
        r.SubCodigo = bytes[CABECALHO_PDV_SUBCODIGO];
        std::memcpy(r.Versao, "0001", 4);
        return c;
    }

    // The next reply, or an empty one when none comes within espera.
    Bytes recebe(int32_t espera = kEspera) {
        pdvpeer::Resposta r = peer_->Recebe(espera);
        if (r.rc != ZV_OK) return {};
        return r.mensagem;
    }

    // Takes every released request off the released list, as the PDV workers do (the buffers
    // are the caller's).
    static std::vector<void*> liberadas_pdv() {
        std::vector<void*> itens;
        ItemFilaPdv item{};
        while (TiraMsgLiberada(&item) != 0) itens.push_back(item.Mensagem);
        return itens;
    }

    zvtest::ScopedEnv mask_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    std::unique_ptr<pdvpeer::Peer> peer_;
    // The module's deadlines (the wait for room on the host queue, held requests) move only
    // when the test moves them.
    moduletest::RelogioPrazosFixo prazos_;
};

}  // namespace emptest
