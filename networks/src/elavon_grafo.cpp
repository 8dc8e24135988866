/*
 * Converts an Elavon table (record lists indexed by ELAVON_* constants) into parameter-graph nodes
 * and back. Export adds one typed node per record and links it either under the root or under a
 * parent it finds by code, so the order of steps matters: ranges create the product codes that
 * issuers hang on, issuers create the function codes that groups hang on, groups create the
 * parameter codes that transactions hang on, and AIDs create the AID codes that tag lists hang on.
 * Import creates a new table, collects each kind of node under the start node, rebuilds zeroed
 * heap records from their child nodes and hands them to the lists.
 */
#include "networks/elavon_grafo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "networks/esquema.h"
#include "networks/param_nomeado.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

// Casts item i of the list to T; callers keep i below lista.quantidade and pick the T that matches
// the list's index.
template <typename T>
T* Item(const ElavonLista& lista, int32_t i) {
    return static_cast<T*>(lista.itens[i]);
}

// Logical AND giving 0 or 1, used to gate an issuer flag by the establishment flag: E(2, 1) is 1,
// E(1, 0) is 0.
int32_t E(int32_t a, int32_t b) {
    return a != 0 && b != 0 ? 1 : 0;
}

// Copies text into a fixed field, cut to the field's size less one.
template <size_t N>
void Copia(char (&campo)[N], const char* texto) {
    // N comes from the array type, so the limit always matches the field it fills.
    ZV_StrCopy(campo, N, texto);
}

// The node with the value under the root, added when none is found, and linked from parent:
// equal values share one node.
template <typename Busca, typename Adiciona>
BK_ParamNo* AchaOuAdiciona(BK_ParamNo* parent, Busca busca, Adiciona adiciona) {
    BK_ParamNo* node = busca();
    if (node == nullptr) node = adiciona();
    // The link is made for a found node too, so a shared code node gains one parent for each
    // record that refers to it.
    BK_ParamLiga(parent, node);
    return node;
}

// Adds a node and links it from parent; the node is returned even when the link fails.
BK_ParamNo* Liga(BK_ParamNo* parent, BK_ParamNo* child) {
    BK_ParamLiga(parent, child);
    return child;
}

// Writes each range as a RANGE_BIN node under the root and links it to its issuer's product-code
// node, normal or special according to especial. An issuer with several ranges gets one shared
// code node, which ExportaIssuers later finds by the same code.
void ExportaRanges(const ElavonLista& ranges, int32_t especial, BK_GrafoParam* g,
                   BK_ParamNo* raiz) {
    for (int32_t i = 0; i < ranges.quantidade; ++i) {
        const auto* r = Item<ElavonRange>(ranges, i);
        BK_RegRangeBin record{};
        ZV_StrCopy(record.c001, 10, r->inicio);  // the first 9 digits
        ZV_StrCopy(record.c002, 10, r->fim);
        // c003 carries the special mark that ImportaRanges filters on to split the two range
        // lists.
        record.c003 = especial;
        BK_ParamNo* range = Liga(raiz, BK_RANGE_BIN_Adiciona(g, &record));
        if (especial != 0)
            AchaOuAdiciona(
                range, [&] { return BK_ELAVON_COD_PROD_ESPECIAL_Busca(g, raiz, r->codigo_issuer); },
                [&] { return BK_ELAVON_COD_PROD_ESPECIAL_Adiciona(g, r->codigo_issuer); });
        else
            AchaOuAdiciona(
                range, [&] { return BK_ELAVON_COD_PROD_Busca(g, raiz, r->codigo_issuer); },
                [&] { return BK_ELAVON_COD_PROD_Adiciona(g, r->codigo_issuer); });
    }
}

