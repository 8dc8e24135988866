// The Web Services page's files for the suites that read or write them, on the rules and on the
// page: a URL as the page stores it in Comunic.ini (ciphered, then written as hex digits) and
// back, and the product root with the IF's module INI and certificate folders.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "linkset/hospedeiro.h"
#include "linkset/regras_web_services.h"
#include "module/config_websvc.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "textos_log.h"

inline std::string codifica(std::string texto) {
    TRegrasWebServices::Codifica(texto);
    return TRegrasWebServices::conv_binario_zonado(texto);
}

inline std::string decodifica(const std::string& hex) {
    std::string texto = TRegrasWebServices::conv_zonado_binario(hex);
    TRegrasWebServices::Decodifica(texto);
    return texto;
}

// A stored URL as the transaction module's codec reads it.
inline std::string decodifica_no_modulo(const std::string& hex) {
    std::vector<char> lido(hex.size() / 2 + 1);
    DecodificaUrl(hex.c_str(), lido.data());
    return lido.data();
}

// The product root of the Web Services suites, with the change log captured: the folder of IF
// "Banco Cem" and two folders of the operator's ("origem", "outra").
class RaizWeb : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        for (const char* pasta : {"config/Banco Cem", "origem", "outra"}) mkdir((raiz_ / pasta).c_str(), 0700);
    }

    // The switch as the Web Services pages meet it: no host interface remembered, the network
    // list with "Banco Cem" and a comunic.cnf of one host interface.
    void PreparaRedeBancoCem() {
        EsqueceHost();
        grava_linkset_bin(zvtest::kLinksetBinBancoCem);
        grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    }

    // The IF's module INI, and its saved and working certificate folders of a suffix.
    std::string modulo() const { return raiz_ / "config/Banco Cem/Comunic.ini"; }
    PerfilIni ini() const { return PerfilIni(modulo()); }
    std::string salvo(const std::string& sufixo) const { return raiz_ / ("config/Banco Cem/certificado" + sufixo); }
    // The working copy of a suffix in the window folder tmp holds (the first by name when there
    // are several; a path below "tmp/~web-", which does not exist, when there is none).
    std::string trabalho(const std::string& sufixo) const {
        return pasta_janela() + "/Banco Cem/certificado" + sufixo;
    }
    std::string pasta_janela() const {
        for (const std::string& nome : zvtest::dir_entries(raiz_ / "tmp"))
            if (nome.rfind(TJanelaWeb::kPrefixo, 0) == 0) return raiz_ / ("tmp/" + nome);
        return raiz_ / "tmp/~web-";
    }

    // A file of the operator's, outside the product's folders.
    std::string arquivo(const std::string& nome, const std::string& bytes, const char* pasta = "origem") {
        const std::string caminho = raiz_ / (std::string(pasta) + "/" + nome);
        zvtest::put_file(caminho, bytes);
        chmod(caminho.c_str(), 0644);
        return caminho;
    }
};
