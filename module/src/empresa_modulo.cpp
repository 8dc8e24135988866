// The module company table (interfaces only for now; the bodies refuse).
#include "module/empresa_modulo.h"

void InicializaTabelaEmpresas() {}
void InicializaMsgRetidas() {}
void VerificaViradaDia() {}
int32_t ObtemEmpresa(const char*, EmpresaModulo*) { return 0; }
int32_t AcrescentaEmpresaTabela(const char*, EmpresaModulo*) { return 0; }
int32_t AbreEmpresa(const char*, EmpresaModulo*) { return 0; }
void AlteraEstadoEmpresa(uint8_t, EmpresaModulo*) {}
void AlteraEstadoAbertura(int32_t, EmpresaModulo*) {}
int32_t TestaEstadoAbertura(int32_t, int32_t, EmpresaModulo*) { return 0; }
int32_t MarcaCargaTabela(int32_t, EmpresaModulo*) { return 0; }
int32_t PegaPonteiroEmpresa(EmpresaModulo**) { return -1; }
void LiberaPonteiroEmpresa(EmpresaModulo**, EmpresaModulo*, int32_t) {}
void CopiaEmpresa(EmpresaModulo*, const EmpresaModulo*) {}
void LiberaCopiaEmpresa(EmpresaModulo*) {}
int32_t SolicitaAbertura(ContextoTrn*) { return 0; }
void VerificaAberturaPendente(ContextoTrn*) {}
void TrataAberturaTerminal(ContextoTrn*) {}
void TrataFechamentoTerminal(ContextoTrn*) {}
TrocaAberturaFn DefineTrocaAbertura(TrocaAberturaFn) { return nullptr; }
void ViraDiaEmpresas() {}
int32_t EstadoDia() { return 0; }
void DefineEstadoDia(int32_t) {}
int32_t RetemMsgAbertura(ContextoTrn*) { return 0; }
void LiberaMsgRetidas(EmpresaModulo*) {}
void RecusaMsgRetidas(EmpresaModulo*) {}
void RecusaTodasMsgRetidas() {}
int32_t QuantidadeMsgRetidas(const char*) { return 0; }
AlocaMsgLiberadaFn DefineAlocacaoMsgLiberada(AlocaMsgLiberadaFn) { return nullptr; }
void CarregaMultibandeira(EmpresaModulo*) {}
int32_t CriaPastaEmpresa(const char*) { return -1; }
