// The company's EMV table file "config/empresas/<company>/tab_0265.emv", written from its loaded
// host tables (module/tabelas_host.h) each time they are loaded: one AID record of 284
// characters per AID line and one CA-key record of 611 characters per CA-key line
// (networks/emv_tabela.h), the counts, under HabilitaRavelHUB the tag-list sections, the table
// version and the records' digest. The PDV side reads it to configure its chip kernel.
//
// The file is built in "vessa.tmp" of the same folder and renamed over the table file only when
// its records or tag lists changed and the staging file reached the disk whole; otherwise the
// table file and its version stay. "geral.emv" keeps the last version and digest.
#pragma once

#include <cstdint>

struct EmpresaModulo;

// Results of GeraParametrosEmv besides 0 (written, or left as it was).
enum : int32_t {
    EMV_SEM_EMPRESA = -1,
    EMV_SEM_AIDS = -5,
    EMV_SEM_CHAVES = -7,
    EMV_FALHA_GRAVACAO = -8,  // the staging file could not be written whole or renamed
};

// Writes the company's EMV table file from the loaded tables of the entry or copy (whose
// snapshot it reads while the caller keeps it). 0, or one of the results above.
int32_t GeraParametrosEmv(EmpresaModulo* empresa);

// true when the company's "tab_0265.emv" exists.
bool ExisteTabelaEmv(const char* codigo);

// true when both files hold the same non-zero NumeroAid and NumeroCaKey and every [Aid] and
// [CaKey] record of b is among those of a (exact texts, any order).
bool TabelasEmvIguais(const char* a, const char* b);

// true when the sections aid_tags, tags_1rst, tags_1rst_opc, tags_2nd and tags_2nd_opc hold the
// same values in both files, key by key from "01" until both values are empty.
bool SecoesTagsIguais(const char* a, const char* b);