// Hangs each issuer's attribute nodes under the product-code node that ExportaRanges made for its
// code. Most flags are ANDed with the establishment flag at the same index. Flags 9 and 10 go out
// unchanged, and flags 11 to 13 pair with establishment flags 10, 15 and 16.
void ExportaIssuers(const ElavonLista& issuers, int32_t especial, const ElavonParamEstab& e,
                    BK_GrafoParam* g, BK_ParamNo* raiz) {
    for (int32_t i = 0; i < issuers.quantidade; ++i) {
        const auto* s = Item<ElavonIssuer>(issuers, i);
        BK_ParamNo* pai = especial != 0 ? BK_ELAVON_COD_PROD_ESPECIAL_Busca(g, raiz, s->codigo)
                                        : BK_ELAVON_COD_PROD_Busca(g, raiz, s->codigo);
        const int32_t* f = s->flags;  // flag n is f[n - 1]
        const int32_t* ef = e.flags;
        Liga(pai, BK_TIPO_PROD_Adiciona(g, ElavonTipoProdutoParaGrafo(s->tipo_produto)));
        Liga(pai, BK_NOME_PRODUTO_Adiciona(g, s->nome));
        // Fields in order: flag 1 gated, a fixed 1, then flag 2 gated.
        BK_RegModoEntrada modo{E(f[0], ef[0]), 1, E(f[1], ef[1])};
        Liga(pai, BK_PERM_MODO_ENTRADA_Adiciona(g, &modo));
        BK_RegDoisInteiros fallback{E(f[2], ef[2]), E(f[3], ef[3])};
        Liga(pai, BK_PERM_FALLBACK_Adiciona(g, &fallback));
        // Flag 7 (f[6]) is not part of the CVV record; it becomes the cashback node below.
        BK_RegModoEntrada cvv{E(f[4], ef[4]), E(f[5], ef[5]), E(f[7], ef[7])};
        Liga(pai, BK_COLETA_CVV_Adiciona(g, &cvv));
        Liga(pai, BK_PERMITE_CASHBACK_Adiciona(g, E(f[6], ef[6])));
        Liga(pai, BK_CARTAO_EXIGE_PIN_Adiciona(g, f[8]));
        Liga(pai, BK_PIN_CONFORME_SERVCODE_Adiciona(g, f[9]));
        Liga(pai, BK_COLETA_EMBOSSO_Adiciona(g, E(f[10], ef[9])));
        Liga(pai, BK_PERMITE_CARNE_Adiciona(g, E(f[11], ef[14])));
        Liga(pai, BK_COLETA_DATA_EMBARQUE_Adiciona(g, E(f[12], ef[15])));
        BK_RegDoisInteiros mascara{s->mascara1, s->mascara2};
        Liga(pai, BK_MASCARA_PAN_INTERVALO_Adiciona(g, &mascara));
        // Issuers with the same function code share one node, where ExportaGrupos attaches the
        // parameter codes.
        AchaOuAdiciona(
            pai, [&] { return BK_ELAVON_COD_FH_Busca(g, raiz, s->codigo_func); },
            [&] { return BK_ELAVON_COD_FH_Adiciona(g, s->codigo_func); });
    }
}

// Attaches each group's parameter codes to the group's function-code node. A group whose code no
// issuer used has no node and is skipped. The count is capped at ELAVON_MAX_CODIGOS_FUNC, so
// codigos is read within its bounds.
void ExportaGrupos(const ElavonLista& grupos, BK_GrafoParam* g, BK_ParamNo* raiz) {
    for (int32_t i = 0; i < grupos.quantidade; ++i) {
        const auto* h = Item<ElavonFuncHab>(grupos, i);
        BK_ParamNo* pai = BK_ELAVON_COD_FH_Busca(g, raiz, h->codigo);
        if (pai == nullptr) continue;
        for (int32_t k = 0; k < h->quantidade && k < ELAVON_MAX_CODIGOS_FUNC; ++k)
            AchaOuAdiciona(
                pai, [&] { return BK_ELAVON_COD_PARAM_Busca(g, raiz, h->codigos[k]); },
                [&] { return BK_ELAVON_COD_PARAM_Adiciona(g, h->codigos[k]); });
    }
}

// Hangs one TRANSACAO node, carrying name, instalments, limit and pre-authorisation percentages,
// under the parameter-code node that ExportaGrupos made for the code.
void ExportaTransacoes(const ElavonLista& params, BK_GrafoParam* g, BK_ParamNo* raiz) {
    for (int32_t i = 0; i < params.quantidade; ++i) {
        const auto* p = Item<ElavonParamTransacao>(params, i);
        BK_ParamNo* pai = BK_ELAVON_COD_PARAM_Busca(g, raiz, p->codigo);
        BK_ParamNo* trn = Liga(pai, BK_TRANSACAO_Adiciona(g, ElavonTransacaoParaGrafo(p->tipo)));
        Liga(trn, BK_ELAVON_NOME_TRN_Adiciona(g, p->nome));
        // Instalments go out as a range from 1 to p->parcelas.
        BK_RegDoisInteiros parcelas{1, p->parcelas};
        Liga(trn, BK_NUM_PARCELAS_Adiciona(g, &parcelas));
        // The casts keep the low 32 bits as a bit pattern: a limit of 3000000000 is stored as
        // -1294967296.
        BK_RegLimiteValorParcela limite{0, static_cast<int32_t>(static_cast<uint32_t>(p->limite))};
        Liga(trn, BK_LIMITE_VALOR_PARCELA_Adiciona(g, &limite));
        BK_RegDoisInteiros perc{p->percentual1, p->percentual2};
        Liga(trn, BK_PERC_PRE_AUTORIZACAO_Adiciona(g, &perc));
    }
}

