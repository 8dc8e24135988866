// A fake switch behind libpaylnk's transport: records every open, request and close, and answers
// each poll from a script (no reply while the script is empty).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "paylnk/transporte_paylnk.h"

namespace zvtest {

class SwitchFake : public TransportePaylnk {
  public:
    struct Abertura {
        std::string endereco;
        int32_t modulo;
    };
    struct Envio {
        int32_t modulo;
        std::vector<uint8_t> pedido;
    };
    // One answer to a poll: a failure (rc < 0) or a reply (rc 1, bytes).
    struct Resposta {
        int32_t rc = 1;
        std::vector<uint8_t> bytes;
    };

    std::vector<Abertura> aberturas;
    std::vector<Envio> envios;
    int32_t fechamentos = 0;
    int32_t polls = 0;
    bool aberta = false;
    int32_t falha_abre = 0;     // result of the next opens (0 connects)
    int32_t falha_envia = 0;    // result of the next sends
    std::deque<Resposta> respostas;

    int32_t Abre(const std::string& endereco, int32_t modulo) override {
        aberturas.push_back({endereco, modulo});
        aberta = falha_abre == 0;
        return falha_abre;
    }
    int32_t Envia(int32_t modulo, const std::vector<uint8_t>& pedido) override {
        envios.push_back({modulo, pedido});
        return falha_envia;
    }
    int32_t Recebe(std::vector<uint8_t>* resposta) override {
        ++polls;
        if (respostas.empty()) return 0;
        Resposta r = respostas.front();
        respostas.pop_front();
        if (r.rc == 1) *resposta = r.bytes;
        return r.rc;
    }
    void Fecha() override {
        if (aberta) ++fechamentos;
        aberta = false;
    }

    // A PDV reply: the 30-byte header (echoed word, reply code) and the fields.
    static std::vector<uint8_t> Resposta_(uint16_t palavra, uint8_t codigo,
                                          const std::vector<uint8_t>& campos) {
        std::vector<uint8_t> r(30, 0);
        r[0] = static_cast<uint8_t>(palavra & 0xFF);
        r[1] = static_cast<uint8_t>(palavra >> 8);
        r[2] = codigo;
        r[28] = static_cast<uint8_t>(campos.size() & 0xFF);
        r[29] = static_cast<uint8_t>(campos.size() >> 8);
        r.insert(r.end(), campos.begin(), campos.end());
        return r;
    }
};

}  // namespace zvtest
