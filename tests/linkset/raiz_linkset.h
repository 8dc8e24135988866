// The product root of the library's suites: a temporary root with config, etc and tmp that the
// library takes as its own, the working directory in it (where the library looks for
// Linkset.bin), the scripted dialogs and the default message texts.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "runtime/filesys.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "cnf_registros.h"

namespace zvtest {

// The network list of the settings form's save suites, on the rules and on the widgets: network
// 10 and IF 100 "Banco Cem", and the IFs that name a store, the product, a card issuer, a locked
// code and the shared channel's range.
inline constexpr const char* kLinksetBinGravacao =
    "[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
    "[REDES]\n010=Banco Cem\n"
    "[IFS]\n007=Loja Sete\n008=KORVO\n041=Cartao Ticket\n100=Banco Cem\n224=Bloqueado\n"
    "300=Trezentos\n";

// The network list of the change-log and Web Services suites: network 10 and IF 100, both
// "Banco Cem".
inline constexpr const char* kLinksetBinBancoCem =
    "[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n";

// A product root for the host program cfkorvo-sim, whose copy goes to APLIC.WIN (the library
// finds CfKorvo.ini beside the program, naming the root); config, tmp and etc are made empty.
// The path of the copy.
inline std::string raiz_do_cfkorvo(const std::string& raiz, const std::string& original) {
    for (const char* p : {"APLIC.WIN", "config", "tmp", "etc"}) mkdir((raiz + "/" + p).c_str(), 0700);
    const std::string programa = raiz + "/APLIC.WIN/cfkorvo-sim";
    std::filesystem::copy_file(original, programa);
    put_file(raiz + "/APLIC.WIN/CfKorvo.ini", "[config]\nraiz=" + raiz + "\n");
    return programa;
}

// A folder made read-only through the file layer's system-call table (the suites run as root,
// for whom a folder's mode refuses nothing): an open that would write, create or truncate a
// name under it fails with EROFS, as does a rename into it; reads go on. Put back when the
// object goes. One at a time.
class PastaSomenteLeitura {
  public:
    explicit PastaSomenteLeitura(const std::string& pasta) {
        prefixo() = pasta + "/";
        patch_->open = &abre;
        patch_->rename = &renomeia;
        patch_->rename_at = zvtest::rename_at_by_path;
    }
    ~PastaSomenteLeitura() { prefixo().clear(); }
    PastaSomenteLeitura(const PastaSomenteLeitura&) = delete;
    PastaSomenteLeitura& operator=(const PastaSomenteLeitura&) = delete;

  private:
    static std::string& prefixo() {
        static std::string texto;
        return texto;
    }
    static bool dentro(const char* caminho) {
        return !prefixo().empty() && std::string(caminho).rfind(prefixo(), 0) == 0;
    }
    static int abre(const char* caminho, int flags, mode_t modo) {
        if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 && dentro(caminho)) {
            errno = EROFS;
            return -1;
        }
        return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
    }
    static int renomeia(const char* de, const char* para, unsigned int flags) {
        if (dentro(para)) {
            errno = EROFS;
            return -1;
        }
        return ZV_FileSyscallsDefault()->rename(de, para, flags);
    }

    SyscallsPatch patch_;
};

// One file whose new text never takes its name (a rename onto it fails with EROFS), as when
// its folder turns read-only after the other files of a save were written. One at a time.
class ArquivoSomenteLeitura {
  public:
    explicit ArquivoSomenteLeitura(const std::string& arquivo) {
        alvo() = arquivo;
        patch_->rename = &renomeia;
        patch_->rename_at = zvtest::rename_at_by_path;
    }
    ~ArquivoSomenteLeitura() { alvo().clear(); }
    ArquivoSomenteLeitura(const ArquivoSomenteLeitura&) = delete;
    ArquivoSomenteLeitura& operator=(const ArquivoSomenteLeitura&) = delete;

  private:
    static std::string& alvo() {
        static std::string texto;
        return texto;
    }
    static int renomeia(const char* de, const char* para, unsigned int flags) {
        if (alvo() == para) {
            errno = EROFS;
            return -1;
        }
        return ZV_FileSyscallsDefault()->rename(de, para, flags);
    }

    SyscallsPatch patch_;
};

