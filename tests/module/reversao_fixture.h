// The fixture of the confirmation, undo and pending-reversal suites: the company-table fixture
// (journal, company table, PDV-side peer) with company EMP00001, the fake Vessa host behind the
// web-service client in simulator mode, FilaHost (the contexts the exchanges hand on are taken
// off by the test) and pool tasks run on the calling thread.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "empresa_fixture.h"
#include "module/arquivos_retry.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "module/resposta_host.h"
#include "module/troca_host.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/thread.h"
#include "support/vessahost.h"
#include "vessa_simulado.h"

namespace revtest {

using emptest::Bytes;

constexpr const char kEmpresa[] = "EMP00001";
constexpr const char kTerminal[] = "TERM0001";

// The module's retry mechanism on the root (Reenvio and MrFuncErro), its scanner thread held in
// its 10-second pause so that only the test scans (VerificaPendenciasAgora); its other pauses
// return at once. Started and restarted only once the scanner is in that pause (a fork then
// finds no thread of the mechanism under way); stopped with the object.
class RetryDoModulo {
  public:
    RetryDoModulo() {
        anterior_ = DefinePausaRetry(pausa);
        EXPECT_EQ(ZV_MutexCreate(&trava_, 0), 0);
        inicia();
    }
    ~RetryDoModulo() {
        para();
        DefinePausaRetry(anterior_);
        ZV_MutexDestroy(&trava_);
    }
    RetryDoModulo(const RetryDoModulo&) = delete;
    RetryDoModulo& operator=(const RetryDoModulo&) = delete;

    // A stop and a start, as a restart of the module makes them.
    void reinicia() {
        para();
        inicia();
    }

  private:
    void inicia() {
        solta_ = false;
        parado_ = false;
        EXPECT_EQ(InicializaRetry(NUMERO_MODULO, trava_, Reenvio, MrFuncErro), 1);
        while (!parado_.load()) ZV_Sleep(1);
    }
    void para() {
        solta_ = true;
        EncerraRetry();
    }
    static void pausa(int32_t ms) {
        if (ms != 10000) return;
        parado_ = true;
        while (!solta_.load()) ZV_Sleep(5);
    }
    static inline std::atomic<bool> solta_{false};
    static inline std::atomic<bool> parado_{false};
    ZV_MUTEX* trava_ = nullptr;
    PausaRetry anterior_ = nullptr;
};

class ReversaoFixture : public emptest::EmpresaFixture {
  protected:
    void SetUp() override {
        EmpresaFixture::SetUp();
        if (HasFatalFailure()) return;
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
        ASSERT_NO_FATAL_FAILURE(vessatest::IniciaWebSvcSimulado(root_, host_));
        ASSERT_EQ(CriaFila(&Modulo().FilaHost, TAM_ITEM_PONTEIRO, CAPACIDADE_FILA, 0), 0);
        inicio_anterior_ = DefineInicioTarefa(na_hora);
        ASSERT_NO_FATAL_FAILURE(grava_empresa(kEmpresa));
    }
    void TearDown() override {
        drena_fila_host();
        LiberaFila(&Modulo().FilaHost);
        DefineInicioTarefa(inicio_anterior_);
        ReiniciaWebSvcParaTeste();
        EmpresaFixture::TearDown();
    }

    // A pool task run at once on the caller's thread.
    static int32_t na_hora(int32_t (*rotina)(void*), void* argumento) {
        rotina(argumento);
        return 0;
    }

    // Hands each context the exchanges put on FilaHost to the host-reply worker's routine, as
    // the worker would; returns how many there were.
    static int32_t trata_fila_host() {
        int32_t n = 0;
        ContextoTrn* c = nullptr;
        while (Modulo().FilaHost != nullptr && RetiraFila(&Modulo().FilaHost, &c, 0) == 0) {
            TrataContextoHost(c);
            LiberaContexto(c);
            ++n;
        }
        return n;
    }

