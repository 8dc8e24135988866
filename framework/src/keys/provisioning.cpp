// The provisioning file: a fixed table of settings with their defaults, read once into memory.
#include "framework/provisioning.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "keys/durable_file.h"
#include "framework/bklog.h"
#include "framework/korvo_path.h"
#include "framework/pdvmask.h"
#include "keys/ini_table.h"
#include "runtime/errors.h"
#include "runtime/criptorandom.h"
#include "runtime/filesys.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "runtime/rootfile.h"

namespace {

constexpr const char* kContext = "zvpr/provision";

enum class Kind {
    kExactText,  // a text of exactly `size` characters
    kKeyText,    // a text of at least `size` characters
    kHex,        // `size` bytes written as 2 x size hex digits
};

struct Setting {
    const char* section;
    const char* key;
    Kind kind;
    uint32_t size;
    const char* fallback;  // the shipped value
    const char* comment;   // written above the setting in the default file, or NULL
};

// Every setting, in the order of the default file. The defaults are this installation's own
// values; changing one makes existing key files, secure INI files and masked or PIN-enciphered
// data of other programs unreadable to this one.
const Setting kSettings[] = {
    {"data-protection", "text1", Kind::kExactText, 22, "SyRvZGbG7R5T_dNx2/MC6V",
     "Texts from which the key that enciphers the K1 key files is derived."},
    {"data-protection", "text2", Kind::kExactText, 6, "UiDsfv", nullptr},
    {"data-protection", "text3", Kind::kExactText, 22, "#@WVB#oMf$EaqBW-NNURm#", nullptr},
    {"data-protection", "text4", Kind::kExactText, 41, "SY#LjYE3X5nYa.g9:uyqGjci+ssJM7jhd$%/xd6hQ",
     nullptr},
    {"secure-ini", "linkset", Kind::kKeyText, 8, "90902424",
     "Keys of the secure INI files (the first 8 characters are used)."},
    {"secure-ini", "cardzv", Kind::kKeyText, 8, "90902424", nullptr},
    {"secure-ini", "depara", Kind::kKeyText, 8, "31317979", nullptr},
    {"pdv-mask", "key-block", Kind::kHex, 54,
     "731C200065C3134E1D2F3BA66CD9269200D922428B737D37580A097967A9CCBB"
     "4E0491D844B4A7EF152699AFADA12B7694E357A4739C",
     "Key block of the PDV message masking."},
    {"pin-keys", "unseal-key", Kind::kHex, 16, "92B0FCA6F11EB0A5E0C81470602FC919",
     "AES key and IV that unseal the PIN key block."},
    {"pin-keys", "unseal-iv", Kind::kHex, 16, "55D374D6509222BD3D3D6B11D631424B", nullptr},
    {"pin-keys", "block01", Kind::kHex, 128,
     "D1500783A49FA0509F16AFE2B8DBAC7DCD701AAE5FFC8FE7AED79310DCEDEBBC"
     "368EC2F7062F03D6A9469F89F294D9E7CBE1C3716F150A748F50EC9570C7B467"
     "F9F1525D279BDB08D2E9F215D49A8BB224B12D9ED2426FEC7FACE77089113A1E"
     "11FA9960E68AD475CE9070F1FD50261C2C4F246B6C7C3BD9DD2235785F877B04",
     "The sealed PIN key block, 128 bytes a line."},
    {"pin-keys", "block02", Kind::kHex, 128,
     "4B1ACF11EA6E9E99BCC923DEBBA7C3D14F7FC5A4978D56F0953EC8E16A6C04D9"
     "F1FC52D532AC469CDB821D20B5936A0DC7A6CDE1F97829EDF943ABE118D6A8B9"
     "3169AEDDE7ACAD574F3759D04AD631BA1FD07B1F3053A41B7E4A2DE453A2FAC3"
     "E093E2C266300EC9F1EB6A952FC126826F71DCBD52D6EB93917AB1864A7B78A2",
     nullptr},
    {"pin-keys", "block03", Kind::kHex, 128,
     "48C8559B716E89D9F29192650E22BEEA061DE5C3A5781C9412FC230DA3880F8A"
     "E170719452384FE32164671007A68FBDE9CB08BF9B16DBD0B29055A2E997DE4E"
     "EB9FAC4640A5F8EF1E62737DA8871EF7CE88DC5C1B869515DDFDD245B789FDAC"
     "1B04CA725933F9654C4DE10476A4A310677F5C1485D417FCE1CB12A8DC6BBC88",
     nullptr},
    {"pin-keys", "block04", Kind::kHex, 128,
     "924AAD1D097A157517EF5CCC2C14C1897B58B2607009A223586713D9ABE5F7F0"
     "93B170FCFF4A48ABDEE435E95A36F66F6418DFF5E2A3DA09C2607B99EA68FCBF"
     "37D0AEF5AF7480E67DDCE2AE29DDBF35EB17330E69D624A6B31BA54EBE5727EF"
     "18825B2F14000587506B523020CD026718FCEF8F79F138925C862EFEC0FFDE63",
     nullptr},
    {"pin-keys", "block05", Kind::kHex, 128,
     "604FC51E9B3C1ED9C6287F3D67B203CA2B94769D48BE09ED7013E1E24C3AA95E"
     "3ABDC450AA726064BA4D84C4302A57F20884AB541193BB3E848A73CFC975622E"
     "B6C894F3DA312F9CA429EBD2B33B8FEE954A548566F229766819D82CDCFF31C5"
     "8799CEE2167F60F45EA0A3F2C3CFF0AD633028D57A36828130A1D7A7040E8432",
     nullptr},
    {"pin-keys", "block06", Kind::kHex, 128,
     "3FD6CED2CCCF2241421038459FACC592A17AC272B29A1AA67349F603E5D212AB"
     "E90C56CA1ADFB6E931906946111EC0B75C5627A6E4ADF8824228623856BE80E8"
     "0B02FCA735554084336057475D4466EBDD036D35E8770A3425C837EE69A25B0A"
     "AB4B7F08FCE3F27CAA0D43FD67D482DA2B3ADBF1B7CEF27BAF85E39768D74DAB",
     nullptr},
    {"pin-keys", "block07", Kind::kHex, 128,
     "28503C8452EB1C24F8CD2CAE999D687762A915BBD1E0F60417F85E25D547D9FF"
     "EE9B4F165C5C3186F8F10268FA4BDAD6420531FD05528E130581956AF7ECB532"
     "607D2F488F6B6C9B591344EC1D4675C54EB2C54AC5FD410D88E2B75BB28BCC1F"
     "E5003E043013B2B310F2AA91828B42E12D5EC2D0F11484FAA5C5DADB078834A8",
     nullptr},
    {"pin-keys", "block08", Kind::kHex, 128,
     "405A5D607AA79CABC4D6FA72BDDA294F0699D53D268F427FC9E6B0C973AEDB51"
     "7DF8390E645701116119E49F557FC24641804877EFC820C5B1E92D23D1836105"
     "EE0E32D2B078614C4E5EB230A9CEA0E47CBFD000A9A2500F8598485B527CB59F"
     "5F0B010543D869C8B9C4188E2BB7E945FCB1E18F382517715104BE8077B50CCD",
     nullptr},
    {"pin-keys", "block09", Kind::kHex, 128,
     "769D549636C67D70782F9F028C255F5E44D58AE1BF1D4DB35819B847AF9DD743"
     "66934F360DBE245B6911208404D482F6DBFCE0FEDD795A9AC11CC339B4D232D2"
     "86C8095A2779033DA31832913DBB701BC4CF37E66BD7F0C1527B74BA669528FA"
     "A32562A35B971F8BBE082F61D42A2124894C2CB7D775F07E0857788E3A35AB67",
     nullptr},
    {"pin-keys", "block10", Kind::kHex, 128,
     "D39FDB4A5681EF4EFC679DADE2B37E301E96C7005CCFE3B0346EAFDA70AD0522"
     "98A9CBC4AF5495C4911F38634544C1438B537078D663CA113D66FC2EDFB6D9AD"
     "8AB7B04B8509358CD571999C7B27D70B32C4161FBD603C3BB3843FFD356F5377"
     "033700C2B19C70420B690EF5CFD6DC5606130F0E7B025366849F16239BE10F36",
     nullptr},
    {"pin-keys", "block11", Kind::kHex, 128,
     "1EA521C8662A257128F265E6D71564F5D688D6B58CFB9669C12B1F3A230848C5"
     "39150DCD8AF234C9DC729A4BF513A35CD101E2FF6FBE9B8C7423C2C47ADE4042"
     "A60AEB5DB598807A55A2CEA3181111D81171D10756E1011467754221805F7822"
     "8D5180568272D84BC7C8209057BCB5D275C72D0897E163B92A842CA08B4CFBCD",
     nullptr},
    {"pin-keys", "block12", Kind::kHex, 128,
     "3592575D7DB579AB05EC2D6048843CDA79FC39F0840E5FD30410629F87C0C7C7"
     "0FF73E31007015DA7F73731AFAAA1009C140DAAB5914CA5BFCF6098B3BEC96B1"
     "A7F8CEFE25DE7EF42F490DE84DC60E4317A4303F00A75514FD85DEA387D49914"
     "AC75A30CA1427F53C18AFD52379C7038D6B4D3B0D8E908DF14B08A59C4D4E085",
     nullptr},
    {"pin-keys", "block13", Kind::kHex, 128,
     "5E2DE1D3362C8D3964B184FEA1E591992E6FE57431EB32890834D9CF521658A9"
     "5E04FF91B08666E0DFFA9EBCACFA45CA57D84420619C77BF0CDE05F4768C4828"
     "EBE895A8CE1DA86EC1C2FD4346CC5188726C52E42C506BF328FBD02919E5761F"
     "0EEF45D4920284879D50884BE164C331B7A6ED60356D2322755F52F9247E578B",
     nullptr},
    {"pin-keys", "block14", Kind::kHex, 128,
     "782C43282C35191BD740325ECA36DCD2E4DAD4EEA6A35538916DDFD998230386"
     "8571F479B77AD81CDCE5DAAB9DBF4AF4E561D01744CC7FBCDF23AF73B7479E9B"
     "ED3206E23F60F72DEA8D91A9E7313037A9371D3B9EB2FEAD0333261C0F560C38"
     "60DF5C9403F48F210A1AF91281E1641DC361CAF815DBB21340E6DB574CB7C2F6",
     nullptr},
    {"pin-keys", "block15", Kind::kHex, 128,
     "EA2476895727C15D002870E17A7B93287A69A65CDD3542688BBAD4B9A43F765D"
     "A668FF819EA8A9864C02B5DCA7B2756530A5D335744CFF0ABF48E7B00590FAA5"
     "5420B07BE4C002EC77A87FB1EBD2E1FA497EAAF91F715DCBF7B488FA33823BB9"
     "0873606F2366D2D4684C3461B489D129B3254514E82310ECECBC300EB00F06D8",
     nullptr},
    {"pin-keys", "block16", Kind::kHex, 128,
     "61C66BBADE9F61EA26B5D7FE83302E508011D5B005F1BCD014255A4D6C029015"
     "3D6E92DB4170656B76C762148384BA587964B95E01AC190C30C7AB547D28A19A"
     "61343B0F4A28CE899AF17024C4566806153545004F8ACA7DC56602BC4DC0380C"
     "A0CC4715844535896D1C2199625AE790B5D114440DBE8B1F9CE4C55EE5571CC9",
     nullptr},
    {"pin-keys", "check-value1", Kind::kHex, 3, "BFC5B4",
     "Check values of the PIN key: the first for the current key, the second"
     " for the previous one."},
    {"pin-keys", "check-value2", Kind::kHex, 3, "EAFF3A", nullptr},
    {"pin-keys", "letter-weights", Kind::kHex, 4, "070D0B1D",
     "Weights w0, w1, w2 and m of the two-letter key check."},
    {"company-record", "default-key", Kind::kExactText, 8, "90902424",
     "Key field and shop password of a new company record; mask and addend of the "
     "shop-password scrambler."},
    {"company-record", "shop-password", Kind::kExactText, 8, "90902424", nullptr},
    {"company-record", "password-scrambler", Kind::kHex, 2, "5AC3", nullptr},
    {"audit-level", "access-code", Kind::kKeyText, 1, "57146",
     "Fixed access code of the audit-level files, and the day code's weights of day, month, "
     "year and weekday and its addend: (d*wd + m*wm + y*wy + w*ww + add) mod 100000."},
    {"audit-level", "day-code", Kind::kKeyText, 1, "37 101 7 13 9241", nullptr},
};

constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// One loaded setting: the text, or the decoded bytes of a hex setting, and its load result.
struct Loaded {
    std::string value;
    int32_t status = ZV_OK;
};

// The PDV masking key block, read from its own file (ZV_PROVISION_PDV_PATH): the PDV side's
// users, who may read it, cannot read the provisioning file.
constexpr const char* kPdvSection = "pdv-mask";
constexpr const char* kPdvKey = "key-block";
bool g_pdv_loaded = false;
Loaded g_pdv;

std::mutex g_lock;

// Whether this process is the switch, which makes the key files it finds missing
// (ZV_ProvisionSetMaker); every other program only reads them.
bool g_maker = false;

void log_failure(const char* message) {
    BK_Log(nullptr, 30, kContext, "ZV_ProvisionLoad", __FILE__, __LINE__, message);
}
bool g_loaded = false;
Loaded g_values[kSettingCount];

const char* default_path(const char* path) {
    return path != nullptr ? path : BK_KorvoPath(ZV_PROVISION_PATH);
}

// Checks a value read from the file (or a default) and stores it decoded.
int32_t accept(const Setting& setting, const std::string& text, Loaded& out) {
    switch (setting.kind) {
        case Kind::kExactText:
            if (text.size() != setting.size) return ZV_EBADMSG;
            out.value = text;
            return ZV_OK;
        case Kind::kKeyText:
            if (text.size() < setting.size) return ZV_EBADMSG;
            out.value = text;
            return ZV_OK;
        case Kind::kHex:
            if (text.size() != 2 * size_t{setting.size}) return ZV_EBADMSG;
            out.value.assign(setting.size, '\0');
            if (ZV_HexToBin(out.value.data(), out.value.size(), text.data(), text.size(), 0, 0) !=
                ZV_OK) {
                zv_wipe_string(out.value);
                out.value.clear();
                return ZV_EBADMSG;
            }
            return ZV_OK;
    }
    return ZV_EBADMSG;
}

void forget_values() {
    for (Loaded& loaded : g_values) {
        zv_wipe_string(loaded.value);
        loaded.value.clear();
        loaded.status = ZV_OK;
    }
}

// Reads the key file at where into table, beneath the product root when where lies in it
// ("<root>/./name" or, once the program stands in the root, "./name"): walked from the root's
// descriptor, never through a link, a regular file only (a FIFO there is not waited on), as the
// root's owner when the caller is root (runtime/rootfile.h). ZV_OK, ZV_ENOENT when it is
// missing, else the read failure.
int32_t read_key_file(const char* where, size_t limit, ZvIniTable& table) {
    std::string caminho = where;
    std::string raiz;
    if (caminho.rfind("./", 0) == 0) {
        raiz = ".";
    } else if (const size_t marca = caminho.find("/./"); marca != std::string::npos) {
        raiz = caminho.substr(0, marca);
        caminho = raiz + caminho.substr(marca + 2);
    }
    std::vector<uint8_t> bytes;
    int32_t result = ZV_RootReadAll(raiz, caminho, limit, bytes);
    if (result == ZV_OK)
        result = table.parse_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!bytes.empty()) ZV_MemZero(bytes.data(), bytes.size());
    return result;
}

