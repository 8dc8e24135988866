// The test CA's material in a folder: made when missing, kept when whole, so a fake host that
// restarts on its folder stays trusted by a peer that took its CA before.
#include "support/testca.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(TestCa, KeepLeavesWholeMaterialAndMakesIncompleteMaterialAnew) {
    zvtest::TempDir dir;
    testca::Files first;
    ASSERT_EQ(testca::Keep(dir.path(), &first), 0);  // nothing there: made
    const std::string ca = zvtest::file_bytes(first.caCert);
    const std::string host = zvtest::file_bytes(first.hostCert);
    ASSERT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);

    testca::Files again;
    ASSERT_EQ(testca::Keep(dir.path(), &again), 0);  // whole: kept byte for byte
    EXPECT_EQ(again.caCert, first.caCert);
    EXPECT_EQ(zvtest::file_bytes(again.caCert), ca);
    EXPECT_EQ(zvtest::file_bytes(again.hostCert), host);

    ASSERT_EQ(unlink(first.hostKey.c_str()), 0);  // a host certificate without its key
    testca::Files remade;
    ASSERT_EQ(testca::Keep(dir.path(), &remade), 0);
    EXPECT_NE(zvtest::file_bytes(remade.caCert), ca);
    EXPECT_NE(zvtest::file_bytes(remade.hostKey), "");
}

}  // namespace
