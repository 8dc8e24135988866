/*
 * Converts a name the user gave into the Windows-1252 text a setting stores, or refuses it with
 * one error box.
 */
#include "ui/nome_texto.h"

#include "runtime/cp1252.h"

bool NomeParaTexto(Dialogs& dialogos, const std::string& titulo, std::string_view nome,
                   std::string* texto) {
    if (NomeSistemaParaCp1252(nome, texto)) return true;
    // The box names the path through NomeSistemaParaCaixa, so it reads as the file system has it,
    // and offers only OK.
    dialogos.Mensagem(titulo,
                      "O caminho " + NomeSistemaParaCaixa(nome) +
                          std::string(" tem caracteres que as configurações não podem guardar: "
                                      "escolha uma pasta ou um arquivo cujo caminho só tenha "
                                      "letras do alfabeto latino."_w1252),
                      IconeDialogo::Erro, BOTAO_OK);
    return false;
}