// The largest provisioning file read (the shipped one holds some 6 KiB).
constexpr size_t kMaximoProvisionamento = 1024 * 1024;

// Reads the provisioning file into g_values. Only the switch writes the defaults where the file
// is missing; another program takes them for this request and reads the file again at the next
// one, as it does after a failed read: only a file read is kept (g_loaded).
int32_t load_locked(const char* path) {
    const char* where = default_path(path);
    ZvIniTable file;
    int32_t result = read_key_file(where, kMaximoProvisionamento, file);
    forget_values();
    g_loaded = result == ZV_OK;
    if (result == ZV_ENOENT) {
        file.clear();
        if (g_maker) {
            const int32_t written = ZV_ProvisionWriteDefaults(where);
            if (written != ZV_OK)
                log_failure("the default provisioning file could not be written");
            g_loaded = true;
        }
        result = ZV_OK;
    } else if (result != ZV_OK) {
        log_failure("the provisioning file cannot be read: no key material is available");
        for (Loaded& loaded : g_values) loaded.status = result;
        return result;
    }
    for (size_t i = 0; i < kSettingCount; ++i) {
        const Setting& setting = kSettings[i];
        const std::string* text = file.find(setting.section, setting.key);
        const std::string fallback = setting.fallback;
        g_values[i].status = accept(setting, text != nullptr ? *text : fallback, g_values[i]);
        if (g_values[i].status != ZV_OK) {
            const std::string message = std::string("malformed provisioning setting [") +
                                        setting.section + "] " + setting.key;
            log_failure(message.c_str());
            result = ZV_EBADMSG;
        }
    }
    return result;
}

