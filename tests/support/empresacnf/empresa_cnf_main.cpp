// empresa-cnf: writes a company's configuration record "<code>.cnf" with the record's defaults
// into the config folder of a product root (the sample root's company record is made with it);
// an optional third argument sets the operator time-out in seconds (default 30).
// The defaults take the key field and the shop password from the root's provisioning file,
// which is made with the shipped values when the root has none.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/korvo_path.h"
#include "framework/provisioning.h"
#include "runtime/errors.h"
#include "stores/company_record.h"

int main(int argc, char** argv) {
    const long timeout = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    if ((argc != 3 && argc != 4) || (argc == 4 && (timeout < 1 || timeout > 65535))) {
        std::fputs("usage: empresa-cnf ROOT CODE [TIMEOUT_S]\n"
                   "  writes ROOT/config/CODE.cnf (8-character company code) with the defaults;\n"
                   "  TIMEOUT_S: the operator time-out (1 to 65535 seconds) instead of 30\n",
                   stderr);
        return 2;
    }
    const std::string root = argv[1];
    if (BK_KorvoPathChdir(root.c_str()) != ZV_OK || ZV_ProvisionLoad(nullptr) != ZV_OK) {
        std::fprintf(stderr, "empresa-cnf: %s is not a usable product root\n", root.c_str());
        return 1;
    }
    BK_InfoEmpresa* registro = BK_InfoEmpresaAloca();
    int32_t rc = BK_EMPRESA_SEM_MEMORIA;
    if (registro != nullptr && (rc = BK_InfoEmpresaAtribuiCodigo(registro, argv[2])) == 0) {
        BK_InfoEmpresaPadrao(registro);
        if (timeout > 0 && registro->registro != nullptr)
            BK_InfoEmpresaAtribuiTimeoutOperador(registro, static_cast<uint16_t>(timeout));
        rc = registro->registro == nullptr ? BK_EMPRESA_SEM_MEMORIA
                                           : BK_EmpresaCnfGravar(BK_KorvoPath("/korvo/./config"),
                                                                 registro);
    }
    BK_InfoEmpresaLibera(registro);
    if (rc != 0) {
        std::fprintf(stderr, "empresa-cnf: record of %s not written (code %d)\n", argv[2], rc);
        return 1;
    }
    return 0;
}
