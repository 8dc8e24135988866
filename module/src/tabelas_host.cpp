// The host tables of a company (interfaces only for now; the bodies refuse).
#include "module/tabelas_host.h"

TabelasHost* AdquireTabelasHost(TabelasHost* tabelas) { return tabelas; }
void LiberaTabelasHost(TabelasHost*) {}
void LimpaTabelasEmpresa(EmpresaModulo*) {}
bool CarregaTabelasEmpresa(EmpresaModulo*) { return false; }
bool TabelasCarregadas(const EmpresaModulo*) { return false; }
const char* BuscaBandeiraTabela(const EmpresaModulo*, const char*) { return nullptr; }
const char* BuscaBandeiraPorBin(const EmpresaModulo*, char, const char*) { return nullptr; }
const char* BuscaBinPorCartao(const EmpresaModulo*, char, const char*) { return nullptr; }
const char* BuscaAidTabela(const ContextoTrn*, const char*, int32_t) { return nullptr; }
bool BandeiraHabilitadaEmpresa(const EmpresaModulo*, const char*) { return false; }
int32_t MontaListaBins(const EmpresaModulo*, uint8_t*, int32_t) { return 0; }
int32_t ListaBinsVazia(uint8_t*) { return 0; }