// The index of the PDV key block in kSettings.
size_t pdv_index() {
    for (size_t i = 0; i < kSettingCount; ++i)
        if (std::strcmp(kSettings[i].section, kPdvSection) == 0 &&
            std::strcmp(kSettings[i].key, kPdvKey) == 0)
            return i;
    return kSettingCount;
}

// The text of the PDV key file holding block (the decoded key block).
std::string pdv_file_text(const std::string& block) {
    std::string hex(2 * block.size(), '\0');
    ZV_BinToHexUpper(hex.data(), block.data(), hex.size());
    std::string text =
        std::string("; Key block of the PDV message masking, readable by the switch and the\n"
                    "; users of the PDV key's group only (mode 0640 or 0600).\n[") +
        kPdvSection + "]\n" + kPdvKey + "=" + hex + "\n";
    zv_wipe_string(hex);
    return text;
}

// Reads the PDV key file at where into g_pdv. Its read result: ZV_OK (g_pdv.status says
// whether the block was well formed), ZV_ENOENT when it is missing, else the read failure.
int32_t read_pdv_file_locked(const Setting& setting, const char* where) {
    constexpr size_t kMaximoArquivoPdv = 64 * 1024;
    ZvIniTable file;
    const int32_t result = read_key_file(where, kMaximoArquivoPdv, file);
    if (result != ZV_OK) return result;
    const std::string* text = file.find(kPdvSection, kPdvKey);
    g_pdv.status = accept(setting, text != nullptr ? *text : setting.fallback, g_pdv);
    if (g_pdv.status != ZV_OK) {
        log_failure("malformed PDV key block in the PDV key file");
        return ZV_OK;
    }
    Loaded shipped;
    if (accept(setting, setting.fallback, shipped) == ZV_OK && shipped.value == g_pdv.value)
        log_failure("the PDV key file holds the shipped key block, which every copy of the "
                    "programs carries: remove the file so that the switch makes a block of its "
                    "own at its next start, and restart the PDV side");
    zv_wipe_string(shipped.value);
    return ZV_OK;
}

