// Test support: a temporary product root for one test (or one suite), set up as the product
// finds it and put back when the object goes.
//
// The root is a fresh folder under /tmp that KORVO_DIR names. As set up by default it is the
// root a program sees before its start-up changes directory, with the provisioning file in
// "etc"; with RootSetup::chdir it is also the working directory with the root flag set, as
// after the start-up, so built-in paths ("/korvo/./config/...") resolve inside it. The object
// clears the process-wide state that follows the root from test to test (the root flag and the
// INI file cache) when it starts and when it goes, and can hold the framework's clock at a
// fixed time. On the way out it puts back the clock, KORVO_DIR and the working directory, in
// that order, and then removes the folder with everything in it.
//
// Components with process-wide state of their own (the company caches, the PDV masking, the
// PIN keys, the module number, ...) stay with the fixtures of their tests, which reset them
// through the component's own test seam.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/korvo_path.h"
#include "framework/provisioning.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/fixed_clock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zvtest {

// What a ProductRoot sets up beyond the folder that KORVO_DIR names.
struct RootSetup {
    // Make the folder the working directory with BK_KorvoPathChdir (root flag set), as the
    // start-up does; false leaves the working directory and the root flag clear.
    bool chdir = false;
    // Create "etc" (mode 0700), write the provisioning file there with its default values, as the
    // switch does, and load it.
    bool provisioned = true;
    // Hold the framework's clock source (BK_Time64) at these seconds since 1970.
    std::optional<int64_t> clock = std::nullopt;
};

// For its life, the test process plays the switch, which makes the key files it finds missing
// (ZV_ProvisionSetMaker); every other process only reads them.
class SwitchRole {
  public:
    SwitchRole() { ZV_ProvisionSetMaker(true); }
    ~SwitchRole() { ZV_ProvisionSetMaker(false); }
    SwitchRole(const SwitchRole&) = delete;
    SwitchRole& operator=(const SwitchRole&) = delete;
};

class ProductRoot {
  public:
    explicit ProductRoot(const RootSetup& setup = {}) {
        EXPECT_FALSE(dir_.path().empty());
        BK_KorvoPathResetForTest();
        ZV_InifileCacheClear();
        if (setup.clock) clock_.emplace(*setup.clock);
        if (setup.chdir) {
            EXPECT_EQ(BK_KorvoPathChdir(path().c_str()), ZV_OK);
        }
        if (setup.provisioned) {
            // As the switch leaves it (only the switch makes the file; the test process is
            // none unless its fixture says so).
            mkdir(etc().c_str(), 0700);
            EXPECT_EQ(ZV_ProvisionWriteDefaults(provisioning().c_str()), ZV_OK);
            EXPECT_EQ(ZV_ProvisionLoad(provisioning().c_str()), ZV_OK);
        }
    }
    ~ProductRoot() {
        ZV_InifileCacheClear();
        BK_KorvoPathResetForTest();
    }
    ProductRoot(const ProductRoot&) = delete;
    ProductRoot& operator=(const ProductRoot&) = delete;

    const std::string& path() const { return dir_.path(); }
    // The path of name inside the root.
    std::string operator/(const std::string& name) const { return dir_ / name; }
    std::string etc() const { return dir_ / "etc"; }
    std::string provisioning() const { return dir_ / "etc/provisioning.ini"; }
    // The fixed clock. Precondition: the setup gave one.
    FixedClock& clock() { return *clock_; }

  private:
    // Declared in the order of setting up; members go in reverse, so the working directory is
    // back before the folder is removed.
    TempDir dir_;
    CwdGuard cwd_;
    ScopedEnv korvo_dir_{"KORVO_DIR", dir_.path()};
    std::optional<FixedClock> clock_;
};

}  // namespace zvtest
