// Identity of the running module.
#include "framework/modulo.h"

namespace {

// Zero until BasicoDefineModulo stores a number; BasicoModulo returns the last one stored.
int32_t g_number = 0;
const char* g_name = "";

}  // namespace

void BasicoDefineModulo(int32_t number) { g_number = number; }

int32_t BasicoModulo() { return g_number; }

// A null name becomes the empty string; otherwise the caller's pointer itself is kept, so its text
// must stay alive.
void BasicoDefineNomeModulo(const char* name) { g_name = name != nullptr ? name : ""; }

const char* BasicoNomeModulo() { return g_name; }
