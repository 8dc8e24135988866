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

// A certificate (PEM) whose first line is marca, so that the files of a list are told apart by
// their bytes: text before the block is read past, so it is what the lists take (WS_CertCheck).
inline std::string certificado(const std::string& marca) {
    static const char* const kPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBgzCCASmgAwIBAgIUFBrYya6KpB1BV2W9y1pi09/l9SQwCgYIKoZIzj0EAwIw\n"
    "FjEUMBIGA1UEAwwLS29ydm8gVGVzdGUwIBcNMjYxMjE1MTY0MDA1WhgPMjEyNjEx\n"
    "MjExNjQwMDVaMBYxFDASBgNVBAMMC0tvcnZvIFRlc3RlMFkwEwYHKoZIzj0CAQYI\n"
    "KoZIzj0DAQcDQgAE2Goq8grr41zNg/JdK7n+PEUCgN994ZRO4iZ4pe0abhpdm/rJ\n"
    "K6to6Fc4outGlr1Gh6OTicNsubbJhIgttEuYxqNTMFEwHQYDVR0OBBYEFBCl/Egs\n"
    "m7orQIULDPS9D87u5WUUMB8GA1UdIwQYMBaAFBCl/Egsm7orQIULDPS9D87u5WUU\n"
    "MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIhANeGrZdqfMhiFo37\n"
    "dOpBWNZXzmjYue7TV1iXLMjhHNriAiB6ZitV1Ubl5CCIixe9zVHXlM7WZDFOMpsC\n"
    "2Q8NleqdUQ==\n"
    "-----END CERTIFICATE-----\n";
    return marca + "\n" + kPem;
}

// The mark of a file certificado() made; the whole bytes of any other file.
inline std::string marca(const std::string& caminho) {
    const std::string bytes = zvtest::file_bytes(caminho);
    const size_t fim = bytes.find("\n-----BEGIN CERTIFICATE-----");
    return fim == std::string::npos ? bytes : bytes.substr(0, fim);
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

    // A certificate of the operator's, marked marca (certificado()), outside the product's
    // folders.
    std::string arquivo(const std::string& nome, const std::string& marca, const char* pasta = "origem") {
        return arquivo_bruto(nome, certificado(marca), pasta);
    }
    // A file of the operator's holding bytes, outside the product's folders.
    std::string arquivo_bruto(const std::string& nome, const std::string& bytes, const char* pasta = "origem") {
        const std::string caminho = raiz_ / (std::string(pasta) + "/" + nome);
        zvtest::put_file(caminho, bytes);
        chmod(caminho.c_str(), 0644);
        return caminho;
    }
};