// Loads the PDV key block from its file. The switch keeps what it read, or made, for its life
// (the file is its own, remade only while it is stopped); a failed read is tried again at the
// next request. Another program reads the file at every request, keeping nothing: the switch
// may make it, or make it anew (with another block), while that program runs; where it is
// missing, the request fails with ZV_ENOENT and nothing is written.
// The switch seeds a missing file with the provisioning file's value (an installation from
// before the file), or, when that is the shipped block (which lies in clear in every copy of the
// programs), with a new block of random key material, as the installation's other keys are made;
// it is written new and private (0600), and the installation then gives it the PDV key's group.
// When another process wrote it first, its block is taken. Called under the lock.
void load_pdv_locked() {
    const size_t index = pdv_index();
    const Setting& setting = kSettings[index];
    const char* where = BK_KorvoPath(ZV_PROVISION_PDV_PATH);
    zv_wipe_string(g_pdv.value);
    g_pdv.value.clear();
    const int32_t result = read_pdv_file_locked(setting, where);
    g_pdv_loaded = g_maker && result == ZV_OK;
    if (result == ZV_OK) return;
    if (result != ZV_ENOENT || !g_maker) {
        if (result != ZV_ENOENT)
            log_failure("the PDV key file cannot be read: the PDV masking is not available");
        g_pdv.status = result;
        return;
    }
    if (!g_loaded) load_locked(nullptr);
    g_pdv.status = g_values[index].status;
    g_pdv.value = g_values[index].value;
    if (g_pdv.status != ZV_OK) return;
    g_pdv_loaded = true;
    Loaded shipped;
    std::string own = g_pdv.value;
    if (accept(setting, setting.fallback, shipped) == ZV_OK && shipped.value == own) {
        uint8_t material[32];
        uint8_t block[54];
        ZV_CriptoRandom(material, sizeof material);
        BK_CemMontaBloco(material, block);
        own.assign(reinterpret_cast<const char*>(block), sizeof block);
        ZV_MemZero(material, sizeof material);
        ZV_MemZero(block, sizeof block);
    }
    zv_wipe_string(shipped.value);
    std::string text = pdv_file_text(own);
    const int32_t written = zv_file_write_new(where, text.data(), text.size(), 0600);
    zv_wipe_string(text);
    if (written == ZV_OK) {
        zv_wipe_string(g_pdv.value);
        g_pdv.value = own;
    } else if (written == ZV_EEXIST) {
        // Another process of the switch wrote it meanwhile: its block is the one.
        if (read_pdv_file_locked(setting, where) != ZV_OK) {
            log_failure("the PDV key file cannot be read: the PDV masking is not available");
            zv_wipe_string(g_pdv.value);
            g_pdv.value.clear();
            g_pdv.status = ZV_EACCES;
            g_pdv_loaded = false;
        }
    } else {
        // No PDV side could read a block kept only here: the provisioning file's is used.
        log_failure("the PDV key file could not be written");
    }
    zv_wipe_string(own);
}

