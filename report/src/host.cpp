#include "report/host.h"

#include <cassert>
#include <exception>

#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/bin.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/inifile.h"

void CarregaBandeirasRelatorio() {
    CarregaBandeirasIni(Relatorio().bandeiras);
}

bool IniciaRelatorio(InicioRelatorio* inicio, const PassosInicioRelatorio& passos,
                     HostRelatorio* host) {
    assert(passos.abre_banco_prods != nullptr && passos.carrega_bandeiras_ini != nullptr);
    try {
        inicio->pasta_base = PastaBaseRelatorio();
        // The journal is read below this root, as its owner, never through a link.
        DefineRaizArvoreLog(inicio->pasta_base);
        inicio->pasta_config = inicio->pasta_base + "config/";
        char tipo[256];
        ZV_InifileGetString("log", "TipoLog", "", tipo, sizeof tipo,
                            (inicio->pasta_config + "ConfLog.ini").c_str());
        inicio->tipo_log = tipo;
        Extensao().tipo_log = tipo;
        inicio->suporte_grupos = false;
        try {
            inicio->suporte_grupos = passos.abre_banco_prods(inicio->pasta_config.c_str());
        } catch (const std::exception&) {
            inicio->suporte_grupos = false;
        }
        LimpaTabBandeiras(Relatorio().bandeiras);
        passos.carrega_bandeiras_ini();
        return true;
    } catch (const std::exception& erro) {
        if (host != nullptr) host->MostraErro(TITULO_RELATORIO, erro.what());
        return false;
    }
}

void FechaRelatorio(const PassosInicioRelatorio& passos) {
    assert(passos.fecha_banco_prods != nullptr);
    passos.fecha_banco_prods();
}
