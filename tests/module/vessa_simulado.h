// What the module suites that talk to the fake Vessa host share: the web-service client started
// in simulator mode on the host's loopback port, and the card data of the credit purchase their
// transactions carry.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/config_websvc.h"
#include "module/nivel_audit.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "module/troca_host.h"
#include "runtime/inifile.h"
#include "support/product_root.h"
#include "support/vessahost.h"

namespace vessatest {

// Starts the web-service client afresh in simulator mode (audit level 5): config/vessa/comunic.ini
// and config/simcomuhttp.ini under root send network 0265 to host's port. Fatal failure when
// the client does not start (callers wrap it in ASSERT_NO_FATAL_FAILURE).
inline void IniciaWebSvcSimulado(const zvtest::ProductRoot& root, const VessaHost& host) {
    ReiniciaWebSvcParaTeste();
    DefineNivelAudit(5);
    mkdir((root / "config/vessa").c_str(), 0700);
    zvtest::put_file(root / "config/vessa/comunic.ini", "[webservice]\nurl=00\n");
    zvtest::put_file(root / "config/simcomuhttp.ini",
                     "[rede-0265]\nporta=" + std::to_string(host.port()) + "\n");
    ZV_InifileCacheClear();
    ASSERT_EQ(InicializaComunicacaoWebSvc(0, 1), 0);
}

// A credit purchase of 15.00 without instalments, the card 4000000000000002 read by its stripe
// (in the record and the request data, as LeCampoCartao leaves them).
inline void PreencheCompraCredito(RegistroTrn& r, DadosPedido& d) {
    std::strcpy(r.Cartao, "4000000000000002");
    std::strcpy(d.Cartao, "4000000000000002");
    std::strcpy(r.Valor, "1500");
    std::strcpy(r.Parcelas, "00");
    r.ModoEntrada = '1';
    std::strcpy(d.TipoConta, "CRDT");
    std::strcpy(d.TipoParcelamento, "NONE");
    std::strcpy(d.LeituraCartao, "MGST");
    std::strcpy(d.Trilha2, "4000000000000002=30122010000000000");
    std::strcpy(d.Trilha1, "B4000000000000002^SILVA/JOAO^30122010000000000000");
}

}  // namespace vessatest