// The loaded setting of section and key of the given kind family, loading its file first when
// needed; NULL for an unknown setting. Called under the lock.
const Loaded* find_locked(const char* section, const char* key, bool hex, const Setting** out) {
    for (size_t i = 0; i < kSettingCount; ++i) {
        const Setting& setting = kSettings[i];
        if (std::strcmp(setting.section, section) != 0 || std::strcmp(setting.key, key) != 0)
            continue;
        if ((setting.kind == Kind::kHex) != hex) return nullptr;
        *out = &setting;
        if (i == pdv_index()) {
            // Only the switch keeps the block (another program reads the file each time).
            if (!g_pdv_loaded || !g_maker) load_pdv_locked();
            return &g_pdv;
        }
        if (!g_loaded) load_locked(nullptr);
        return &g_values[i];
    }
    return nullptr;
}

// The default file's text.
std::string default_file_text() {
    std::string text =
        "; Provisioned key material of this installation. Keep this file readable by the switch\n"
        "; only. Every program that shares key files, secure INI files, PDV messages or PIN\n"
        "; blocks with this one must hold the same values. Hex values are two digits a byte.\n";
    const char* section = "";
    for (const Setting& setting : kSettings) {
        if (std::strcmp(section, setting.section) != 0) {
            section = setting.section;
            text += std::string("\n[") + section + "]\n";
        }
        if (setting.comment != nullptr) text += std::string("; ") + setting.comment + "\n";
        text += std::string(setting.key) + "=" + setting.fallback + "\n";
    }
    return text;
}

}  // namespace