// Adds one AID node under the root per record. Its children are a fresh AID-code node, the EMV
// table record and the R21 record.
void ExportaAids(const ElavonLista& aids, const ElavonParamEstab& e, BK_GrafoParam* g,
                 BK_ParamNo* raiz) {
    for (int32_t i = 0; i < aids.quantidade; ++i) {
        const auto* a = Item<ElavonAid>(aids, i);
        BK_ParamNo* aid = Liga(raiz, BK_AID_EMV_Adiciona(g, a->aid));
        Liga(aid, BK_ELAVON_AID_CODIGO_Adiciona(g, a->codigo_lista));
        // The R21 record carries the numbers a[3] to a[5].
        BK_RegR21Data r21{a->a[3], a->a[4], a->a[5]};
        BK_RegTabEmvAid t{};
        // The text slots are not copied in field order: t[0]..t[2] fill c003..c005, t[3]..t[8]
        // fill c015..c020, t[9]..t[13] fill c008..c012 and t[14] fills c014. ImportaAids applies
        // the inverse order.
        Copia(t.c002, a->label);
        Copia(t.c003, a->t[0]);
        Copia(t.c004, a->t[1]);
        Copia(t.c005, a->t[2]);
        // c006 and c007 get fixed texts for every AID, and ImportaAids reads neither of them back.
        Copia(t.c006, "123123123123123");
        Copia(t.c007, "00000000");
        Copia(t.c008, a->t[9]);
        Copia(t.c009, a->t[10]);
        Copia(t.c010, a->t[11]);
        Copia(t.c011, a->t[12]);
        Copia(t.c012, a->t[13]);
        // a[1] is written as eight upper-case hex digits, so 0x1A2B gives "00001A2B"; ImportaAids
        // parses it back in base 16.
        std::snprintf(t.c013, sizeof t.c013, "%08X", static_cast<unsigned>(a->a[1]));
        Copia(t.c014, a->t[14]);
        Copia(t.c015, a->t[3]);
        Copia(t.c016, a->t[4]);
        Copia(t.c017, a->t[5]);
        Copia(t.c018, a->t[6]);
        Copia(t.c019, a->t[7]);
        Copia(t.c020, a->t[8]);
        t.c021 = 1;
        t.c022 = 6;
        // The 1-based position in the list: the third AID gets 3.
        t.c023 = static_cast<uint16_t>(i + 1);
        // Half the AID length, so 14 gives 7. Import doubles it, so an odd length such as 15 comes
        // back as 14.
        t.c024 = static_cast<uint16_t>(a->tamanho_aid / 2);
        t.c025 = a->a[0];
        t.c026 = 3;
        // The establishment numbers go out in the order n3, n1, n2, n4.
        t.c027 = e.n3;
        t.c028 = e.n1;
        t.c029 = e.n2;
        t.c030 = e.n4;
        t.c031 = a->a[2];
        Liga(aid, BK_TAB_EMV_AID_Adiciona(g, &t));
        Liga(aid, BK_R21_DATA_Adiciona(g, &r21));
    }
}

void ExportaTags(const ElavonTabela* tabela, BK_GrafoParam* g, BK_ParamNo* raiz) {
    for (int32_t tipo = 0; tipo < 4; ++tipo) {
        const ElavonLista& listas = tabela->listas[ELAVON_TAG_OBRIGATORIA + tipo];
        for (int32_t i = 0; i < listas.quantidade; ++i) {
            const auto* l = Item<ElavonListaTags>(listas, i);
            BK_RegTagsEmv record{};
            record.c001 = tipo + 1;
            Copia(record.c002, l->tags);
            Liga(BK_ELAVON_AID_CODIGO_Busca(g, raiz, l->codigo), BK_TAGS_EMV_Adiciona(g, &record));
        }
    }
}

