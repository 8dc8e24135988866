// Test helpers of the report suite: a builder of 214-byte journal records and a fake of the
// main report window.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report/arquivo_log.h"
#include "report/decodificadores.h"
#include "report/host.h"
#include "report/registro.h"

namespace reporttest {

// Builds a RegistroLog: every field is put at its offset; the rest stays zero.
class RegistroBuilder {
  public:
    RegistroBuilder() { bytes_.fill(0); }

    // Text without its NUL (the zero bytes after it end it).
    RegistroBuilder& Texto(size_t offset, const std::string& texto) {
        EXPECT_LE(offset + texto.size(), TAM_REGISTRO_LOG);
        std::memcpy(bytes_.data() + offset, texto.data(), texto.size());
        return *this;
    }
    RegistroBuilder& Byte(size_t offset, uint8_t valor) {
        bytes_[offset] = valor;
        return *this;
    }
    RegistroBuilder& U16(size_t offset, uint16_t valor) {
        bytes_[offset] = static_cast<uint8_t>(valor);
        bytes_[offset + 1] = static_cast<uint8_t>(valor >> 8);
        return *this;
    }
    RegistroBuilder& Terminal(const std::string& t) { return Texto(REG_TERMINAL, t); }
    RegistroBuilder& NsuKorvo(const std::string& n) { return Texto(REG_NSU_KORVO, n); }
    RegistroBuilder& Estado(uint8_t e) { return Byte(REG_ESTADO, e); }
    RegistroBuilder& Transacao(uint8_t c) { return Byte(REG_CODIGO_TRANSACAO, c); }
    RegistroBuilder& Resposta(const std::string& r) { return Texto(REG_CODIGO_RESPOSTA, r); }
    RegistroBuilder& Hora(const std::string& h) { return Texto(REG_HORA, h); }
    RegistroBuilder& Cartao(const std::string& c) { return Texto(REG_CARTAO, c); }
    RegistroBuilder& Valor(const std::string& v) { return Texto(REG_VALOR, v); }
    RegistroBuilder& Rede(uint8_t r) { return Byte(REG_REDE, r); }
    // Byte 140 zero and the 16-bit code at 210.
    RegistroBuilder& Codigo(uint16_t c) { return Byte(REG_REDE, 0).U16(REG_CODIGO_REDE, c); }
    RegistroBuilder& Empresa(const std::string& e) { return Texto(REG_EMPRESA, e); }

    const std::array<uint8_t, TAM_REGISTRO_LOG>& Bytes() const { return bytes_; }
    std::string Texto() const { return std::string(bytes_.begin(), bytes_.end()); }
    // Puts the record into the current-record buffer and empties the decoded texts.
    void Carrega() const {
        Relatorio().registro = bytes_;
        LimpaCamposRegistro();
    }

  private:
    std::array<uint8_t, TAM_REGISTRO_LOG> bytes_;
};

// The main window's three methods as the window does them, and its error box.
class HostFake : public HostRelatorio {
  public:
    std::vector<std::pair<std::string, std::string>> erros;
    int chamadas_procura = 0;
    double valor_cancelamento = 1.0;
    std::string total_compras_canceladas = "123";

    void Calcula_Posicao_Registro() override {
        Relatorio().posicao_registro =
            PosicaoRegistroNsu(Relatorio().campos[COL_NSUKORVO], Relatorio().tamanho_registro);
    }
    bool Procura_Compra_Cancelada() override {
        ++chamadas_procura;
        return ProcuraCompraCanceladaArquivo();
    }
    void ZeraVariaveisCancelamento() override {
        valor_cancelamento = 0;
        total_compras_canceladas = "0";
        LimpaComprasCanceladas();
    }
    void MostraErro(const std::string& titulo, const std::string& texto) override {
        erros.emplace_back(titulo, texto);
    }
};

// Sets a fake window as the program's window for the life of the object, with the choices a
// window copies into the report (base "/tmp/", date 12/12/2026, company 00000001), and puts the
// program-wide record state back to empty on both ends.
class HostAtivo {
  public:
    HostAtivo() {
        Limpa();
        Relatorio().host = &host;
        Base("/tmp/");
        escolhas.data_listagem = "12/12/2026";
        escolhas.empresa = "00000001";
    }
    ~HostAtivo() {
        Limpa();
        Relatorio().host = nullptr;
    }
    // The product root (ending in '/') and its config folder.
    void Base(const std::string& base) {
        escolhas.pasta_base = base;
        escolhas.pasta_config = base + "config/";
    }
    // The journal file being listed and its kind, the name's characters 10 to 12.
    void ArquivoLog(const std::string& caminho) {
        escolhas.caminho_arquivo_log = caminho;
        const std::string nome = caminho.substr(caminho.find_last_of('/') + 1);
        escolhas.tipo_arquivo_log = nome.size() >= 12 ? nome.substr(9, 3) : std::string();
    }
    HostFake host;
    EscolhasRelatorio& escolhas = Relatorio().escolhas;

  private:
    static void Limpa() {
        EstadoRelatorio& estado = Relatorio();
        estado.registro.fill(0);
        LimpaCamposRegistro();
        estado.campos[COL_INDICE].clear();
        LimpaComprasCanceladas();
        estado.arquivo_busca.reset();
        estado.nsu_compra_procurada.clear();
        estado.regras_cancelamento = RegrasCancelamento{};
        estado.posicao_registro = 0;
        estado.tamanho_registro = static_cast<int32_t>(TAM_REGISTRO_LOG);
        estado.escolhas = EscolhasRelatorio{};
    }
};

}  // namespace reporttest
