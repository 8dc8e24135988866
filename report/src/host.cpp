#include "report/host.h"

#include <cassert>
#include <exception>

#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/bin.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/inifile.h"

namespace {

// The box's text for a file below the root that is there but could not be read.
std::string NaoLido(const std::string& arquivo_e_causa) {
    return "N\xE3o foi poss\xEDvel ler " + arquivo_e_causa + ".";
}
std::string NaoLido(const std::string& caminho, int32_t codigo) {
    return NaoLido(caminho + " (" + ZV_ErrorName(codigo) + ")");
}

}  // namespace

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
        // So is every settings file: no link followed, no FIFO waited on; and every settings
        // write is made beneath its folder, as the root's owner.
        ZV_InifileSetReadOpen(AbreIniArvoreLog);
        ZV_InifileSetWriteRoute(GravaIniArvoreLog);
        inicio->pasta_config = inicio->pasta_base + "config/";
        const std::string conf_log = inicio->pasta_config + "ConfLog.ini";
        if (host != nullptr) {
            // A ConfLog.ini that is there but cannot be read is named; TipoLog is then empty.
            ZV_FILE arquivo{};
            const int32_t aberto = AbreIniArvoreLog(&arquivo, conf_log.c_str());
            if (aberto == ZV_OK)
                ZV_FileCloseObj(&arquivo);
            else if (aberto != ZV_ENOENT)
                host->MostraErro(TITULO_RELATORIO, NaoLido(conf_log, aberto));
        }
        char tipo[256];
        ZV_InifileGetString("log", "TipoLog", "", tipo, sizeof tipo, conf_log.c_str());
        inicio->tipo_log = tipo;
        Extensao().tipo_log = tipo;
        inicio->suporte_grupos = false;
        try {
            inicio->suporte_grupos = passos.abre_banco_prods(inicio->pasta_config.c_str());
        } catch (const ErroLeituraProds& erro) {
            // The groups are then not offered; the window goes on and says why.
            if (host != nullptr) host->MostraErro(TITULO_RELATORIO, NaoLido(erro.what()));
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