// Adds one CAKEY node per public key under the root. c007 is the key's 1-based position, and the
// exponent length is halved here and doubled back by ImportaChaves.
void ExportaChaves(const ElavonLista& chaves, BK_GrafoParam* g, BK_ParamNo* raiz) {
    for (int32_t i = 0; i < chaves.quantidade; ++i) {
        const auto* c = Item<ElavonChavePublica>(chaves, i);
        BK_RegCakey k{};
        Copia(k.c001, c->rid);
        Copia(k.c002, c->indice);
        Copia(k.c003, c->expoente);     // at most 6 characters
        Copia(k.c004, c->modulo);       // at most 496
        Copia(k.c005, c->verificacao);  // cut to 40
        k.c006 = 6;
        k.c007 = static_cast<uint16_t>(i + 1);
        k.c008 = static_cast<uint16_t>(c->tamanho_expoente / 2);
        k.c009 = static_cast<uint16_t>(c->tamanho_modulo);
        k.c010 = c->algoritmo;
        Liga(raiz, BK_CAKEY_Adiciona(g, &k));
    }
}

// Writes the establishment record with flag 14 inside it, and flags 9, 11, 12, 13 and 17 as
// separate child nodes; no other flag is written.
void ExportaEstab(const ElavonParamEstab& e, BK_GrafoParam* g, BK_ParamNo* raiz) {
    BK_RegElavonEstab r{};
    Copia(r.c001, e.e1);
    Copia(r.c002, e.e2);
    Copia(r.c003, e.e3);
    Copia(r.c004, e.e4);
    r.c005 = e.n1;
    r.c006 = e.n2;
    r.c007 = e.n3;
    r.c008 = e.n4;
    r.c009 = e.n5;
    r.c010 = e.n6;
    r.c011 = e.flags[13];
    BK_ParamNo* pai = Liga(raiz, BK_ELAVON_PARAMS_ESTAB_Adiciona(g, &r));
    Liga(pai, BK_CRIPTO_NUM_CARTAO_Adiciona(g, e.flags[8]));
    Liga(pai, BK_PERM_TRN_OFFLINE_Adiciona(g, e.flags[10]));
    Liga(pai, BK_PERM_ECOMMERCE_Adiciona(g, e.flags[11]));
    Liga(pai, BK_CAPTURA_TAXA_EMBARQUE_Adiciona(g, e.flags[12]));
    Liga(pai, BK_HAB_ENVIO_SOFTWARE_DESCR_Adiciona(g, e.flags[16]));
}

// ---- Import -----------------------------------------------------------------------------

int32_t Junta(BK_GrafoParam*, BK_ParamNo* payload, void* user) {
    // Appends each node that BK_ParamParaCada hands over to the vector passed as user.
    static_cast<std::vector<BK_ParamNo*>*>(user)->push_back(payload);
    return 1;
}

// Every node with the given id that BK_ParamParaCada visits from inicio, in its visiting order.
std::vector<BK_ParamNo*> Todos(BK_GrafoParam* g, BK_ParamNo* inicio, int32_t id) {
    std::vector<BK_ParamNo*> nodes;
    BK_ParamParaCada(g, &nodes, inicio, id, Junta);
    return nodes;
}

// Hands the records to the list; a list that cannot be allocated stays empty.
void Preenche(ElavonLista& lista, std::vector<void*>& itens) {
    // An empty batch leaves the list untouched and allocates nothing.
    if (itens.empty()) return;
    lista.itens = static_cast<void**>(std::calloc(itens.size(), sizeof(void*)));
    if (lista.itens == nullptr) {
        // The records are freed here, since the list will not own them.
        for (void* item : itens) std::free(item);
        return;
    }
    for (size_t i = 0; i < itens.size(); ++i) lista.itens[i] = itens[i];
    // The count is set only after every slot is filled.
    lista.quantidade = static_cast<int32_t>(itens.size());
}

// A zeroed record, or null when calloc fails, in which case callers skip that record.
template <typename T>
T* Novo() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// value starts at 0, so 0 is returned unless BK_ParamLeInt writes a value; LeBool works the same
// way.
int32_t LeInt(BK_ParamNo* payload) {
    int32_t value = 0;
    BK_ParamLeInt(payload, &value);
    return value;
}

int32_t LeBool(BK_ParamNo* payload) {
    int32_t value = 0;
    BK_ParamLeBool(payload, &value);
    return value;
}

// Rebuilds one range list. Records whose special mark differs from especial are skipped, as are
// ranges without a product-code child, so the two calls split normal ranges from special ones.
void ImportaRanges(BK_GrafoParam* g, BK_ParamNo* inicio, int32_t especial, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, RANGE_BIN)) {
        BK_RegRangeBin record{};
        if (BK_RANGE_BIN_Le(node, &record) == 0 || record.c003 != especial) continue;
        BK_ParamNo* codigo = especial != 0 ? BK_ELAVON_COD_PROD_ESPECIAL_BuscaId(g, node)
                                           : BK_ELAVON_COD_PROD_BuscaId(g, node);
        if (codigo == nullptr) continue;
        auto* r = Novo<ElavonRange>();
        if (r == nullptr) continue;
        Copia(r->inicio, record.c001);
        Copia(r->fim, record.c002);
        r->codigo_issuer = static_cast<uint16_t>(LeInt(codigo));
        itens.push_back(r);
    }
    Preenche(lista, itens);
}

