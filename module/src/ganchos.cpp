// The start-up steps that the module's other parts fill. Until a part is built its hook does
// nothing and succeeds.
#include "module/ganchos.h"

#include <cstdint>

