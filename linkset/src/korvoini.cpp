// TKorvoIni (linkset/korvoini.h).
#include "linkset/korvoini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/file.h"
#include "runtime/path.h"
#include "runtime/rootfile.h"
#include "ui/perfil.h"

void TFalhaGravacao::Guarda(const std::string& arquivo, int32_t codigo, std::string causa) {
    if (codigo == 0 || Codigo != 0) return;
    // A module name refused before it became a path (a relative name) stays as given.
    Arquivo = arquivo.rfind('/', 0) == 0 ? CaminhoNoDisco(arquivo) : arquivo;
    Codigo = codigo;
    Causa = std::move(causa);
}

std::string CaminhoNoDisco(const std::string& caminho) {
    char resolvido[4096];
    if (caminho.empty() || caminho.front() != '/') {
        // A relative path (none names a file of the root) as the path layer resolves it; one
        // found missing comes back empty and stays as given.
        const int32_t rc = ZV_PathFull(resolvido, sizeof resolvido, caminho.c_str());
        return rc == ZV_ENAMETOOLONG || resolvido[0] == '\0' ? caminho : std::string(resolvido);
    }
    // The names below the product root (below its own folder for a path outside it) are found
    // from the start's descriptor (ZV_RootRun, as the root's owner): each folder's listing read
    // from its descriptor and the chosen name looked at beneath it (ZV_PathStatAt), the next
    // folder opened beneath the one above (ZV_DirOpenBeneath). A link or a mount point another
    // user made at a name is neither followed nor entered: it and what follows stay as given.
    std::string abaixo;
    std::string relativo;
    const int32_t andou = ZV_RootRun(
        DiretorioRaiz(), caminho, false, [&](int inicio, const std::string& dado) -> int32_t {
            relativo = dado;
            ZV_FdHold pasta;
            int atual = inicio;
            bool achando = true;
            for (size_t de = 0; de < dado.size();) {
                size_t ate = dado.find_first_of("/\\", de);
                if (ate == std::string::npos) ate = dado.size();
                std::string nome = dado.substr(de, ate - de);
                de = dado.find_first_not_of("/\\", ate);
                if (de == std::string::npos) de = dado.size();
                if (nome.empty()) continue;
                ZV_STAT estado{};
                if (achando &&
                    ZV_PathStatAt(&estado, atual, nome.c_str(), ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
                    nome = estado.name;
                    ZV_FdHold proxima;
                    achando = de < dado.size() && estado.type == ZV_STAT_TYPE_DIRECTORY &&
                              ZV_DirOpenBeneath(atual, nome, proxima.put()) == ZV_OK;
                    if (achando) {
                        pasta = std::move(proxima);
                        atual = pasta.get();
                    }
                } else {
                    achando = false;
                }
                abaixo += (abaixo.empty() ? "" : "/") + nome;
            }
            return ZV_OK;
        });
    if (andou != ZV_OK) relativo = abaixo = {};
    // The start (the root an installation names, or the path's own folder) as its names are on
    // the disk: the part of the path before what was walked.
    std::string inicio = caminho.substr(0, caminho.find_last_not_of('/') + 1);
    inicio.resize(inicio.size() - std::min(inicio.size(), relativo.size()));
    while (inicio.size() > 1 && (inicio.back() == '/' || inicio.back() == '\\')) inicio.pop_back();
    if (inicio.empty()) inicio = "/";
    if (ZV_PathFull(resolvido, sizeof resolvido, inicio.c_str()) == ZV_ENAMETOOLONG) return caminho;
    std::string saida = resolvido;
    if (abaixo.empty()) return saida;
    return (saida.back() == '/' ? saida : saida + "/") + abaixo;
}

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

// Whether caminho is a folder: the product root by its own path (the start an installation
// names), a folder below it looked at beneath the root (EstadoNaRaiz), *olhado its result.
bool existe_pasta(const std::string& caminho, const std::string& raiz, int32_t* olhado) {
    ZV_STAT estado{};
    *olhado = caminho == raiz ? ZV_PathStat(&estado, caminho.c_str(), ZV_STAT_TYPE)
                              : EstadoNaRaiz(caminho, &estado, ZV_STAT_TYPE);
    return *olhado == ZV_OK && estado.type == ZV_STAT_TYPE_DIRECTORY;
}

// A folder below the root ensured as ZV_DirEnsureOwn ensures one, beneath the descriptor of its
// own folder reached from the root as the root's owner (ZV_RootRunInFolder, ZV_DirEnsureOwnAt):
// made with its mode in the mkdirat call, no link on the way or under the name followed, a mount
// point refused with nothing on it asked, and a folder root makes there the owner's.
bool garante_pasta(const std::string& caminho, const std::string& raiz, uint32_t modo) {
    return ZV_RootRunInFolder(raiz, caminho, [&](int pasta, const std::string& nome) {
               return ZV_DirEnsureOwnAt(pasta, nome.c_str(), modo);
           }) == ZV_OK;
}

// The product root and its config folder when Linkset2 makes them: the group reads and enters,
// only their owner adds or replaces names, other users get nothing.
constexpr uint32_t kModoPastaRaiz = 0750;

// A folder that exists is taken as it is; a missing one is made with exactly kModoPastaRaiz
// (the product root by its own path, ZV_DirEnsureOwn; a folder below it beneath the root,
// garante_pasta; each also refuses what another user put there meanwhile).
bool cria_pasta(const std::string& caminho, const std::string& raiz) {
    int32_t olhado = ZV_OK;
    if (existe_pasta(caminho, raiz, &olhado)) return true;
    if (olhado == ZV_EXDEV) return false;
    return caminho == raiz ? ZV_DirEnsureOwn(caminho.c_str(), kModoPastaRaiz) == ZV_OK
                           : garante_pasta(caminho, raiz, kModoPastaRaiz);
}

// Company folders and module files: read by every program of the root, written by their writer
// alone, so a member of the group can neither replace nor change the settings the module uses.
constexpr uint32_t kModoPastaEmpresa = 0755;
constexpr uint32_t kModoArquivo = 0644;

// Makes the module file at caminho ready for a rewrite, which keeps the file's mode: a missing
// one (with cria) is created empty with kModoArquivo in the create call; an existing one must be
// a regular file of this user with one link, not a symbolic link (ZV_OPEN_GUARDED), and loses the
// group's and others' write bits on its descriptor. False for any other file, which is then
// neither read into nor replaced by the rewrite (the open's or the change's result code); ZV_OK
// for a missing file without cria.
// The file is reached beneath the product root raiz, as its owner (ZV_RootRunInFolder): no link
// on the way followed, no mount point entered, and a file root makes is the owner's.
int32_t prepara_arquivo(const std::string& raiz, const std::string& caminho, bool cria) {
    ZV_FILE_ATTR atributos{};
    atributos.permissions = kModoArquivo;
    const uint32_t abertura =
        (cria ? ZV_OPEN_ALWAYS : ZV_OPEN_EXISTING) | ZV_OPEN_WRITE | ZV_OPEN_GUARDED;
    ZV_FILE arquivo{};
    const int32_t rc = ZV_RootRunInFolder(raiz, caminho, [&](int pasta, const std::string& nome) {
        return ZV_FileOpenBeneathObj(&arquivo, pasta, nome, abertura, &atributos);
    });
    if (rc == ZV_ENOENT && !cria) return ZV_OK;
    if (rc != ZV_OK) return rc;
    struct stat estado {};
    int32_t resultado = fstat(arquivo.handle, &estado) == 0 ? ZV_OK : errno;
    const mode_t partilhado = estado.st_mode & (S_IWGRP | S_IWOTH);
    if (resultado == ZV_OK && partilhado != 0 &&
        fchmod(arquivo.handle, (estado.st_mode & 07777) & ~partilhado) != 0)
        resultado = errno;
    const int32_t fechou = ZV_FileCloseObj(&arquivo);
    return resultado != ZV_OK ? resultado : fechou;
}

// Removes the file at caminho (its name found case-blind) beneath its folder, reached below the
// product root raiz as its owner; a link or a mount point on the way is not entered.
void apaga_arquivo(const std::string& raiz, const std::string& caminho) {
    ZV_RootRunInFolder(raiz, caminho, [](int pasta, const std::string& nome) -> int32_t {
        ZV_STAT estado{};
        const int32_t rc = ZV_PathStatAt(&estado, pasta, nome.c_str(), ZV_STAT_NAME);
        if (rc != ZV_OK) return rc;
        return unlinkat(pasta, estado.name, 0) == 0 ? ZV_OK : ZV_ErrorFromErrno(errno);
    });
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
    if (EstadoNaRaiz(caminho, &estado, ZV_STAT_TYPE | ZV_STAT_SIZE) != 0) return false;
    if (estado.type == ZV_STAT_TYPE_FILE && estado.size == 0) {
        apaga_arquivo(Raiz, caminho);
        return ExisteNaRaiz(caminho);
    }
    return true;
}

bool TKorvoIni::ApagaArquivo(const std::string& modulo, const std::string& empresa) const {
    std::string caminho, secao;
    if (!ResolveArquivo(modulo, empresa, "-", caminho, secao)) return false;
    apaga_arquivo(Raiz, caminho);
    return !ExisteNaRaiz(caminho);
}

bool TKorvoIni::CriaDiretorios(const std::string& empresa) const {
    if (tem_empresa(empresa) && !NomeDePastaSeguro(empresa.substr(0, 8))) return false;
    if (!cria_pasta(Raiz, Raiz) || !cria_pasta(Raiz + "/config", Raiz)) return false;
    if (!tem_empresa(empresa)) return true;
    const std::string empresas = Raiz + "/config/empresas";
    return garante_pasta(empresas, Raiz, kModoPastaEmpresa) &&
           garante_pasta(empresas + "/" + empresa.substr(0, 8), Raiz, kModoPastaEmpresa);
}

bool TKorvoIni::GravaInteiro(const std::string& secao, const std::string& chave, int32_t valor) {
    return GravaTexto(secao, chave, std::to_string(valor));
}

bool TKorvoIni::Confere(const std::string& caminho, int32_t codigo) {
    falha_.Guarda(caminho, codigo);
    TTransacaoArquivos::RegistraFalhaAtual(caminho, codigo);
    return codigo == ZV_OK;
}

bool TKorvoIni::GravaTexto(const std::string& secao, const std::string& chave,
                           const std::string& valor) {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida))
        return Confere(NomeModulo, ZV_EPERM);
    if (!CriaDiretorios(CodigoEmpresa)) return Confere(caminho, ZV_EACCES);
    if (!Confere(caminho, prepara_arquivo(Raiz, caminho, true))) return false;
    PerfilIni ini(TTransacaoArquivos::EmTransacao(caminho, kModoArquivo));
    ini.EscreveTexto(Minusculas(secao_resolvida), Minusculas(chave), valor);
    return Confere(caminho, ini.Falha());
}