// id picks normal or special product-code nodes. Each issuer's fields are read from the matching
// children that BuscaId finds under that node.
void ImportaIssuers(BK_GrafoParam* g, BK_ParamNo* inicio, int32_t id, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, id)) {
        auto* s = Novo<ElavonIssuer>();
        if (s == nullptr) continue;
        s->codigo = static_cast<uint16_t>(LeInt(node));
        s->tipo_produto =
            static_cast<uint16_t>(ElavonTipoProdutoDeGrafo(LeInt(BK_TIPO_PROD_BuscaId(g, node))));
        BK_RegModoEntrada modo{};
        BK_PERM_MODO_ENTRADA_Le(BK_PERM_MODO_ENTRADA_BuscaId(g, node), &modo);
        BK_RegDoisInteiros fallback{};
        BK_PERM_FALLBACK_Le(BK_PERM_FALLBACK_BuscaId(g, node), &fallback);
        BK_RegModoEntrada cvv{};
        BK_COLETA_CVV_Le(BK_COLETA_CVV_BuscaId(g, node), &cvv);
        int32_t* f = s->flags;
        f[0] = modo.c002;
        f[1] = modo.c003;
        f[2] = fallback.c001;
        f[3] = fallback.c002;
        f[4] = cvv.c002;
        f[5] = cvv.c001;
        f[7] = cvv.c003;
        f[6] = LeBool(BK_PERMITE_CASHBACK_BuscaId(g, node));
        f[8] = LeBool(BK_CARTAO_EXIGE_PIN_BuscaId(g, node));
        f[9] = LeBool(BK_PIN_CONFORME_SERVCODE_BuscaId(g, node));
        f[10] = LeBool(BK_COLETA_EMBOSSO_BuscaId(g, node));
        f[11] = LeBool(BK_PERMITE_CARNE_BuscaId(g, node));
        f[12] = LeBool(BK_COLETA_DATA_EMBARQUE_BuscaId(g, node));
        BK_RegDoisInteiros mascara{};
        BK_MASCARA_PAN_INTERVALO_Le(BK_MASCARA_PAN_INTERVALO_BuscaId(g, node), &mascara);
        s->mascara1 = static_cast<uint16_t>(mascara.c001);
        s->mascara2 = static_cast<uint16_t>(mascara.c002);
        s->codigo_func = static_cast<uint16_t>(LeInt(BK_ELAVON_COD_FH_BuscaId(g, node)));
        BK_NOME_PRODUTO_Le(BK_NOME_PRODUTO_BuscaId(g, node), s->nome, sizeof s->nome);
        itens.push_back(s);
    }
    Preenche(lista, itens);
}

// A group keeps at most ELAVON_MAX_CODIGOS_FUNC parameter codes; later ones are dropped.
void ImportaGrupos(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, ELAVON_COD_FH)) {
        auto* h = Novo<ElavonFuncHab>();
        if (h == nullptr) continue;
        h->codigo = static_cast<uint16_t>(LeInt(node));
        for (BK_ParamNo* codigo : Todos(g, node, ELAVON_COD_PARAM)) {
            if (h->quantidade >= ELAVON_MAX_CODIGOS_FUNC) break;
            h->codigos[h->quantidade++] = static_cast<uint16_t>(LeInt(codigo));
        }
        itens.push_back(h);
    }
    Preenche(lista, itens);
}

