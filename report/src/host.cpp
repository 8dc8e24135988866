#include "report/host.h"

#include <exception>

#include "report/arquivo_log.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/inifile.h"

bool IniciaRelatorio(InicioRelatorio* inicio, const PassosInicioRelatorio& passos,
                     HostRelatorio* host) {
    try {
        inicio->pasta_base = PastaBaseRelatorio();
        inicio->pasta_config = inicio->pasta_base + "config/";
        char tipo[256];
        ZV_InifileGetString("log", "TipoLog", "", tipo, sizeof tipo,
                            (inicio->pasta_config + "ConfLog.ini").c_str());
        inicio->tipo_log = tipo;
        Extensao().tipo_log = tipo;
        inicio->suporte_grupos = false;
        if (passos.abre_banco_prods != nullptr) {
            try {
                inicio->suporte_grupos = passos.abre_banco_prods(inicio->pasta_config.c_str());
            } catch (const std::exception&) {
                inicio->suporte_grupos = false;
            }
        }
        LimpaTabBandeiras(Relatorio().bandeiras);
        if (passos.carrega_bandeiras_ini != nullptr) passos.carrega_bandeiras_ini();
        return true;
    } catch (const std::exception& erro) {
        if (host != nullptr) host->MostraErro(TITULO_RELATORIO, erro.what());
        return false;
    }
}

void FechaRelatorio(const PassosInicioRelatorio& passos) {
    if (passos.fecha_banco_prods != nullptr) passos.fecha_banco_prods();
}
