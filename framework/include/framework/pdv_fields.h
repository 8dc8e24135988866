// Field search in PDV messages.
//
// A PDV message is the 30-byte header (framework/cabecalho_pdv.h) followed by data made of
// NUL-terminated strings of the form key, colon, value ("TIMESTAMP:1700000000"). The header's
// data length says where the data ends. Every routine here also takes the number of bytes
// actually received (recebido) and never looks past min(30 + data length, recebido)
// (CabecalhoPdvTamanhoMensagem): a header that claims more data than arrived cannot make a
// search read beyond the message. A last string that lacks
// its NUL before that end is not a string and is never matched, so every value returned is a
// NUL-terminated text inside the message.
#pragma once

#include <cstddef>
#include <cstdint>

// Walks the strings from inicio (a pointer into the message's data; it may point into the middle
// of a string, where the comparison is then made) and returns the value of the first string that
// begins with the key, compared without regard to case over the key's length; NULL when no
// string up to the end of the data matches, or when inicio lies outside the data.
const char* BuscaCampoMsg(const char* chave, const char* inicio, const char* mensagem,
                          size_t recebido);
// The same call under the name the transaction module uses.
const char* BuscaCampo(const char* chave, const char* inicio, const char* mensagem,
                       size_t recebido);
// Searches from the start of the data.
const char* BuscaCampoMsgInicio(const char* chave, const char* mensagem, size_t recebido);

// Finds the key's value (from inicio) and reads it as a list of items separated by separador (at
// most 10 characters of each item are kept); 1 when an item begins with procurado, else 0 (also
// when the key is absent). An empty value is one empty item.
int32_t CampoListaContem(const char* chave, const char* procurado, const char* inicio,
                         const char* mensagem, const char* separador, size_t recebido);
// The same from the start of the data.
int32_t CampoListaContemMsg(const char* chave, const char* procurado, const char* mensagem,
                            const char* separador, size_t recebido);

// 1 when the value of "TRAT:" is a ';'-separated list with an item that begins with codigo, or
// when any string of the data begins with "TRAT:" followed by codigo; else 0. A code of more than
// 6 characters is refused with 0.
int32_t VerificaTratamento(const char* mensagem, const char* codigo, size_t recebido);

// One question of a "PERG:" item.
struct PerguntaPdv {
    char codigo[5];        // 1 to 4 characters
    char texto[41];        // 1 to 40 characters
    char complemento[7];   // 1 to 5 characters
};

// One product of the "PRODC:" value.
struct ProdutoPdv {
    char codigo[7];        // decimal text of the item's number
    char nome[21];         // at most 20 characters
    char valor1[13];       // at most 12 characters
    char valor2[13];       // at most 12 characters
};

// Fills up to maximo question records from the "PERG:" items (code,text,complement; several may
// follow one another in one string, each after the previous one's ';'); returns how many.
int32_t LePerguntas(const char* mensagem, PerguntaPdv* registros, int32_t maximo, size_t recebido);

// Fills up to maximo product records from the value of "PRODC:" (code,name,value,value; each
// product ended by ';'); returns how many.
int32_t LeProdutos(const char* mensagem, ProdutoPdv* registros, int32_t maximo, size_t recebido);

// Splits one "Adm:" string of tamanho characters: out1 8 characters, out2 6, out3, out4 and out5
// at most 20 each, written raw without a NUL; any output may be NULL. 1 when at least one
// output was written, else 0.
int32_t LeCampoAdm(const char* texto, int32_t tamanho, char* out1, char* out2, char* out3,
                   char* out4, char* out5);

// The value of nome in section secao (counted from 1; "<#>" separates sections) of the "PRODX:"
// block of texto, written into out (tamanho bytes, filled with the default first); surrounding
// double quotes are dropped. 1 when the name was found with a value that fits, else 0.
int32_t LeParametroProdx(const char* texto, int32_t secao, const char* nome, const char* padrao,
                         char* out, int32_t tamanho);

// Writes into *flag 1 when the PDV client's version in "VRSCLI:" (searched from inicio) is new
// enough, else 0. An 'M' version of more than 19 characters is refused with 0.
void VerificaVersaoCliente(const char* inicio, uint8_t* flag, const char* mensagem,
                           size_t recebido);

// 1 for a dotted version text of at least 1.0.37.4, else 0; writes NULs over the dots of texto.
int32_t VersaoMinimaCliente(char* texto);

// With rearmar non-zero arms the slow-message warning and returns 1. Otherwise, when the message's
// "TimeStamp:" is 10 seconds old or more and the warning is armed, posts "ALERTA: Processamento
// lento." as a front-end message, disarms the warning and returns 0; else returns 1.
int32_t VerificaTempoMsg(int32_t rearmar, const char* mensagem, size_t recebido);