// Only the upper end of the instalment range is kept.
void ImportaTransacoes(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, ELAVON_COD_PARAM)) {
        auto* p = Novo<ElavonParamTransacao>();
        if (p == nullptr) continue;
        p->codigo = LeInt(node);
        p->tipo =
            static_cast<uint16_t>(ElavonTransacaoDeGrafo(LeInt(BK_TRANSACAO_BuscaId(g, node))));
        BK_ELAVON_NOME_TRN_Le(BK_ELAVON_NOME_TRN_BuscaId(g, node), p->nome, sizeof p->nome);
        BK_RegDoisInteiros parcelas{};
        BK_NUM_PARCELAS_Le(BK_NUM_PARCELAS_BuscaId(g, node), &parcelas);
        p->parcelas = static_cast<uint16_t>(parcelas.c002);
        BK_RegLimiteValorParcela limite{};
        BK_LIMITE_VALOR_PARCELA_Le(BK_LIMITE_VALOR_PARCELA_BuscaId(g, node), &limite);
        p->limite = limite.c001;
        BK_RegDoisInteiros perc{};
        BK_PERC_PRE_AUTORIZACAO_Le(BK_PERC_PRE_AUTORIZACAO_BuscaId(g, node), &perc);
        p->percentual1 = static_cast<uint16_t>(perc.c001);
        p->percentual2 = static_cast<uint16_t>(perc.c002);
        itens.push_back(p);
    }
    Preenche(lista, itens);
}

// For each type 1..4, builds one list with an entry for each AID code that has a tag node of that
// type. When several nodes match, the last one visited wins: "A" then "B" gives "B".
void ImportaTags(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonTabela* t) {
    const std::vector<BK_ParamNo*> codigos = Todos(g, inicio, ELAVON_AID_CODIGO);
    for (int32_t tipo = 1; tipo <= 4; ++tipo) {
        std::vector<void*> itens;
        for (BK_ParamNo* codigo : codigos) {
            BK_RegTagsEmv last{};
            bool found = false;
            for (BK_ParamNo* node : Todos(g, codigo, TAGS_EMV)) {
                BK_RegTagsEmv record{};
                if (BK_TAGS_EMV_Le(node, &record) == 1 && record.c001 == tipo) {
                    last = record;
                    found = true;
                }
            }
            if (!found) continue;
            auto* l = Novo<ElavonListaTags>();
            if (l == nullptr) continue;
            l->codigo = static_cast<uint16_t>(LeInt(codigo));
            Copia(l->tags, last.c002);
            itens.push_back(l);
        }
        // Type 1 goes to list ELAVON_TAG_OBRIGATORIA, and type 4 to the third list after it.
        Preenche(t->listas[ELAVON_TAG_OBRIGATORIA + tipo - 1], itens);
    }
}

void ImportaAids(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, AID_EMV)) {
        auto* a = Novo<ElavonAid>();
        if (a == nullptr) continue;
        BK_AID_EMV_Le(node, a->aid, sizeof a->aid);
        a->codigo_lista = static_cast<uint16_t>(LeInt(BK_ELAVON_AID_CODIGO_BuscaId(g, node)));
        BK_RegTabEmvAid t{};
        BK_TAB_EMV_AID_Le(BK_TAB_EMV_AID_BuscaId(g, node), &t);
        // Doubles the stored half length, so 7 gives 14.
        a->tamanho_aid = static_cast<uint16_t>(t.c024 * 2);
        a->a[0] = t.c025;
        Copia(a->label, t.c002);
        const char* textos[15] = {t.c003, t.c004, t.c005, t.c015, t.c016, t.c017, t.c018, t.c019,
                                  t.c020, t.c008, t.c009, t.c010, t.c011, t.c012, t.c014};
        // textos inverts the slot order that ExportaAids writes.
        for (int32_t k = 0; k < 15; ++k) Copia(a->t[k], textos[k]);
        a->a[2] = t.c031;
        a->a[1] = static_cast<uint16_t>(std::strtoul(t.c013, nullptr, 16));
        BK_RegR21Data r21{};
        BK_R21_DATA_Le(BK_R21_DATA_BuscaId(g, node), &r21);
        a->a[3] = static_cast<uint16_t>(r21.c001);
        a->a[4] = static_cast<uint16_t>(r21.c002);
        a->a[5] = static_cast<uint16_t>(r21.c003);
        itens.push_back(a);
    }
    Preenche(lista, itens);
}

// CAKEY nodes that cannot be read are skipped.
void ImportaChaves(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, CAKEY)) {
        BK_RegCakey k{};
        if (BK_CAKEY_Le(node, &k) == 0) continue;
        auto* c = Novo<ElavonChavePublica>();
        if (c == nullptr) continue;
        Copia(c->rid, k.c001);
        Copia(c->indice, k.c002);
        // The exponent length is doubled back from the halved count.
        c->tamanho_expoente = k.c008 * 2;
        Copia(c->expoente, k.c003);
        c->tamanho_modulo = k.c009;
        Copia(c->modulo, k.c004);
        c->algoritmo = k.c010;
        std::string check = k.c005;
        // Pads the check text with 'F' to 48 characters, so a 40-character check gets eight. A
        // longer text is cut to 48 here, and Copia then cuts it to the field size.
        check.resize(48, 'F');
        Copia(c->verificacao, check.c_str());
        itens.push_back(c);
    }
    Preenche(lista, itens);
}