// True when the folder holds nothing a save leaves behind when it is over: no staged copy
// ("~lk..."), no temporary of the INI writer or of a whole-file write ("....tmp"), no journal.
inline bool sem_temporarios(const std::string& pasta) {
    for (const auto& e : std::filesystem::directory_iterator(pasta)) {
        const std::string nome = e.path().filename().string();
        if (nome.rfind("~lk", 0) == 0 || nome.rfind("linkset.transacao", 0) == 0 ||
            (nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".tmp") == 0)) {
            ADD_FAILURE() << "left behind: " << nome;
            return false;
        }
    }
    return true;
}

}  // namespace zvtest

class RaizLinkset : public ::testing::Test {
  protected:
    void SetUp() override {
        UsaIniDireto();
        for (const char* pasta : {"config", "etc", "tmp"}) mkdir((raiz_ / pasta).c_str(), 0700);
        DefineDiretorioRaiz(raiz_.path());
        DefineDialogosLinkset(&dialogos_);
        RestauraMensagens();
        ASSERT_EQ(chdir(raiz_.path().c_str()), 0);
    }
    void TearDown() override {
        DefineDialogosLinkset(nullptr);
        RestauraMensagens();
    }
    // Writes texto as the secure network list Linkset.bin in the root (the working directory).
    void grava_linkset_bin(std::string texto) {
        zvtest::grava_linkset_bin(raiz_ / "Linkset.bin", std::move(texto));
    }

    // The root of the settings form's save suites, on the rules and on the widgets: a Backup
    // folder, the network list kLinksetBinGravacao and a confcom.ini that exists, so that
    // "unchanged" means byte-identical.
    void prepara_gravacoes() {
        mkdir((raiz_ / "Backup").c_str(), 0700);
        grava_linkset_bin(zvtest::kLinksetBinGravacao);
        confcom().EscreveTexto("Geral", "Versao", "1");
    }

    std::string cnf() const { return raiz_ / "config/comunic.cnf"; }
    std::string confcom_caminho() const { return raiz_ / "config/confcom.ini"; }
    PerfilIni confcom() const { return PerfilIni(confcom_caminho()); }
    // Writes config/comunic.cnf with the header word and the records.
    void grava_cnf(const std::vector<std::string>& registros, uint16_t cabecalho = 312) {
        zvtest::grava_comunic(cnf(), registros, cabecalho);
    }
    // Writes config/comunic.cnf with host interfaces 1 X.25 Net Open, 2 SSL, 3 Korvo router and
    // 6 direct TCP/IP, then the extra records, then the network payloads as type-1 records.
    void grava(const std::vector<std::string>& redes, const std::vector<std::string>& extras = {}) {
        std::vector<std::string> registros = {
            zvtest::registro(0, zvtest::interface_host(1, 5)), zvtest::registro(0, zvtest::interface_host(2, 1)),
            zvtest::registro(0, zvtest::interface_host(3, 3)), zvtest::registro(0, zvtest::interface_host(6, 6))};
        registros.insert(registros.end(), extras.begin(), extras.end());
        for (const std::string& r : redes) registros.push_back(zvtest::registro(1, r));
        grava_cnf(registros);
    }
    // The host-interface records of comunic.cnf: (number, kind) in file order.
    std::vector<std::pair<int, int>> interfaces() const {
        const std::string bytes = zvtest::file_bytes(cnf());
        std::vector<std::pair<int, int>> lista;
        for (size_t p = 2; p + 130 <= bytes.size(); p += 130) {
            auto u16 = [&](size_t o) {
                return static_cast<uint8_t>(bytes[p + o]) | static_cast<uint8_t>(bytes[p + o + 1]) << 8;
            };
            if (u16(0) == 0) lista.emplace_back(u16(2), u16(6) + 1);
        }
        return lista;
    }
    // The texts of the boxes shown, in order.
    std::vector<std::string> textos_caixas() const {
        std::vector<std::string> t;
        for (const zvtest::CaixaMostrada& c : dialogos_.caixas) t.push_back(c.texto);
        return t;
    }
    // True when a box showed message mensagem.
    bool mostrou(int mensagem) const {
        for (const zvtest::CaixaMostrada& caixa : dialogos_.caixas)
            if (caixa.texto == Msg(mensagem)) return true;
        return false;
    }

    zvtest::TempDir raiz_;
    zvtest::CwdGuard cwd_;
    zvtest::DialogsFake dialogos_;
};
