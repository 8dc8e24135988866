// The main window's controller over a root with its store file, ready to be created.
#pragma once

#include "relkorvo_fixture.h"

namespace zvtest {

class RelatConfig : public RaizRelkorvo {
  protected:
    void SetUp() override {
        RaizRelkorvo::SetUp();
        EscreveLoja("00123");
    }
    // Creates the window and runs its creation (which must let the user in).
    Tf_relat& Inicia() {
        Tf_relat& j = Cria();
        EXPECT_TRUE(j.FormCreate());
        return j;
    }
};

}  // namespace zvtest
