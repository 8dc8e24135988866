// The library's service routines (see linkset/servicos.h).
#include "linkset/servicos.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/exportadas.h"
#include "linkset/iniseg.h"
#include "linkset/linkset2.h"
#include "linkset/mensagens.h"
#include "runtime/cp1252.h"
#include "runtime/datetime.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/rootfile.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "runtime/path.h"
#include "runtime/fdhold.h"
#include "ui/dialogos_texto.h"
#include "ui/mascaras.h"
#include "ui/nome_texto.h"
#include "ui/perfil.h"

namespace {

std::string g_raiz;
bool g_raiz_definida = false;

bool branco(char c) { return c == ' ' || c == '\t'; }

// The Backup folder and the backups of comunic.cnf: read by the group, written by their writer.
constexpr uint32_t kModoPastaBackup = 0755;
constexpr uint32_t kModoCopiaBackup = 0644;

// The path of an existing file as it is on disk (the name found case-blind), or empty.
std::string caminho_no_disco(const std::string& pasta, const std::string& nome) {
    const std::string caminho = pasta + "/" + nome;
    ZV_STAT estado{};
    if (EstadoNaRaiz(caminho, &estado, ZV_STAT_TYPE | ZV_STAT_NAME) != 0 ||
        estado.type != ZV_STAT_TYPE_FILE)
        return {};
    return pasta + "/" + estado.name;
}

// The extension of a name, with its dot ("" when none).
std::string extensao(const std::string& nome) {
    const size_t barra = nome.find_last_of('/');
    const size_t ponto = nome.find_last_of('.');
    if (ponto == std::string::npos || (barra != std::string::npos && ponto < barra)) return {};
    return nome.substr(ponto);
}

std::string pasta_de(const std::string& caminho) {
    const size_t barra = caminho.find_last_of('/');
    if (barra == std::string::npos) return ".";
    return barra == 0 ? "/" : caminho.substr(0, barra);
}

DialogosTexto g_dialogos_texto;
Dialogs* g_dialogos_padrao = &g_dialogos_texto;
Dialogs* g_dialogos = nullptr;

}  // namespace

Dialogs& DialogosLinkset() { return g_dialogos != nullptr ? *g_dialogos : *g_dialogos_padrao; }

void DefineDialogosLinkset(Dialogs* dialogos) { g_dialogos = dialogos; }

void DefineDialogosPadraoLinkset(Dialogs* dialogos) {
    g_dialogos_padrao = dialogos != nullptr ? dialogos : &g_dialogos_texto;
}

void MostraCaixa(const std::string& texto, IconeDialogo icone) {
    DialogosLinkset().Mensagem(Msg(8), texto, icone, BOTAO_OK);
}

bool CaminhoEscolhidoParaTexto(const std::string& caminho, std::string* texto) {
    return NomeParaTexto(DialogosLinkset(), Msg(8), caminho, texto);
}

bool BackupFeito = false;

namespace {

// Every settings file the library reads is opened beneath the product root, as its owner, a
// regular file only (no link followed, no FIFO waited on): the library's settings reader's open.
std::mutex g_recusadas_trava;
std::vector<std::string> g_recusadas;

// A file there that is a link (ZV_ELOOP), no regular file or one the root's owner may not read
// (ZV_EACCES) reads as an empty file; its name is kept for MostraLeiturasRecusadas.
int32_t abre_ini_na_raiz(ZV_FILE* arquivo, const char* caminho) {
    const int32_t rc = ZV_RootOpenIni(arquivo, DiretorioRaiz(), caminho);
    if (rc == ZV_ELOOP || rc == ZV_EACCES || rc == ZV_EXDEV) {
        const std::lock_guard<std::mutex> trava(g_recusadas_trava);
        if (std::find(g_recusadas.begin(), g_recusadas.end(), caminho) == g_recusadas.end())
            g_recusadas.emplace_back(caminho);
    }
    return rc;
}

// Every settings file the library writes is rewritten beneath its folder, reached from the
// product root as its owner (ZV_InifileSetWriteRoute): no link followed, no mount entered.
int32_t grava_ini_na_raiz(const char* caminho, ZV_InifileWriteWork trabalho, void* contexto) {
    return ZV_RootWriteIni(DiretorioRaiz(), caminho, trabalho, contexto);
}

}  // namespace