void ImportaEstab(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, ELAVON_PARAMS_ESTAB)) {
        BK_RegElavonEstab r{};
        if (BK_ELAVON_PARAMS_ESTAB_Le(node, &r) == 0) continue;
        auto* e = Novo<ElavonParamEstab>();
        if (e == nullptr) continue;
        Copia(e->e1, r.c001);
        Copia(e->e2, r.c002);
        Copia(e->e3, r.c003);
        Copia(e->e4, r.c004);
        e->n1 = r.c005;
        e->n2 = r.c006;
        e->n3 = r.c007;
        e->n4 = r.c008;
        e->n5 = r.c009;
        e->n6 = r.c010;
        e->flags[13] = r.c011;
        // Flags 1 to 8, 10, 15 and 16 are exactly the establishment flags ExportaIssuers ANDs
        // with. Setting them to 1 makes the next export send issuer flags through unchanged.
        for (int32_t flag : {1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16}) e->flags[flag - 1] = 1;
        e->flags[8] = LeBool(BK_CRIPTO_NUM_CARTAO_BuscaId(g, node));
        e->flags[10] = LeBool(BK_PERM_TRN_OFFLINE_BuscaId(g, node));
        e->flags[11] = LeBool(BK_PERM_ECOMMERCE_BuscaId(g, node));
        e->flags[12] = LeBool(BK_CAPTURA_TAXA_EMBARQUE_BuscaId(g, node));
        e->flags[16] = LeBool(BK_HAB_ENVIO_SOFTWARE_DESCR_BuscaId(g, node));
        itens.push_back(e);
    }
    Preenche(lista, itens);
}

// Reads every CRIPTO_SENHA_PP node, while export writes only the first record.
void ImportaCriptoPin(BK_GrafoParam* g, BK_ParamNo* inicio, ElavonLista& lista) {
    std::vector<void*> itens;
    for (BK_ParamNo* node : Todos(g, inicio, CRIPTO_SENHA_PP)) {
        BK_RegCriptoPp r{};
        if (BK_CRIPTO_SENHA_PP_Le(node, &r) == 0) continue;
        auto* p = Novo<ElavonCriptoPin>();
        if (p == nullptr) continue;
        p->tipo = ElavonCriptoPinDeGrafo(r.c001);
        Copia(p->texto1, r.c002);
        Copia(p->texto2, r.c003);
        itens.push_back(p);
    }
    Preenche(lista, itens);
}

// Transaction kinds of the table and their values in the graph, in pairs.
constexpr int32_t kTransacoes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 9},
                                      {6, 5}, {7, 6}, {8, 7}, {50, 8}};

}  // namespace

// Type 2 maps to 1 and every other type to 0. ElavonTipoProdutoDeGrafo maps 1 back to 2 and
// everything else to 1, so a type 3 exports as 0 and imports as 1.
int32_t ElavonTipoProdutoParaGrafo(int32_t tipo_produto) {
    return tipo_produto == 2 ? 1 : 0;
}
int32_t ElavonTipoProdutoDeGrafo(int32_t valor) {
    return valor == 1 ? 2 : 1;
}

// Looks the table kind up in kTransacoes: 2 gives 3, 50 gives 8, and an unlisted kind such as 99
// gives 1.
int32_t ElavonTransacaoParaGrafo(int32_t tipo) {
    for (const auto& pair : kTransacoes)
        if (pair[0] == tipo) return pair[1];
    return 1;
}

// The reverse search: 9 gives 5, and an unlisted value gives 1.
int32_t ElavonTransacaoDeGrafo(int32_t valor) {
    for (const auto& pair : kTransacoes)
        if (pair[1] == valor) return pair[0];
    return 1;
}

// Values 1 to 4 pass through. Anything else goes out as 0, and ElavonCriptoPinDeGrafo reads 0 back
// as -1.
int32_t ElavonCriptoPinParaGrafo(int32_t tipo) {
    return tipo >= 1 && tipo <= 4 ? tipo : 0;
}
int32_t ElavonCriptoPinDeGrafo(int32_t valor) {
    return valor >= 1 && valor <= 4 ? valor : -1;
}