void ZV_ProvisionSetMaker(bool maker) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_maker = maker;
}

void ZV_ProvisionResetForTest() {
    std::lock_guard<std::mutex> lock(g_lock);
    forget_values();
    g_loaded = false;
    zv_wipe_string(g_pdv.value);
    g_pdv = Loaded{};
    g_pdv_loaded = false;
    g_maker = false;
}

int32_t ZV_ProvisionLoad(const char* path) {
    std::lock_guard<std::mutex> lock(g_lock);
    // The PDV key block is read again on its next request, seeded from this file if need be.
    g_pdv_loaded = false;
    zv_wipe_string(g_pdv.value);
    g_pdv.value.clear();
    return load_locked(path);
}

int32_t ZV_ProvisionGetText(const char* section, const char* key, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return ZV_EINVAL;
    buffer[0] = '\0';
    std::lock_guard<std::mutex> lock(g_lock);
    const Setting* setting = nullptr;
    const Loaded* loaded = find_locked(section, key, false, &setting);
    if (loaded == nullptr) return ZV_NOTFOUND;
    if (loaded->status != ZV_OK) return loaded->status;
    if (loaded->value.size() >= size) return ZV_ERANGE;
    std::memcpy(buffer, loaded->value.c_str(), loaded->value.size() + 1);
    return ZV_OK;
}