const std::string& DiretorioRaiz() {
    if (!g_raiz_definida) {
        std::error_code erro;
        const auto programa = std::filesystem::read_symlink("/proc/self/exe", erro);
        g_raiz = ObtemDiretorioRaiz(erro ? std::string() : programa.string());
        g_raiz_definida = true;
        ZV_InifileSetReadOpen(abre_ini_na_raiz);
        ZV_InifileSetWriteRoute(grava_ini_na_raiz);
    }
    return g_raiz;
}

std::vector<std::string> TomaLeiturasRecusadas() {
    const std::lock_guard<std::mutex> trava(g_recusadas_trava);
    return std::exchange(g_recusadas, {});
}

void MostraLeiturasRecusadas() {
    const std::vector<std::string> recusadas = TomaLeiturasRecusadas();
    if (recusadas.empty()) return;
    std::string texto =
        "Estes arquivos de configura\347\343o n\343o foram lidos: s\343o links simb\363licos, "
        "n\343o s\343o arquivos comuns (um FIFO, um dispositivo, um ponto de montagem) ou o "
        "dono da instala\347\343o n\343o pode l\352-los. Os valores deles aparecem como os "
        "padr\365es.";
    // The paths are the file system's (UTF-8), the box's text Windows-1252.
    for (const std::string& arquivo : recusadas) texto += "\n" + NomeSistemaParaCaixa(arquivo);
    DialogosLinkset().MostraErro(Msg(8), texto);
}

int32_t EstadoNaRaiz(const std::string& caminho, ZV_STAT* estado, uint32_t mascara) {
    return ZV_RootStat(DiretorioRaiz(), caminho, estado, mascara);
}

bool ExisteNaRaiz(const std::string& caminho) {
    ZV_STAT estado{};
    const int32_t rc = EstadoNaRaiz(caminho, &estado, ZV_STAT_TYPE);
    return rc == ZV_OK || rc == ZV_EXDEV || rc == ZV_ELOOP;
}

int32_t EstadoAbaixo(int pasta, const std::string& nome, struct stat* estado) {
    const int32_t rc = ZV_StatBeneath(pasta, nome, estado);
    return rc != ZV_ENOSYS ? rc : ZV_StatNoOpenat2(pasta, nome, estado);
}

void DefineDiretorioRaiz(std::string raiz) {
    ZV_InifileSetReadOpen(abre_ini_na_raiz);
    ZV_InifileSetWriteRoute(grava_ini_na_raiz);
    g_raiz = std::move(raiz);
    g_raiz_definida = true;
}

std::string SenhaLinksetBin() {
    const PerfilIni provisao(DiretorioRaiz() + "/etc/provisioning.ini");
    return provisao.LeTexto("secure-ini", "linkset", "90902424");
}

std::string ObtemDiretorioRaiz(const std::string& programa) {
    const PerfilIni cfkorvo(pasta_de(programa) + "/CfKorvo.ini");
    std::string raiz = cfkorvo.LeTexto("config", "raiz", "/Korvo");
    std::replace(raiz.begin(), raiz.end(), '\\', '/');
    while (raiz.size() > 1 && raiz.back() == '/') raiz.pop_back();
    return raiz;
}

std::string ArquivoLinksetBin() { return caminho_no_disco(".", "Linkset.bin"); }

std::string LeNomeLinksetBin(int codigo, int tipo) {
    const std::string arquivo = ArquivoLinksetBin();
    if (arquivo.empty()) return {};
    const bool eh_if = tipo != 0;
    std::string maximo, nome;
    {
        TIniSeg leitor(arquivo, SenhaLinksetBin());
        leitor.LeValor("GERAL", eh_if ? "MaximoIFS" : "MaximoRedes", maximo, "0");
        const std::string aparado = Apara(maximo);
        if (aparado.empty() ||
            aparado.find_first_not_of("0123456789") != std::string::npos || aparado.size() > 9)
            throw std::runtime_error("'" + maximo + "' is not a valid integer value");
        if (codigo > std::stoi(aparado)) return {};
        char chave[16];
        std::snprintf(chave, sizeof chave, "%.3d", codigo);
        leitor.LeValor(eh_if ? "IFS" : "REDES", chave, nome, "#");
    }
    return nome == "#" ? std::string() : nome;
}