// Returns 0 both on success and when tabela or grafo is null. The step order builds each parent
// node before its children look it up.
int32_t ExportaElavonGrafo(const ElavonTabela* tabela, BK_GrafoParam* grafo, BK_ParamNo* raiz) {
    if (tabela == nullptr || grafo == nullptr) return 0;
    const ElavonLista* l = tabela->listas;
    // The issuer and AID steps read the first establishment record; without one they read a
    // record of zeros, so every ANDed issuer flag goes out as 0.
    ElavonParamEstab vazio{};
    const ElavonParamEstab& e = l[ELAVON_PARAM_ESTAB].quantidade > 0
                                    ? *Item<ElavonParamEstab>(l[ELAVON_PARAM_ESTAB], 0)
                                    : vazio;
    ExportaRanges(l[ELAVON_RANGES], 0, grafo, raiz);
    ExportaRanges(l[ELAVON_RANGES_ESPECIAIS], 1, grafo, raiz);
    ExportaIssuers(l[ELAVON_ISSUERS], 0, e, grafo, raiz);
    ExportaIssuers(l[ELAVON_ISSUERS_ESPECIAIS], 1, e, grafo, raiz);
    ExportaGrupos(l[ELAVON_FUNC_HAB], grafo, raiz);
    ExportaTransacoes(l[ELAVON_PARAM_TRANSACOES], grafo, raiz);
    ExportaAids(l[ELAVON_AIDS], e, grafo, raiz);
    ExportaTags(tabela, grafo, raiz);
    ExportaChaves(l[ELAVON_CHAVES_PUBLICAS], grafo, raiz);
    // The establishment node is written only when a record exists, whereas e falls back to zeros.
    if (l[ELAVON_PARAM_ESTAB].quantidade > 0) ExportaEstab(e, grafo, raiz);
    // Only the first crypto PIN record is exported.
    if (l[ELAVON_CRIPTO_PIN].quantidade > 0) {
        const auto* p = Item<ElavonCriptoPin>(l[ELAVON_CRIPTO_PIN], 0);
        BK_RegCriptoPp r{};
        r.c001 = ElavonCriptoPinParaGrafo(p->tipo);
        Copia(r.c002, p->texto1);
        Copia(r.c003, p->texto2);
        Liga(raiz, BK_CRIPTO_SENHA_PP_Adiciona(grafo, &r));
    }
    // The version node is added on every export.
    Liga(raiz, BK_ELAVON_VERSAO_TABELA_Adiciona(grafo, tabela->versao));
    return 0;
}

// Fills *tabela with a table from CriaElavonTabela. A null start node gives an empty table and
// returns 0; a failed creation returns its own error.
int32_t ImportaElavonGrafo(BK_GrafoParam* grafo, BK_ParamNo* inicio, ElavonTabela** tabela) {
    if (tabela == nullptr) return ZV_EINVAL;
    const int32_t result = CriaElavonTabela(tabela);
    if (result != 0) return result;
    ElavonTabela* t = *tabela;
    if (inicio == nullptr) return 0;
    ElavonLista* l = t->listas;
    ImportaRanges(grafo, inicio, 0, l[ELAVON_RANGES]);
    ImportaRanges(grafo, inicio, 1, l[ELAVON_RANGES_ESPECIAIS]);
    ImportaIssuers(grafo, inicio, ELAVON_COD_PROD, l[ELAVON_ISSUERS]);
    ImportaIssuers(grafo, inicio, ELAVON_COD_PROD_ESPECIAL, l[ELAVON_ISSUERS_ESPECIAIS]);
    ImportaGrupos(grafo, inicio, l[ELAVON_FUNC_HAB]);
    ImportaTransacoes(grafo, inicio, l[ELAVON_PARAM_TRANSACOES]);
    // Each import step fills only its own lists, so their order does not matter.
    ImportaTags(grafo, inicio, t);
    ImportaAids(grafo, inicio, l[ELAVON_AIDS]);
    ImportaChaves(grafo, inicio, l[ELAVON_CHAVES_PUBLICAS]);
    ImportaEstab(grafo, inicio, l[ELAVON_PARAM_ESTAB]);
    ImportaCriptoPin(grafo, inicio, l[ELAVON_CRIPTO_PIN]);
    // The version is read from a child of inicio, or from inicio itself when it is the version
    // node.
    BK_ParamNo* versao = BK_ELAVON_VERSAO_TABELA_BuscaId(grafo, inicio);
    if (versao == nullptr && BK_ParamId(inicio) == ELAVON_VERSAO_TABELA) versao = inicio;
    BK_ELAVON_VERSAO_TABELA_Le(versao, t->versao, sizeof t->versao);
    // Called only after every list is filled.
    LigaElavonTabela(t);
    return 0;
}