int32_t ZV_ProvisionGetBytes(const char* section, const char* key, void* buffer, size_t length) {
    if (buffer == nullptr) return ZV_EINVAL;
    std::lock_guard<std::mutex> lock(g_lock);
    const Setting* setting = nullptr;
    const Loaded* loaded = find_locked(section, key, true, &setting);
    if (loaded == nullptr) return ZV_NOTFOUND;
    if (length != setting->size) return ZV_EINVAL;
    if (loaded->status != ZV_OK) return loaded->status;
    std::memcpy(buffer, loaded->value.data(), length);
    return ZV_OK;
}

int32_t ZV_ProvisionWriteDefaults(const char* path) {
    const std::string where = default_path(path);
    const size_t slash = where.find_last_of('/');
    if (slash != std::string::npos && slash != 0) {
        const std::string folder = where.substr(0, slash);
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0) {
            if (errno != ENOENT) return zv_system_failure(kContext, "stat", errno);
            if (ZV_FileSyscalls()->mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                return zv_system_failure(kContext, "mkdir", errno);
        }
    }
    std::string text = default_file_text();
    const int32_t result = zv_file_write_new(where.c_str(), text.data(), text.size(), 0600);
    zv_wipe_string(text);
    return result;
}

int32_t ZV_ProvisionPdvGroup(uint32_t* gid) {
    if (gid == nullptr) return ZV_EINVAL;
    struct stat key {};
    struct stat root {};
    if (lstat(BK_KorvoPath(ZV_PROVISION_PDV_PATH), &key) != 0 || !S_ISREG(key.st_mode) ||
        stat(BK_KorvoPath("/korvo/./"), &root) != 0)
        return ZV_ENOENT;
    // The root's own group is every member's: it names nobody.
    if ((key.st_mode & S_IRGRP) == 0 || key.st_gid == root.st_gid) return ZV_ENOENT;
    *gid = key.st_gid;
    return ZV_OK;
}
