// TKorvoIni (linkset/korvoini.h).
#include "linkset/korvoini.h"

#include <algorithm>

#include "linkset/servicos.h"
#include "runtime/path.h"
#include "ui/perfil.h"

bool NomeDePastaSeguro(std::string_view nome) {
    if (nome.empty() || nome == "." || nome == "..") return false;
    for (const char c : nome) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

namespace {

bool tem_empresa(const std::string& empresa) { return !empresa.empty() && empresa[0] != '*'; }

std::string barras(std::string texto) {
    std::replace(texto.begin(), texto.end(), '\\', '/');
    return texto;
}

// Each part of a module name ("ABC\Comunic": "\" and "/" separate) is a safe folder name.
bool modulo_seguro(std::string_view modulo) {
    for (;;) {
        const size_t barra = modulo.find_first_of("/\\");
        if (!NomeDePastaSeguro(modulo.substr(0, barra))) return false;
        if (barra == std::string_view::npos) return true;
        modulo.remove_prefix(barra + 1);
    }
}

bool existe_pasta(const std::string& caminho) {
    ZV_STAT estado{};
    return ZV_PathStat(&estado, caminho.c_str(), ZV_STAT_TYPE) == 0 &&
           estado.type == ZV_STAT_TYPE_DIRECTORY;
}

bool cria_pasta(const std::string& caminho) {
    if (!existe_pasta(caminho)) ZV_DirCreateOne(caminho.c_str());
    return existe_pasta(caminho);
}

}  // namespace

TKorvoIni::TKorvoIni(std::string raiz, std::string codigo_empresa, std::string nome_modulo)
    : NomeModulo(std::move(nome_modulo)),
      CodigoEmpresa(std::move(codigo_empresa)),
      Raiz(barras(std::move(raiz))) {
    VerificaArquivo(NomeModulo, CodigoEmpresa);
}

TKorvoIni::~TKorvoIni() { VerificaArquivo(NomeModulo, CodigoEmpresa); }

bool TKorvoIni::ResolveArquivo(const std::string& modulo, const std::string& empresa,
                               const std::string& secao, std::string& caminho,
                               std::string& secao_resolvida) const {
    const bool com_empresa = tem_empresa(empresa);
    if (!modulo_seguro(modulo) || (com_empresa && !NomeDePastaSeguro(empresa.substr(0, 8))))
        return false;
    if (com_empresa)
        caminho = Raiz + "/config/empresas/" + empresa.substr(0, 8) + "/" + barras(modulo) + ".ini";
    else
        caminho = Raiz + "/config/" + barras(modulo) + ".ini";
    if (!secao.empty()) {
        secao_resolvida = secao;
        return true;
    }
    if (!com_empresa) return false;
    secao_resolvida = empresa.substr(0, 8);
    return true;
}

bool TKorvoIni::VerificaArquivo(const std::string& modulo, const std::string& empresa) const {
    std::string caminho, secao;
    if (!ResolveArquivo(modulo, empresa, "-", caminho, secao)) return false;
    ZV_STAT estado{};
    if (ZV_PathStat(&estado, caminho.c_str(), ZV_STAT_TYPE | ZV_STAT_SIZE) != 0) return false;
    if (estado.type == ZV_STAT_TYPE_FILE && estado.size == 0) {
        ZV_PathUnlink(caminho.c_str());
        return ZV_PathExists(caminho.c_str()) != 0;
    }
    return true;
}

bool TKorvoIni::ApagaArquivo(const std::string& modulo, const std::string& empresa) const {
    std::string caminho, secao;
    if (!ResolveArquivo(modulo, empresa, "-", caminho, secao)) return false;
    ZV_PathUnlink(caminho.c_str());
    return ZV_PathExists(caminho.c_str()) == 0;
}

bool TKorvoIni::CriaDiretorios(const std::string& empresa) const {
    if (tem_empresa(empresa) && !NomeDePastaSeguro(empresa.substr(0, 8))) return false;
    if (!cria_pasta(Raiz) || !cria_pasta(Raiz + "/config")) return false;
    if (!tem_empresa(empresa)) return true;
    return cria_pasta(Raiz + "/config/empresas") &&
           cria_pasta(Raiz + "/config/empresas/" + empresa.substr(0, 8));
}

bool TKorvoIni::GravaInteiro(const std::string& secao, const std::string& chave, int32_t valor) {
    return GravaTexto(secao, chave, std::to_string(valor));
}

bool TKorvoIni::GravaTexto(const std::string& secao, const std::string& chave,
                           const std::string& valor) {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return false;
    CriaDiretorios(CodigoEmpresa);
    PerfilIni(caminho).EscreveTexto(Minusculas(secao_resolvida), Minusculas(chave), valor);
    return ZV_PathExists(caminho.c_str()) != 0;
}

int32_t TKorvoIni::LeInteiro(const std::string& secao, const std::string& chave,
                             int32_t padrao) const {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return padrao;
    return PerfilIni(caminho).LeInteiro(secao_resolvida, chave, padrao);
}

std::string TKorvoIni::LeTexto(const std::string& secao, const std::string& chave,
                               const std::string& padrao) const {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return padrao;
    std::string valor = PerfilIni(caminho).LeTexto(secao_resolvida, chave, padrao);
    if (valor.size() > 2047) valor.resize(2047);
    return valor;
}

bool TKorvoIni::ApagaChave(const std::string& secao, const std::string& chave) {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return false;
    PerfilIni(caminho).ApagaChave(secao_resolvida, chave);
    return true;
}

bool TKorvoIni::ApagaSecao(const std::string& secao) {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return false;
    PerfilIni(caminho).ApagaSecao(secao_resolvida);
    return true;
}