std::string ObtemNomeRedeIF(int codigo, int tipo) {
    std::string nome = LeNomeLinksetBin(codigo, tipo);
    if (nome.empty()) return nome;
    nome = RetiraAcentos(LimpaNome(nome));
    const std::string comparado = Maiusculas(nome);
    if (comparado == "TICKET ACCOR SERVICE") return "Edenred";
    if (comparado == "BANRISUL") return "Vero";
    return nome;
}

bool ValidaEnderecoIP(const std::string& texto) {
    if (texto.size() > 255) return false;
    if (texto.find_first_not_of("0123456789.") != std::string::npos) return false;
    if (std::count(texto.begin(), texto.end(), '.') != 3) return false;
    size_t inicio = 0;
    for (int parte = 0; parte < 4; ++parte) {
        const size_t ponto = texto.find('.', inicio);
        const std::string numero =
            texto.substr(inicio, ponto == std::string::npos ? std::string::npos : ponto - inicio);
        if (numero.empty() || numero.size() > 3) return false;
        const int valor = std::stoi(numero);
        if (valor > 255) return false;
        if (numero[0] == '0' && (parte == 0 || valor > 0)) return false;
        inicio = ponto + 1;
    }
    return true;
}

bool PermissaoOperador(int operacao, int nivel) {
    if (operacao != 0 && nivel == 2) return false;
    if (operacao == 1 && nivel == 4) return false;
    return true;
}

bool VerificaPermissao(int operacao, int nivel) {
    if (PermissaoOperador(operacao, nivel)) return true;
    DialogosLinkset().MostraErro(Msg(16), Msg(30));
    return false;
}

std::string LimpaNome(const std::string& texto) {
    std::string limpo;
    for (char c : texto)
        if (std::string_view("(),-./:\\").find(c) == std::string_view::npos) limpo += c;
    return Apara(limpo);
}

std::string RetiraAcentos(const std::string& texto) {
    // àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ in Windows-1252, and their plain letters.
    static constexpr std::string_view kAcentuadas =
        "\340\342\352\364\373\343\365\341\351\355\363\372\347\374"
        "\300\302\312\324\333\303\325\301\311\315\323\332\307\334";
    static constexpr std::string_view kSimples = "aaeouaoaeioucuAAEOUAOAEIOUCU";
    static_assert(kAcentuadas.size() == kSimples.size());
    std::string saida = texto;
    for (char& c : saida) {
        const size_t i = kAcentuadas.find(c);
        if (i != std::string_view::npos) c = kSimples[i];
    }
    return saida;
}

std::string RetiraBrancos(const std::string& texto) {
    std::string saida;
    for (char c : texto)
        if (c != ' ') saida += c;
    return saida;
}

int32_t TextoParaInteiroLib(const std::string& texto) {
    const std::string aparado = Apara(texto);
    if (aparado.empty()) return 0;
    errno = 0;
    char* fim = nullptr;
    const long valor = std::strtol(aparado.c_str(), &fim, 10);
    if (errno != 0 || fim == aparado.c_str() || *fim != '\0' || valor < INT32_MIN ||
        valor > INT32_MAX || !(std::isdigit(static_cast<unsigned char>(aparado[0])) ||
                               aparado[0] == '-' || aparado[0] == '+'))
        return 0;
    return static_cast<int32_t>(valor);
}

std::string NumeroComZeros(int32_t numero, int largura) {
    std::string texto = std::to_string(numero);
    if (largura > 0 && texto.size() < static_cast<size_t>(largura))
        texto.insert(0, static_cast<size_t>(largura) - texto.size(), '0');
    return texto;
}

