// linkset-bin: writes the secure network list APLIC.WIN/Linkset.bin of a product root from a
// plain INI text (sections "geral", "redes", "ifs" and "LABEL"), scrambled with the key that the
// root's provisioning file gives for "linkset" ([secure-ini]; the file is made with the shipped
// values when the root has none), the key with which Linkset2 and the module read it.
// scripts/run-linkset.sh makes the sample root's list with it.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "framework/korvo_path.h"
#include "framework/provisioning.h"
#include "framework/secureini.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: linkset-bin ROOT TEXT\n"
                   "  writes ROOT/APLIC.WIN/Linkset.bin from the INI text in the file TEXT\n",
                   stderr);
        return 2;
    }
    const std::string root = argv[1];
    if (BK_KorvoPathChdir(root.c_str()) != ZV_OK || ZV_ProvisionLoad(nullptr) != ZV_OK) {
        std::fprintf(stderr, "linkset-bin: %s is not a usable product root\n", root.c_str());
        return 1;
    }
    char key[64];
    if (ZV_ProvisionGetText("secure-ini", "linkset", key, sizeof key) != ZV_OK) {
        std::fputs("linkset-bin: no key for linkset in the provisioning file\n", stderr);
        return 1;
    }
    const std::string pasta = root + "/APLIC.WIN";
    mkdir(pasta.c_str(), 0755);
    const std::string destino = pasta + "/Linkset.bin";
    const int32_t escrito = BK_IniSegGravaArquivo(argv[2], destino.c_str(), key);
    ZV_MemZero(key, sizeof key);
    if (escrito != 1) {
        std::fprintf(stderr, "linkset-bin: %s not written from %s\n", destino.c_str(), argv[2]);
        return 1;
    }
    return 0;
}
