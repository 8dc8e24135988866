// Module start-up: every module of the product family begins by handing a description of itself
// to the framework, which checks it, answers a version request, moves the process into the
// product root, names the crash report after the module, records the module number and the
// start minute, reads the trace switch and starts local data protection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/basico_meta.h"

// Starts a module, in this order: a size other than ZV_BASICO_META_TAMANHO ends the process
// with "ERRO: tamanho incorreto ZV_BASICO_META" and exit code 1; "-v" or "--version" anywhere
// among the arguments prints the version block to standard output and ends it with exit code 0;
// the stop signal is prepared (none: the module names no pipe); the current directory becomes
// the product root (a failure ends it with "ERRO: raiz do produto \"<root>\" (<code name>)" and
// "ERRO: BK_KorvoPathChdir (<code name>)", exit code 1, and nothing is made under the root); the
// crash report goes to "erro/<network short name, or the three-digit module number>.dmp"
// (lower-cased) under the root, with the banner "<architecture>_d(<commit>)"; the module number
// and the start minute of the timed-event monitor (MonitMarcaInicio) are stored; *meta->trace is
// set from KORTRACE; the process becomes the maker of the key files (ZV_ProvisionSetMaker,
// framework/provisioning.h); the local data keys of the module are loaded (a failure ends it with "ERRO: ZVCripDadosInicializa", exit code 1). Each
// failure message is written to standard error and posted as an audit trace and a front-end
// message before the process ends; before the change of directory, to standard error and the
// system log instead (AlertaSistema, framework/frontmsg.h). Returns only when everything is set up.
void ZV_BasicoInicializaInterno(ZV_BASICO_META* meta, size_t tamanho);