    // Drops the holders the exchanges put on FilaHost; returns how many there were.
    static int32_t drena_fila_host() {
        int32_t n = 0;
        ContextoTrn* c = nullptr;
        while (Modulo().FilaHost != nullptr && RetiraFila(&Modulo().FilaHost, &c, 0) == 0) {
            LiberaContexto(c);
            ++n;
        }
        return n;
    }

    // Inserts a record of EMP00001, terminal TERM0001, today (3 March): its kind, state, amount
    // and sequence byte. The record as stored (NSU and date filled in).
    static RegistroTrn insere(uint16_t tipo, uint8_t estado, const char* valor = "1500",
                              uint8_t sequencia = 7) {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::strcpy(r.Terminal, kTerminal);
        std::strcpy(r.Empresa, kEmpresa);
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.Cartao, "4000000000000002");
        std::strcpy(r.Valor, valor);
        std::strcpy(r.Parcelas, "00");
        std::strcpy(r.CodigoResposta, "00");
        std::strcpy(r.Autorizacao, "A1B2C3");
        std::strcpy(r.ReferenciaHost, "000000000000REC00001");
        std::memcpy(r.Roteamento, "042", 3);
        r.ModoEntrada = '1';
        r.SubCodigo = 0x32;
        r.TipoTransacao = tipo;
        r.Estado = estado;
        r.Sequencia = sequencia;
        EXPECT_EQ(InsereLog(&r, complementar), 0);
        return r;
    }

    // The record of the journal now.
    static RegistroTrn le(const RegistroTrn& r) {
        RegistroTrn lido{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        EXPECT_EQ(LeLog(r.Empresa, &lido, complementar, r.Nsu, r.Data), 0);
        return lido;
    }
    static void grava(const RegistroTrn& r) {
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        ASSERT_EQ(GravaLog(r.Empresa, &r, complementar, r.Nsu, r.Data), 0);
    }

    // A request of the PDV with the function code whose body names the record (MMDD, NSU).
    static Bytes pedido_registro(uint8_t funcao, const RegistroTrn& r) {
        pdvpeer::Pedido p;
        p.cabecalho[0] = 0x34;
        p.cabecalho[1] = 0x12;
        p.cabecalho[2] = funcao;
        p.cabecalho[3] = 0x32;
        p.cabecalho[15] = 8;
        p.terminal = kTerminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.campos = {std::string(r.Data) + r.Nsu};
        return pdvpeer::MontaPedido(p);
    }
    // The 30-byte header of an undo with the sequence byte.
    static Bytes pedido_desfazimento(uint8_t sequencia) {
        pdvpeer::Pedido p;
        p.cabecalho[0] = 0x34;
        p.cabecalho[1] = 0x12;
        p.cabecalho[2] = 2;
        p.cabecalho[3] = 0x32;
        p.cabecalho[15] = sequencia;
        p.terminal = kTerminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        return pdvpeer::MontaPedido(p);
    }

    // The undo of the sequence byte as the undo worker runs it.
    static void desfaz(uint8_t sequencia) {
        const Bytes cabecalho = pedido_desfazimento(sequencia);
        ContextoTrn* c = AlocaContexto();
        uint8_t copia[TAM_ITEM_DESFAZ];
        std::memcpy(copia, cabecalho.data(), sizeof copia);
        c->MensagemPdv = copia;
        c->TamanhoMensagem = TAM_ITEM_DESFAZ;
        ExtraiCabecalhoPdv(c);
        TrataDesfazimentoPdv(c);
        c->MensagemPdv = nullptr;
        LiberaContexto(c);
    }

    // A context of the request as the PDV worker makes it.
    static ContextoTrn* contexto_de(const Bytes& bytes) {
        ContextoTrn* c = contexto(bytes);
        c->TamanhoMensagem = static_cast<uint16_t>(bytes.size());
        return c;
    }

    // The requests the fake host took at the path.
    size_t pedidos_host(const std::string& caminho) const {
        size_t n = 0;
        for (const auto& p : host_.requests())
            if (p.path == caminho) ++n;
        return n;
    }

    vessatest::VessaHost host_;
    IniciaTarefa inicio_anterior_ = nullptr;
};

}  // namespace revtest