std::string RetiraItemLista(std::string& buffer) {
    buffer = Apara(buffer);
    const size_t ponto_virgula = buffer.find(';');
    std::string item;
    if (ponto_virgula == std::string::npos) {
        item = std::move(buffer);
        buffer.clear();
    } else {
        item = buffer.substr(0, ponto_virgula);
        buffer.erase(0, ponto_virgula + 1);
    }
    return item;
}

std::string CopiaAteCaractere(const char* texto, char parada, int quantidade) {
    std::string saida;
    if (texto == nullptr) return saida;
    for (int i = 0; i < quantidade && texto[i] != '\0' && texto[i] != parada; ++i) saida += texto[i];
    return saida;
}

char FiltraTeclaNumerica(char tecla) {
    if (tecla >= '0' && tecla <= '9') return tecla;
    switch (tecla) {
        case 8: case 9: case 10: case 13: case 27: return tecla;
        default: return 0;
    }
}

void ProcuraArquivos(const std::string& mascara, bool recursivo, std::vector<std::string>& lista) {
    const std::string pasta = pasta_de(mascara);
    const size_t barra = mascara.find_last_of('/');
    const std::string padrao = barra == std::string::npos ? mascara : mascara.substr(barra + 1);
    const std::string ext_mascara = Minusculas(extensao(padrao));
    for (const std::string& nome : ListaArquivosMascara(pasta, padrao)) {
        if (ext_mascara == ".*" || Minusculas(extensao(nome)) == ext_mascara)
            lista.push_back(pasta + "/" + nome);
    }
    if (!recursivo) return;
    std::error_code erro;
    std::vector<std::string> subpastas;
    for (const auto& entrada : std::filesystem::directory_iterator(pasta, erro)) {
        std::error_code erro_tipo;
        if (entrada.is_directory(erro_tipo) && !entrada.is_symlink(erro_tipo))
            subpastas.push_back(entrada.path().filename().string());
    }
    std::sort(subpastas.begin(), subpastas.end());
    for (const std::string& sub : subpastas) ProcuraArquivos(pasta + "/" + sub + "/" + padrao, true, lista);
}

namespace {

// The creation time a status query of ZV_STAT_BTIME | ZV_STAT_UTC answered (rc its result), as
// seconds since the epoch; 0 when the query failed or the file system does not keep it.
time_t criacao(int32_t rc, const ZV_STAT& estado) {
    if (rc != 0 || (estado.valid & ZV_STAT_BTIME) == 0) return 0;
    struct tm partes {};
    ZV_TimeToTm(&partes, &estado.creation_time);
    return timegm(&partes);
}

}  // namespace

time_t DataCriacaoArquivo(const std::string& caminho) {
    ZV_STAT estado{};
    return criacao(EstadoNaRaiz(caminho, &estado, ZV_STAT_BTIME | ZV_STAT_UTC), estado);
}

namespace {

// The path a descriptor-relative name can be looked up at by a routine that takes paths: the
// name itself for AT_FDCWD, else the name below the folder the descriptor holds (the kernel's
// /proc/self/fd link, which reaches that very folder whatever its path has become).
std::string caminho_relativo(int pasta, const std::string& nome) {
    if (pasta == AT_FDCWD) return nome;
    return "/proc/self/fd/" + std::to_string(pasta) + "/" + nome;
}

}  // namespace

bool CopiaArquivo(const std::string& origem, const std::string& destino, uint32_t mascara_modo,
                  OrigemCopia tipo) {
    return CopiaArquivoEntre(AT_FDCWD, origem, AT_FDCWD, destino, mascara_modo, tipo);
}