int32_t TKorvoIni::LeInteiro(const std::string& secao, const std::string& chave,
                             int32_t padrao) const {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return padrao;
    return PerfilIni(TTransacaoArquivos::ParaLer(caminho)).LeInteiro(secao_resolvida, chave, padrao);
}

std::string TKorvoIni::LeTexto(const std::string& secao, const std::string& chave,
                               const std::string& padrao) const {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida)) return padrao;
    std::string valor =
        PerfilIni(TTransacaoArquivos::ParaLer(caminho)).LeTexto(secao_resolvida, chave, padrao);
    if (valor.size() > 2047) valor.resize(2047);
    return valor;
}

bool TKorvoIni::ApagaChave(const std::string& secao, const std::string& chave) {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida))
        return Confere(NomeModulo, ZV_EPERM);
    if (!Confere(caminho, prepara_arquivo(Raiz, caminho, false))) return false;
    // A key that is not there changes nothing (and, in a transaction, stages no copy).
    if (!PerfilIni(TTransacaoArquivos::ParaLer(caminho)).ExisteChave(secao_resolvida, chave))
        return true;
    PerfilIni ini(TTransacaoArquivos::EmTransacao(caminho, kModoArquivo));
    ini.ApagaChave(secao_resolvida, chave);
    return Confere(caminho, ini.Falha());
}

bool TKorvoIni::ApagaSecao(const std::string& secao) {
    std::string caminho, secao_resolvida;
    if (!ResolveArquivo(NomeModulo, CodigoEmpresa, secao, caminho, secao_resolvida))
        return Confere(NomeModulo, ZV_EPERM);
    if (!Confere(caminho, prepara_arquivo(Raiz, caminho, false))) return false;
    if (!PerfilIni(TTransacaoArquivos::ParaLer(caminho)).ExisteSecao(secao_resolvida)) return true;
    PerfilIni ini(TTransacaoArquivos::EmTransacao(caminho, kModoArquivo));
    ini.ApagaSecao(secao_resolvida);
    return Confere(caminho, ini.Falha());
}
