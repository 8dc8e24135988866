// The lines a start of the service tells of what it set aside from a folder it takes back (an
// earlier installation's audit/ or queues' folder): one a place the entries went,
//   "Raiz: <n> entrada(s) de outros usuarios em <folder> posta(s) de lado em <place> (<kinds>;
//    do <owner>: <n>...), ..."
// read back from the texts a test gathered (a message each line: the message files, standard
// error, a sink's recording).
#pragma once

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

struct PostosDeLado {
    size_t total = 0;                          // the entries counted, every line summed
    size_t linhas = 0;                         // the lines of the folder
    std::map<std::string, size_t> por_lugar;   // place: lines that name it
    std::vector<std::string> descricoes;       // each line's "(...)": kinds and owners
};

// The lines of pasta's set-aside among textos (one message a line).
inline PostosDeLado postos_de_lado(const std::string& textos, const std::string& pasta) {
    PostosDeLado p;
    const std::string inicio = "Raiz: ";
    const std::string meio = " entrada(s) de outros usuarios em " + pasta + " posta(s) de lado em ";
    std::istringstream linhas(textos);
    for (std::string linha; std::getline(linhas, linha);) {
        const size_t em = linha.find(meio);
        if (linha.rfind(inicio, 0) != 0 || em == std::string::npos) continue;
        const std::string numero = linha.substr(inicio.size(), em - inicio.size());
        if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
        ++p.linhas;
        p.total += std::stoul(numero);
        const size_t lugar = em + meio.size();
        const size_t abre = linha.find(" (", lugar);
        ++p.por_lugar[linha.substr(lugar, abre - lugar)];
        // The description runs to the parenthesis that closes this one ("arquivo(s)" holds
        // pairs of its own).
        int nivel = 0;
        for (size_t i = abre == std::string::npos ? linha.size() : abre + 1; i < linha.size();
             ++i) {
            nivel += linha[i] == '(' ? 1 : linha[i] == ')' ? -1 : 0;
            if (nivel == 0) {
                p.descricoes.push_back(linha.substr(abre + 2, i - abre - 2));
                break;
            }
        }
    }
    return p;
}

}  // namespace zvtest