namespace {

// Writes a new file destino in the folder open at pasta_destino (AT_FDCWD: a path) with mode:
// escreve fills the new file beside it (O_EXCL, a random name), which is flushed to the disk and
// then replaces destino, so destino is never left half written; the file belongs to whom
// destino belongs (a new one, to its folder's owner). On failure destino is untouched, the new
// file removed and errno the cause of the first step that failed (the open, the owner, a write,
// the flush, the close or the rename): a full disk or quota met at any of them is a failure,
// never a shorter file.
bool grava_por_novo(int pasta_destino, const std::string& destino, uint32_t modo,
                    const std::function<bool(int saida)>& escreve) {
    uint32_t sorteio = 0;
    if (getrandom(&sorteio, sizeof sorteio, 0) != static_cast<ssize_t>(sizeof sorteio))
        sorteio = static_cast<uint32_t>(getpid());
    char sufixo[32];
    std::snprintf(sufixo, sizeof sufixo, ".~%08x", sorteio);
    const std::string temporario = destino + sufixo;
    // The new file's open, writes and flush go through the file layer's system calls, like
    // every settings write's (a name in a folder's descriptor through that descriptor's link).
    const ZV_FILE_SYSCALLS& sys = *ZV_FileSyscalls();
    const int saida = sys.open(caminho_relativo(pasta_destino, temporario).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
    if (saida < 0) return false;
    // The cause of the first step that failed (its errno, read once the step is over); 0 while
    // none has.
    int causa = 0;
    const auto passo = [&causa](bool feito) {
        if (!feito && causa == 0) causa = errno != 0 ? errno : EIO;
        return feito;
    };
    // A copy made in the service's folders stays the service's.
    const int32_t dono =
        ZV_DescriptorTakeOwner(saida, caminho_relativo(pasta_destino, destino).c_str(), modo);
    errno = dono;
    if (passo(dono == ZV_OK)) {
        errno = 0;
        // On the disk before it takes the name: a crash leaves the old file or the whole new one.
        if (passo(escreve(saida))) passo(sys.fsync(saida) == 0);
    }
    passo(close(saida) == 0);
    if (causa == 0)
        passo(renameat(pasta_destino, temporario.c_str(), pasta_destino, destino.c_str()) == 0);
    if (causa == 0) return true;
    unlinkat(pasta_destino, temporario.c_str(), 0);
    errno = causa;
    return false;
}

// Writes length bytes of dados to the descriptor through the file layer, a short write
// continued where it stopped. False on a failure, errno its cause (EIO for a write that wrote
// nothing and said nothing).
bool escreve_tudo(int saida, const char* dados, size_t tamanho) {
    const ZV_FILE_SYSCALLS& sys = *ZV_FileSyscalls();
    for (size_t feito = 0; feito < tamanho;) {
        const ssize_t escritos = sys.write(saida, dados + feito, tamanho - feito);
        if (escritos < 0 && errno == EINTR) continue;
        if (escritos < 0) return false;
        if (escritos == 0) {
            errno = EIO;
            return false;
        }
        feito += static_cast<size_t>(escritos);
    }
    return true;
}

}  // namespace

bool CopiaArquivoEntre(int pasta_origem, const std::string& origem, int pasta_destino,
                       const std::string& destino, uint32_t mascara_modo, OrigemCopia tipo) {
    const bool da_raiz = tipo == OrigemCopia::DaRaiz;
    // Without blocking, so that a FIFO under the name cannot hold the open (it is refused below).
    const int abertura = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (da_raiz ? O_NOFOLLOW : 0);
    // A name in a folder of the root is opened beneath it (ZV_OpenBeneathAny): a mount point
    // another user made there is refused, nothing on it asked, whether or not the system has
    // openat2. A path or a chosen file is opened as given.
    int entrada = -1;
    if (da_raiz && pasta_origem != AT_FDCWD)
        ZV_OpenBeneathAny(pasta_origem, origem, abertura, 0, &entrada);
    else
        entrada = openat(pasta_origem, origem.c_str(), abertura);
    if (entrada < 0) return false;
    struct stat estado {};
    if (fstat(entrada, &estado) != 0 || !S_ISREG(estado.st_mode) ||
        (da_raiz && ((estado.st_uid != 0 &&
                      !ZV_PathOwnerIsOwn(estado.st_uid,
                                         caminho_relativo(pasta_origem, origem).c_str())) ||
                     estado.st_nlink != 1))) {
        close(entrada);
        // Refused as no regular file of this user's (or root's) with one link.
        errno = EACCES;
        return false;
    }
    const bool ok = grava_por_novo(
        pasta_destino, destino, estado.st_mode & 0777 & mascara_modo, [entrada](int saida) {
            char bloco[65536];
            for (;;) {
                const ssize_t lidos = read(entrada, bloco, sizeof bloco);
                if (lidos < 0 && errno == EINTR) continue;
                if (lidos <= 0) return lidos == 0;
                if (!escreve_tudo(saida, bloco, static_cast<size_t>(lidos))) return false;
            }
        });
    const int causa = errno;
    close(entrada);
    errno = causa;
    return ok;
}

bool GravaArquivoEntre(int pasta_destino, const std::string& destino, std::string_view dados,
                       uint32_t modo) {
    return grava_por_novo(pasta_destino, destino, modo & 0777, [dados](int saida) {
        return escreve_tudo(saida, dados.data(), dados.size());
    });
}

namespace {

// Opens raiz's Backup folder (its name found case-blind) beneath the root open at topo, making it
// with exactly kModoPastaBackup when missing: a link or a mount point at the name is refused,
// nothing on the mount asked. The folder must then be one only its writer changes: ours (a
// group's or others' write bit taken away), or root's without them; another user's is refused.
int32_t abre_backup(int topo, ZV_FdHold& pasta) {
    int32_t rc = ZV_DirOpenBeneath(topo, "Backup", pasta.put(), ZV_BENEATH_NOCASE);
    bool feita = false;
    if (rc == ZV_ENOENT) {
        feita = mkdirat(topo, "Backup", kModoPastaBackup) == 0;
        if (!feita && errno != EEXIST) return ZV_ErrorFromErrno(errno);
        rc = ZV_DirOpenBeneath(topo, "Backup", pasta.put(), ZV_BENEATH_NOCASE);
    }
    if (rc != ZV_OK) return rc;
    struct stat estado {};
    if (fstat(pasta.get(), &estado) != 0) return ZV_ErrorFromErrno(errno);
    const mode_t partilhado = estado.st_mode & (S_IWGRP | S_IWOTH);
    if (estado.st_uid == ZV_FsIdentityUid()) {
        const mode_t modo = feita ? kModoPastaBackup : (estado.st_mode & 07777) & ~partilhado;
        if ((feita || partilhado != 0) && fchmod(pasta.get(), modo) != 0)
            return ZV_ErrorFromErrno(errno);
        return ZV_OK;
    }
    return estado.st_uid == 0 && partilhado == 0 ? ZV_OK : ZV_EACCES;
}

}  // namespace

void BackupArquivoComunic(const std::string& raiz) {
    const std::string origem = raiz + "/config/comunic.cnf";
    // Looked at beneath the root: only a regular file is copied; a link or a mount point the
    // root's owner laid at the name is neither followed nor entered, and gets no backup.
    ZV_STAT estado{};
    if (BackupFeito ||
        ZV_RootStat(raiz, origem, &estado, ZV_STAT_TYPE | ZV_STAT_NAME) != ZV_OK ||
        estado.type != ZV_STAT_TYPE_FILE)
        return;
    const std::string nome_cnf = estado.name;
    // Run as root on a root another account owns, the backup is that account's file work: the
    // account can swap Backup for a link at any moment, and root's own rights would then write
    // the copy wherever the link points.
    const ZV_FsIdentityScope como_dono(raiz.c_str());
    if (como_dono.Result() != ZV_OK) return;
    // Everything below is done in the folders opened from the root's descriptor: config/ and
    // Backup reached beneath it (no link followed, no mount point entered), the copies listed,
    // looked at, removed, made and renamed relative to Backup's descriptor.
    ZV_FdHold topo, config, pasta;
    if (ZV_DirOpenStart(raiz.c_str(), topo.put()) != ZV_OK ||
        ZV_DirOpenBeneath(topo.get(), "config", config.put(), ZV_BENEATH_NOCASE) != ZV_OK ||
        abre_backup(topo.get(), pasta) != ZV_OK)
        return;
    const std::vector<std::string> copias = ListaArquivosMascaraAt(pasta.get(), "comunic.cnf.*");
    if (copias.size() == 30) {
        // Each copy's creation time asked once: the first of the oldest goes.
        const std::string* mais_antiga = nullptr;
        time_t quando_mais_antiga = 0;
        for (const std::string& nome : copias) {
            ZV_STAT copia{};
            const time_t quando = criacao(
                ZV_PathStatAt(&copia, pasta.get(), nome.c_str(), ZV_STAT_BTIME | ZV_STAT_UTC), copia);
            if (mais_antiga == nullptr || quando < quando_mais_antiga) {
                mais_antiga = &nome;
                quando_mais_antiga = quando;
            }
        }
        unlinkat(pasta.get(), mais_antiga->c_str(), 0);
    }
    if (CopiaArquivoEntre(config.get(), nome_cnf, pasta.get(), "comunic.cnf", kModoCopiaBackup)) {
        const time_t agora = time(nullptr);
        struct tm local {};
        localtime_r(&agora, &local);
        char nome[64];
        std::strftime(nome, sizeof nome, "comunic.cnf.%Y%m%d%H%M%S", &local);
        renameat(pasta.get(), "comunic.cnf", pasta.get(), nome);
    }
    BackupFeito = true;
}

int32_t CopiaSecaoConfcom(const std::string& ini, const std::string& secao_antiga,
                          const std::string& secao_nova, int codigo_if) {
    PerfilIni confcom(ini);
    const std::string secao_if = std::to_string(codigo_if);
    if (confcom.ExisteSecao(secao_if)) return ZV_OK;
    const bool da_nova = confcom.ExisteSecao(secao_nova);
    const std::string& origem = da_nova ? secao_nova : secao_antiga;
    for (const std::string& chave : confcom.Chaves(origem)) {
        const std::string valor = confcom.LeTexto(origem, chave);
        if (!confcom.EscreveTexto(secao_if, chave, valor) ||
            (!da_nova && !confcom.EscreveTexto(secao_nova, chave, valor)))
            return confcom.Falha();
    }
    return ZV_OK;
}

TFalhaGravacao AtualizaIFViaBiblioteca(const std::string& programa, int rede, int codigo_if,
                                       int operacao) {
    if (operacao != 0 && operacao != 1) return {};
    return AtualizaIFNaRaiz(ObtemDiretorioRaiz(programa), rede, codigo_if, operacao);
}

TFalhaGravacao AtualizaIFNaRaiz(const std::string& raiz, int rede, int codigo_if, int operacao) {
    if (operacao != 0 && operacao != 1) return {};
    if (ArquivoLinksetBin().empty()) return {};
    const std::string caminho = raiz + "/config/comunic.cnf";
    // The entry points' own work on one model, so that the write that failed and its cause
    // reach the caller (the entry points answer 0 without them).
    const int16_t i = NumeroDoArgumento(codigo_if);
    const int16_t r = NumeroDoArgumento(rede);
    if (!NaFaixa(i, 0, 998) || !NaFaixa(r, -1, 998)) return {};
    TComunicacao modelo(nullptr, 0, i, r, "", caminho, "");
    if (Versao() >= 208 && !ArquivoExiste(caminho.c_str()) && !modelo.CriaArquivoPadrao())
        return modelo.FalhaGravacao().Codigo != ZV_OK ? modelo.FalhaGravacao()
                                                      : TFalhaGravacao{caminho, ZV_ENOENT, {}};
    if (!ArquivoExiste(caminho.c_str())) return {};
    modelo.Carrega();
    const bool feito =
        operacao == 0 ? modelo.IncluiRegistroIF(i, "") : modelo.ExcluiConfiguracao();
    if (modelo.FalhaGravacao().Codigo != ZV_OK) return modelo.FalhaGravacao();
    // Adding fails without a write only where the file has no room for the IF's records.
    if (operacao == 0 && !feito) return TFalhaGravacao{caminho, ZV_ENOSPC, {}};
    return {};
}

std::string Apara(const std::string& texto) {
    size_t inicio = 0, fim = texto.size();
    while (inicio < fim && branco(texto[inicio])) ++inicio;
    while (fim > inicio && branco(texto[fim - 1])) --fim;
    return texto.substr(inicio, fim - inicio);
}

std::string Maiusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

std::string Minusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return texto;
}
