// The journal record between its named members and its 565-byte file form.
#include "module/registro_trn.h"

#include <algorithm>
#include <cstring>

#include "runtime/byteorder.h"

namespace {

// Copies each field between the struct and its offset in the file form, in one direction.
template <bool Escreve>
void percorre(RegistroTrn* r, uint8_t* b) {
    auto campo = [b](int32_t offset, auto& membro) {
        static_assert(sizeof membro > 0);
        if constexpr (Escreve)
            std::memcpy(b + offset, &membro, sizeof membro);
        else
            std::memcpy(&membro, b + offset, sizeof membro);
    };
    auto u16 = [b](int32_t offset, uint16_t& membro) {
        if constexpr (Escreve)
            ZV_PutLe16(b + offset, membro);
        else
            ZV_GetLe16(&membro, b + offset);
    };
    campo(TRN_OFFSET_NSU, r->Nsu);
    campo(TRN_OFFSET_ANO, r->Ano);
    campo(TRN_OFFSET_MMDD, r->Data);
    campo(TRN_OFFSET_HORA, r->Hora);
    if constexpr (Escreve)
        ZV_PutLe32(b + TRN_OFFSET_INDICE_COMPL, r->IndiceComplementar);
    else
        ZV_GetLe32(&r->IndiceComplementar, b + TRN_OFFSET_INDICE_COMPL);
    campo(TRN_OFFSET_TERMINAL, r->Terminal);
    campo(TRN_OFFSET_EMPRESA, r->Empresa);
    campo(TRN_OFFSET_ROTEAMENTO, r->Roteamento);
    campo(TRN_OFFSET_SEQUENCIA, r->Sequencia);
    u16(TRN_OFFSET_PALAVRA, r->Palavra);
    u16(TRN_OFFSET_SUBCODIGO, r->SubCodigo);
    campo(TRN_OFFSET_SERVICO, r->Servico);
    u16(TRN_OFFSET_TIPO, r->TipoTransacao);
    campo(TRN_OFFSET_ESTADO, r->Estado);
    campo(TRN_OFFSET_REF_HOST, r->ReferenciaHost);
    campo(TRN_OFFSET_ANO_HOST, r->AnoHost);
    campo(TRN_OFFSET_DATA_HOST, r->DataHost);
    campo(TRN_OFFSET_HORA_HOST, r->HoraHost);
    campo(TRN_OFFSET_ESTABELECIMENTO, r->CodigoEstabelecimento);
    campo(TRN_OFFSET_VERSAO, r->Versao);
    campo(TRN_OFFSET_CARTAO, r->Cartao);
    campo(TRN_OFFSET_MODO_ENTRADA, r->ModoEntrada);
    campo(TRN_OFFSET_VALOR, r->Valor);
    campo(TRN_OFFSET_PARCELAS, r->Parcelas);
    campo(TRN_OFFSET_CODIGO_RESPOSTA, r->CodigoResposta);
    campo(TRN_OFFSET_AUTORIZACAO, r->Autorizacao);
    campo(TRN_OFFSET_DATA_ORIGINAL, r->DataOriginal);
    campo(TRN_OFFSET_HORA_ORIGINAL, r->HoraOriginal);
    campo(TRN_OFFSET_NSU_ORIGINAL, r->NsuOriginal);
    campo(TRN_OFFSET_MOTIVO_HOST, r->MotivoHost);
    campo(TRN_OFFSET_CHIP, r->Chip);
    campo(TRN_OFFSET_NOME_PRODUTO, r->NomeProduto);
    campo(TRN_OFFSET_CODIGO_PRODUTO, r->CodigoProduto);
    campo(TRN_OFFSET_VALOR_ORIGINAL, r->ValorOriginal);
    campo(TRN_OFFSET_INFO_PRODUTO, r->InfoProdutoCartao);
}

}  // namespace

void SerializaRegistroTrn(const RegistroTrn* registro, uint8_t* out) {
    std::memset(out, 0, TRN_TAM_REGISTRO);
    percorre<true>(const_cast<RegistroTrn*>(registro), out);
    MascaraCartao(reinterpret_cast<char*>(out + TRN_OFFSET_CARTAO), sizeof registro->Cartao);
}

void MascaraCartao(char* cartao, size_t tamanho) {
    const size_t n = strnlen(cartao, tamanho);
    // The first six digits stay only while five others are hidden (every number of 15 digits or
    // more): a shorter one keeps fewer, since the digits shown and the check digit would give
    // one or two hidden ones away, and a number of 10 digits or fewer would be left whole.
    const size_t primeiros = std::min<size_t>(6, n > 9 ? n - 9 : 0);
    for (size_t i = primeiros; i + 4 < n; ++i) cartao[i] = '*';
}

void DesserializaRegistroTrn(const uint8_t* bytes, RegistroTrn* registro) {
    uint8_t roteamento[sizeof registro->RoteamentoPdv];
    std::memcpy(roteamento, registro->RoteamentoPdv, sizeof roteamento);
    std::memset(registro, 0, sizeof *registro);
    percorre<false>(registro, const_cast<uint8_t*>(bytes));
    std::memcpy(registro->RoteamentoPdv, roteamento, sizeof roteamento);
}

int32_t AguardaConfirmacao(const RegistroTrn* registro) {
    return registro->Estado == TRN_ESTADO_APROVADA ||
                   registro->Estado == TRN_ESTADO_APROVADA_CONSULTA
               ? 0
               : 1;
}

bool TrnEhCompra(uint16_t tipo) {
    return tipo == 32 || tipo == 48 || tipo == 50 || tipo == 56 || tipo == 57;
}

bool TrnEhCancelamento(uint16_t tipo) {
    return tipo == 35 || tipo == 54 || tipo == 55;
}
