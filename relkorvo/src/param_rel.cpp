// ParamRel.cfg, the switch's address in the working directory, and the address dialog.
//
// The file is exactly 154 bytes: "TCP", a blank, the address (at most 15 characters) and one
// NUL from offset 4, blanks to the end. Its reader takes the address from offsets 4 to 23 up to
// the first NUL and does not look at offsets 0 to 3.
#include <unistd.h>

#include <array>
#include <cstring>
#include <exception>
#include <string_view>

#include "relat_comum.h"
#include "relkorvo/conexao_korvo.h"
#include "relkorvo/tf_relat.h"
#include "report/arvore_log.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/path.h"

namespace {

constexpr size_t kTamParamRel = 154;
constexpr size_t kInicioEndereco = 4;
constexpr size_t kAreaEndereco = 20;     // offsets 4 to 23
constexpr const char* kEnderecoPadrao = "127.0.0.1";
constexpr const char* kTipoTcp = "TCP";
// Mode of a new ParamRel.cfg: every user of the report program reads it, its owner writes it.
constexpr uint32_t kModoParamRel = 0644;

std::string caminho_param_rel() {
    char atual[4096];
    if (getcwd(atual, sizeof atual) == nullptr) return "ParamRel.cfg";
    return std::string(atual) + "/ParamRel.cfg";
}

// Whether something is at caminho, looked at beneath its folder (report/arvore_log.h): a link or
// a mount point another account made there is something (its reading then fails), but nothing on
// a mount is asked, nor a link followed.
bool existe(const std::string& caminho) {
    ZV_STAT estado{};
    const int32_t rc = EstadoArvoreLog(caminho, &estado, ZV_STAT_TYPE);
    return rc == ZV_OK || rc == ZV_EXDEV;
}

// Reads up to 154 bytes; the count read (0 when the file cannot be opened or read). Opened
// beneath its folder as a regular file only: a link, a FIFO or a mount point is not read.
size_t le_imagem(const std::string& caminho, std::array<char, kTamParamRel>& imagem) {
    ZV_FILE* arquivo = nullptr;
    if (AbreArquivoArvoreLog(&arquivo, caminho, ZV_OPEN_READ | ZV_OPEN_EXISTING) != ZV_OK)
        return 0;
    size_t total = 0;
    while (total < imagem.size()) {
        size_t lidos = 0;
        if (ZV_FileRead(&arquivo, &lidos, imagem.data() + total, imagem.size() - total) != ZV_OK ||
            lidos == 0)
            break;
        total += lidos;
    }
    ZV_FileClose(&arquivo);
    return total;
}

}  // namespace

void Tf_relat::LeParamRel() {
    ConexaoKorvoEstado& conexao = ConexaoKorvo();
    const std::string caminho = caminho_param_rel();
    try {
        if (!existe(caminho)) {
            frmConf_Tcpip.ed_end_tcpip.clear();
            conexao.endereco = kEnderecoPadrao;
            conexao.tipo_conexao = kTipoTcp;
            return;
        }
        std::array<char, kTamParamRel> imagem{};
        if (le_imagem(caminho, imagem) < kTamParamRel) {
            ambiente_.dialogs->MostraErro(titulo, std::string("Arquivo de parâmetros vazio"_w1252));
            return;
        }
        const char* area = imagem.data() + kInicioEndereco;
        conexao.tipo_conexao = kTipoTcp;
        frmConf_Tcpip.ed_end_tcpip.assign(area, strnlen(area, kAreaEndereco));
        conexao.endereco = frmConf_Tcpip.ed_end_tcpip;
    } catch (const std::exception&) {
        ambiente_.dialogs->MostraErro(titulo,
                                      std::string("Erro ao abrir o arquivo de parâmetros"_w1252));
    }
}

bool Tf_relat::GravaParamRel(const std::string& texto) {
    ConexaoKorvoEstado& conexao = ConexaoKorvo();
    std::array<char, kTamParamRel> imagem;
    imagem.fill(' ');
    const std::string endereco =
        (texto.empty() ? std::string(kEnderecoPadrao) : texto).substr(0, TAM_ENDERECO_KORVO);
    conexao.endereco = endereco;
    conexao.tipo_conexao = kTipoTcp;

    std::memcpy(imagem.data(), kTipoTcp, 3);
    std::memcpy(imagem.data() + kInicioEndereco, endereco.data(), endereco.size());
    imagem[kInicioEndereco + endereco.size()] = '\0';
    // The file is replaced whole beneath its folder, reached from the product root as the
    // root's owner (a temporary there, renamed in): no link followed, no mount point entered,
    // and what root makes is the owner's.
    const int32_t rc = SubstituiArquivoArvoreLog(caminho_param_rel(),
                                                 std::string_view(imagem.data(), imagem.size()),
                                                 kModoParamRel);
    if (rc != ZV_OK) {
        ambiente_.dialogs->MostraErro(titulo,
                                      std::string("Erro criação do arquivo de parâmetros"_w1252));
        return false;
    }
    return true;
}

void Tf_relat::ConfiguraTCPIP1Click() {
    if (visao_ != nullptr) visao_->MostraConfTcpip();
}

// ---- The address dialog ---------------------------------------------------------------------

void TfrmConf_Tcpip::FormActivate() { principal_.LeParamRel(); }

void TfrmConf_Tcpip::bt_confirmaClick() {
    const bool sim = principal_.Ambiente().dialogs->Pergunta(
        principal_.titulo, std::string("Confirma a Configuração ?"_w1252));
    if (sim) {
        if (ed_end_tcpip.empty()) ed_end_tcpip = kEnderecoPadrao;
        principal_.GravaParamRel(ed_end_tcpip);
    }
    if (fecha) fecha();
}

void TfrmConf_Tcpip::bt_encerraClick() {
    if (fecha) fecha();
}
