// The PDV side of the module tests: the PDV-side peer of a module opened, and the module's PDV
// communication started with the module description the tests use. Call it through
// ASSERT_NO_FATAL_FAILURE so a failed open stops the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "framework/basico_meta.h"
#include "framework/pdvqueue.h"
#include "runtime/errors.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/product_root.h"

inline void AbrePdvDoModulo(std::unique_ptr<pdvpeer::Peer>* peer, int32_t modulo) {
    ASSERT_EQ(pdvpeer::Peer::Abre(peer, modulo), ZV_OK);
    // The module's start, as the switch's: its masking makes the PDV key file it finds missing.
    const zvtest::SwitchRole papel;
    pdvpeer::StartSwitchSide(modulo);
}
