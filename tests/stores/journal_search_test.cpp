#include "stores/journal_search.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/journal_support.h"
#include "support/temp_dir.h"
#include "runtime/filesys.h"
#include "runtime/thread.h"
#include "stores/journal_record.h"

namespace {

using zvtest::JournalRoot;
using zvtest::TrnPair;

// Fields of the test records used as the look-up keys.
constexpr CampoChaveLog kChaveCancel{100, 12};
constexpr CampoChaveLog kChaveDesfaz{300, 8};
constexpr CampoChaveLog kTipoDesfaz{310, 1};

// The module's definition with the company key and, when asked, the look-up keys.
void com_empresa(DefinicaoLog& definicao) {
    definicao.chave_empresa = {TRN_OFFSET_EMPRESA, 8};
}
void com_chaves(DefinicaoLog& definicao) {
    com_empresa(definicao);
    definicao.chave_cancel = kChaveCancel;
    definicao.chave_desfaz = kChaveDesfaz;
    definicao.chave_tipo_desfaz = kTipoDesfaz;
}

// What the scan callbacks saw.
struct Visit {
    std::string date;
    std::string mark;
    std::thread::id thread;
};
std::vector<Visit>& visits() {
    static std::vector<Visit> seen;
    return seen;
}
// The answer of the per-record callback by mark (0 when absent); a rewrite also sets the state
// byte to 91.
std::map<std::string, int32_t>& answers() {
    static std::map<std::string, int32_t> table;
    return table;
}
std::string mark_of(const void* registro) {
    const char* p = static_cast<const char*>(registro) + zvtest::kTrnMarca;
    return std::string(p, strnlen(p, 8));
}

int32_t per_record(void* registro, void* complementar, const char* data) {
    EXPECT_NE(complementar, nullptr);
    const std::string mark = mark_of(registro);
    visits().push_back({data, mark, std::this_thread::get_id()});
    const auto it = answers().find(mark);
    const int32_t answer = it == answers().end() ? 0 : it->second;
    if (answer & VARREDURA_LOG_GRAVA) static_cast<uint8_t*>(registro)[TRN_OFFSET_ESTADO] = 91;
    return answer;
}

constexpr uint32_t kUserSize = 16;
bool g_user_zeroed = false;
int32_t alternative(void* registro, void*, void* usuario) {
    auto* bytes = static_cast<uint8_t*>(usuario);
    if (visits().empty())
        g_user_zeroed = std::all_of(bytes, bytes + kUserSize + 1, [](uint8_t b) { return b == 0; });
    visits().push_back({"", mark_of(registro), std::this_thread::get_id()});
    std::memset(bytes, 0xEE, kUserSize + 1);  // the whole buffer belongs to the callback
    return visits().size() >= 2 ? 1 : 0;
}

class JournalSearch : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        clock_.set(zvtest::local_time(2026, 3, 15, 12));
        zvtest::groups()["EMP00001"] = "GRP001";
        zvtest::groups()["EMP00003"] = "GRP001";
        for (const char* company : {"EMP00001", "EMP00002", "EMP00003", "EMP00004"})
            write_config(std::string(company) + ".cnf", "record");
        define_module(com_empresa);
        visits().clear();
        answers().clear();
    }
    void TearDown() override {
        visits().clear();
        answers().clear();
        JournalRoot::TearDown();
    }

    TrnPair insert(const char* company, const char* mark, const char* date = nullptr) {
        TrnPair pair(company, mark);
        EXPECT_EQ(zvtest::insert_trn(pair, company, date), ZV_OK) << mark;
        return pair;
    }

    // The marks of the records the search gives until it ends; end gets the final code.
    static std::vector<std::string> walk(BuscaLog* busca, int32_t* end = nullptr) {
        std::vector<std::string> marks;
        TrnPair got;
        int32_t result;
        while ((result = ZV_LogLeBusca(busca, got.main.data(), got.ext.data())) == ZV_OK) {
            EXPECT_EQ(got.ext_mark(), got.mark());
            marks.push_back(got.mark());
        }
        if (end != nullptr) *end = result;
        return marks;
    }

    // Searches (company NULL: all companies) and walks to the end, which must be ZV_FINISHED.
    static std::vector<std::string> search(const char* company, int32_t direction,
                                           const char* nsu = nullptr,
                                           const char* date = nullptr) {
        BuscaLog* busca = nullptr;
        const int32_t start = ZV_LogIniciaBusca(&busca, company, nullptr, date, nsu, direction);
        EXPECT_EQ(start, ZV_OK);
        if (start != ZV_OK) return {};
        int32_t end = 0;
        std::vector<std::string> marks = walk(busca, &end);
        EXPECT_EQ(end, ZV_FINISHED);
        EXPECT_EQ(ZV_LogFinalizaBusca(&busca), ZV_OK);
        EXPECT_EQ(busca, nullptr);
        return marks;
    }

    // Creates the company's file pair of today without a record.
    void empty_pair(const char* company) {
        ContextoLog contexto = context(company, zvtest::local_time(2026, 3, 15, 12));
        DefinicaoArquivoLog definicao;
        ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
        ASSERT_EQ(AbreArquivosLog(&contexto, &definicao, 0), ZV_OK);
        FechaArquivosLog(&contexto);
    }

    // The stored record of nsu of company on date.
    static TrnPair stored(const char* company, const std::string& nsu, const char* date = nullptr) {
        TrnPair pair;
        EXPECT_EQ(ZV_LogLeCache(company, nullptr, pair.main.data(), pair.ext.data(), nsu.c_str(),
                                date),
                  ZV_OK);
        return pair;
    }
};

using Marks = std::vector<std::string>;

TEST_F(JournalSearch, AForwardSearchBeginsRightAfterTheBaseIndex) {
    write_config("conflog.ini", "[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=15000\n");
    define_module(com_empresa);
    const TrnPair first = insert("EMP00002", "A");
    insert("EMP00002", "B");
    EXPECT_EQ(first.nsu(), "465001");  // index 15001 of 15 March

    BuscaLog* busca = nullptr;
    ASSERT_EQ(ZV_LogIniciaBusca(&busca, "EMP00002", nullptr, nullptr, nullptr, BUSCA_LOG_FRENTE),
              ZV_OK);
    TrnPair got;
    ASSERT_EQ(ZV_LogLeBusca(busca, got.main.data(), got.ext.data()), ZV_OK);
    EXPECT_EQ(got.nsu(), "465001");
    EXPECT_EQ(got.mark(), "A");
    EXPECT_EQ(got.ext_mark(), "A");
    int32_t end = 0;
    EXPECT_EQ(walk(busca, &end), Marks{"B"});
    EXPECT_EQ(end, ZV_FINISHED);
    // The end stays the end.
    EXPECT_EQ(ZV_LogLeBusca(busca, got.main.data(), nullptr), ZV_FINISHED);
    EXPECT_EQ(ZV_LogFinalizaBusca(&busca), ZV_OK);
}

TEST_F(JournalSearch, TheDirectionSetsTheOrderAndAStartNsuRunsForward) {
    std::vector<TrnPair> pairs;
    for (const char* mark : {"A", "B", "C", "D"}) pairs.push_back(insert("EMP00002", mark));
    struct Case {
        const char* name;
        int32_t direction;
        int start;  // index into pairs of the start NSU, -1 for none
        Marks expected;
    };
    const Case cases[] = {
        {"forward", BUSCA_LOG_FRENTE, -1, {"A", "B", "C", "D"}},
        {"backward", BUSCA_LOG_TRAS, -1, {"D", "C", "B", "A"}},
        {"forward from B", BUSCA_LOG_FRENTE, 1, {"B", "C", "D"}},
        {"backward asked, from C", BUSCA_LOG_TRAS, 2, {"C", "D"}},
        {"from the first record", BUSCA_LOG_TRAS, 0, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nsu = c.start >= 0 ? pairs[c.start].nsu() : "";
        EXPECT_EQ(search("EMP00002", c.direction, c.start >= 0 ? nsu.c_str() : nullptr),
                  c.expected);
    }
}

TEST_F(JournalSearch, AStartThatFindsNothingLeavesNoHandle) {
    insert("EMP00002", "A");
    empty_pair("EMP00004");
    int dummy = 0;
    struct Case {
        const char* name;
        const char* company;
        const char* date;
        const char* nsu;
        int32_t expected;
    };
    const Case cases[] = {
        {"a company without file", "EMP00003", nullptr, nullptr, ZV_FINISHED},
        {"no company has a file of the day", nullptr, "0310", nullptr, ZV_FINISHED},
        {"a company's file without record", "EMP00004", nullptr, nullptr, ZV_ENODATA},
        {"a start NSU outside the file", "EMP00002", nullptr, "469999", ZV_EACCES},
        {"a bad date", "EMP00002", "1340", nullptr, ZV_EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* busca = reinterpret_cast<BuscaLog*>(&dummy);
        EXPECT_EQ(ZV_LogIniciaBusca(&busca, c.company, nullptr, c.date, c.nsu, BUSCA_LOG_TRAS),
                  c.expected);
        EXPECT_EQ(busca, nullptr);
    }
}

TEST_F(JournalSearch, ASearchOverAllCompaniesVisitsTheCompaniesWithARecordFile) {
    empty_pair("EMP00002");
    insert("EMP00004", "D1");
    insert("EMP00009", "N1");  // a file of the day, but no company record file
    write_config("EMP0009.cnf", "record");
    write_config("EMP00009.txt", "record");
    // The empty file of the first company does not hide the others.
    EXPECT_EQ(search(nullptr, BUSCA_LOG_TRAS), Marks{"D1"});
    EXPECT_EQ(search("EMP00009", BUSCA_LOG_TRAS), Marks{"N1"});
}

TEST_F(JournalSearch, RecordsOfAnotherNetworkArePassedOver) {
    define_module([](DefinicaoLog& definicao) {
        com_empresa(definicao);
        definicao.chave_rede = {50, 2};
    });
    auto of_network = [&](const char* company, const char* mark, uint16_t network) {
        TrnPair pair(company, mark);
        pair.main[50] = static_cast<uint8_t>(network & 0xFF);
        pair.main[51] = static_cast<uint8_t>(network >> 8);
        EXPECT_EQ(zvtest::insert_trn(pair, company), ZV_OK);
    };
    of_network("EMP00002", "A", 265);
    of_network("EMP00002", "B", 112);
    of_network("EMP00002", "C", 265);
    of_network("EMP00004", "D", 112);
    EXPECT_EQ(search("EMP00002", BUSCA_LOG_TRAS), (Marks{"C", "A"}));
    EXPECT_EQ(search(nullptr, BUSCA_LOG_FRENTE), (Marks{"A", "C"}));
}

TEST_F(JournalSearch, AGroupFileIsSearchedOnceAndOneCompanySeesOnlyItsRecords) {
    insert("EMP00001", "A1");
    insert("EMP00003", "B1");
    insert("EMP00001", "A2");
    insert("EMP00002", "C1");
    insert("EMP00003", "B2");
    ASSERT_TRUE(zvtest::exists(root_ / "log/grupos/GRP001/LOG_0315.265"));
    struct Case {
        const char* name;
        const char* company;
        int32_t direction;
        Marks expected;
    };
    const Case cases[] = {
        // EMP00001 and EMP00003 share the group file: it comes once, with the first of them.
        {"all companies backward", nullptr, BUSCA_LOG_TRAS, {"B2", "A2", "B1", "A1", "C1"}},
        {"all companies forward", nullptr, BUSCA_LOG_FRENTE, {"A1", "B1", "A2", "B2", "C1"}},
        {"one company of the group", "EMP00001", BUSCA_LOG_TRAS, {"A2", "A1"}},
        {"the other company of the group", "EMP00003", BUSCA_LOG_FRENTE, {"B1", "B2"}},
        {"a company of its own", "EMP00002", BUSCA_LOG_TRAS, {"C1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search(c.company, c.direction), c.expected);
    }
}

TEST_F(JournalSearch, ARewriteChangesTheRecordLastRead) {
    insert("EMP00001", "A1");
    const TrnPair b1 = insert("EMP00003", "B1");
    const TrnPair a2 = insert("EMP00001", "A2");
    struct Case {
        const char* name;
        const char* company;  // of the search; NULL for all
        const TrnPair* target;
        const char* target_company;
        int reads;  // records read before the target is the last one
    };
    const Case cases[] = {
        {"one-company search", "EMP00003", &b1, "EMP00003", 1},
        {"search over all companies, another company's record", nullptr, &b1, "EMP00003", 2},
        {"search over all companies, the first company's record", nullptr, &a2, "EMP00001", 1},
    };
    uint8_t state = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuscaLog* busca = nullptr;
        ASSERT_EQ(ZV_LogIniciaBusca(&busca, c.company, nullptr, nullptr, nullptr, BUSCA_LOG_TRAS),
                  ZV_OK);
        TrnPair got;
        // Nothing read yet: nothing to rewrite.
        EXPECT_EQ(ZV_LogGravaBusca(busca, got.main.data(), nullptr, 0), ZV_EINVAL);
        for (int i = 0; i < c.reads; ++i)
            ASSERT_EQ(ZV_LogLeBusca(busca, got.main.data(), got.ext.data()), ZV_OK);
        ASSERT_EQ(got.mark(), c.target->mark());
        got.main[TRN_OFFSET_ESTADO] = ++state;
        got.ext[20] = state;
        EXPECT_EQ(ZV_LogGravaBusca(busca, got.main.data(), got.ext.data(), 0), ZV_OK);
        ZV_LogFinalizaBusca(&busca);
        const TrnPair after = stored(c.target_company, c.target->nsu());
        EXPECT_EQ(after.main[TRN_OFFSET_ESTADO], state);
        EXPECT_EQ(after.ext[20], state);
        EXPECT_EQ(after.mark(), c.target->mark());
    }
}

TEST_F(JournalSearch, AScanVisitsTodayAndThePastDaysNewestFirst) {
    insert("EMP00002", "X12", "0312");
    insert("EMP00002", "D13", "0313");
    insert("EMP00002", "D14a", "0314");
    insert("EMP00002", "D14b", "0314");
    insert("EMP00002", "T1");
    insert("EMP00004", "U1");
    insert("EMP00002", "T2");
    insert("EMP00001", "G1");  // the group file of EMP00001 and EMP00003
    insert("EMP00003", "G2");
    ASSERT_EQ(ZV_LogVarreTudo(2, per_record, nullptr, nullptr, 0), ZV_OK);
    std::vector<std::string> seen;
    for (const Visit& v : visits()) {
        seen.push_back(v.date + ":" + v.mark);
        EXPECT_EQ(v.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(seen, (Marks{"0315:G2", "0315:G1", "0315:T2", "0315:T1", "0315:U1", "0314:D14b",
                           "0314:D14a", "0313:D13"}));
}

TEST_F(JournalSearch, AScanRewritesOnRequestAndAStopEndsOnlyThatDay) {
    const TrnPair t1 = insert("EMP00002", "T1");
    const TrnPair t2 = insert("EMP00002", "T2");
    const TrnPair t3 = insert("EMP00002", "T3");
    const TrnPair y1 = insert("EMP00002", "Y1", "0314");
    answers()["T3"] = VARREDURA_LOG_GRAVA;
    answers()["T2"] = VARREDURA_LOG_GRAVA | VARREDURA_LOG_PARA_DIA;
    answers()["Y1"] = VARREDURA_LOG_PARA_DIA;  // a stop without rewrite
    ASSERT_EQ(ZV_LogVarreTudo(1, per_record, nullptr, nullptr, 0), ZV_OK);
    std::vector<std::string> seen;
    for (const Visit& v : visits()) seen.push_back(v.date + ":" + v.mark);
    EXPECT_EQ(seen, (Marks{"0315:T3", "0315:T2", "0314:Y1"}));
    EXPECT_EQ(stored("EMP00002", t3.nsu()).main[TRN_OFFSET_ESTADO], 91);
    EXPECT_EQ(stored("EMP00002", t2.nsu()).main[TRN_OFFSET_ESTADO], 91);
    EXPECT_EQ(stored("EMP00002", t1.nsu()).main[TRN_OFFSET_ESTADO], 0);
    EXPECT_EQ(stored("EMP00002", y1.nsu(), "0314").main[TRN_OFFSET_ESTADO], 0);
}

TEST_F(JournalSearch, AScanPassesOverARecordCutShortAndReachesTheOlderOnes) {
    insert("EMP00002", "T1");
    insert("EMP00002", "T2");
    // The newest slot holds only part of a record, as a write the system never finished leaves.
    ContextoLog contexto = context("EMP00002", zvtest::local_time(2026, 3, 15, 12), 1);
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    FILE* log = std::fopen(definicao.path_log, "ab");
    ASSERT_NE(log, nullptr) << definicao.path_log;
    const std::vector<uint8_t> part(100, 'Z');
    ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), log), part.size());
    std::fclose(log);

    ASSERT_EQ(ZV_LogVarreTudo(0, per_record, nullptr, nullptr, 0), ZV_OK);
    std::vector<std::string> seen;
    for (const Visit& v : visits()) seen.push_back(v.mark);
    EXPECT_EQ(seen, (Marks{"T2", "T1"}));
}

// What a scan does to the day's main files, seen through the system-call table: their opens,
// the takings of their byte-0 lock (the byte of the file's inode in its folder's lock file) and
// their reads, each read checked to be made while that file's lock is held.
struct VigiaPrincipal {
    static inline std::atomic<int> aberturas{0}, travas{0}, leituras{0}, leituras_sem_trava{0};
    static inline std::mutex mutex;
    // The bytes each lock file descriptor holds, with the lock file's folder.
    static inline std::map<int, std::pair<std::string, std::set<off_t>>> travados;

    static std::string alvo(int fd) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char texto[1024];
        const ssize_t n = readlink(link, texto, sizeof texto - 1);
        return n > 0 ? std::string(texto, static_cast<size_t>(n)) : std::string();
    }
    static std::string pasta(const std::string& caminho) {
        return caminho.substr(0, caminho.rfind('/'));
    }
    static int open(const char* path, int flags, mode_t mode) {
        if (std::strstr(path, "LOG_") != nullptr) ++aberturas;
        return ZV_FileSyscallsDefault()->open(path, flags, mode);
    }
    static int lock(int fd, int command, struct flock* regiao) {
        const int rc = ZV_FileSyscallsDefault()->lock(fd, command, regiao);
        const std::string caminho = alvo(fd);
        if (rc == 0 && command != F_OFD_GETLK && caminho.ends_with("/.trava")) {
            std::lock_guard<std::mutex> guard(mutex);
            auto& [onde, bytes] = travados[fd];
            onde = pasta(caminho);
            if (regiao->l_type != F_UNLCK) {
                bytes.insert(regiao->l_start);
                ++travas;
                bytes_na_trava = 0;
            } else if (regiao->l_start == 0 && regiao->l_len == 0) {
                bytes.clear();
            } else {
                bytes.erase(regiao->l_start);
            }
        }
        return rc;
    }
    // Whether a lock file of the folder of the main file fd holds the byte of its inode.
    static bool travado(int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return false;
        const std::string onde = pasta(alvo(fd));
        const off_t byte = static_cast<off_t>(st.st_ino & INT64_MAX);
        std::lock_guard<std::mutex> guard(mutex);
        for (const auto& [descritor, trava] : travados)
            if (trava.first == onde && trava.second.count(byte) != 0) return true;
        return false;
    }
    static ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
        if (alvo(fd).find("/LOG_") != std::string::npos) {
            ++leituras;
            if (!travado(fd)) {
                ++leituras_sem_trava;
            } else {
                bytes_na_trava += size;
                maior_na_trava = std::max(maior_na_trava.load(), bytes_na_trava.load());
            }
        }
        return ZV_FileSyscallsDefault()->pread(fd, buffer, size, offset);
    }
    // The bytes of main files read since the last taking of a lock, and their most under one
    // hold.
    static inline std::atomic<size_t> bytes_na_trava{0}, maior_na_trava{0};
    static void zera() {
        aberturas = travas = leituras = leituras_sem_trava = 0;
        bytes_na_trava = maior_na_trava = 0;
        std::lock_guard<std::mutex> guard(mutex);
        travados.clear();
    }
};

// The scan opens a day's files once, not once a record, and reads its records in lots, each
// under one hold of the main file's byte-0 lock: every read of the main file is made while the
// lock is held, and the lock is taken about once for every 32 records.
TEST_F(JournalSearch, AScanOpensTheDayFilesOnceAndReadsInLotsUnderTheLock) {
    constexpr int kRegistros = 100;
    for (int i = 0; i < kRegistros; ++i) insert("EMP00002", ("S" + std::to_string(i)).c_str());
    int32_t result = ZV_OK;
    // The counts start from nothing, whatever a test before this one counted.
    VigiaPrincipal::zera();
    {
        zvtest::SyscallsPatch patch;
        patch->open = VigiaPrincipal::open;
        patch->lock = VigiaPrincipal::lock;
        patch->pread = VigiaPrincipal::pread;
        result = ZV_LogVarreTudo(2, per_record, nullptr, nullptr, 0);
    }
    ASSERT_EQ(result, ZV_OK);
    ASSERT_EQ(visits().size(), static_cast<size_t>(kRegistros));
    EXPECT_EQ(visits().front().mark, "S" + std::to_string(kRegistros - 1));
    EXPECT_EQ(visits().back().mark, "S0");
    EXPECT_LE(VigiaPrincipal::aberturas.load(), 1);
    EXPECT_GE(VigiaPrincipal::leituras.load(), kRegistros);
    EXPECT_EQ(VigiaPrincipal::leituras_sem_trava.load(), 0);
    // The positioning's hold, then one a lot of 32.
    EXPECT_LE(VigiaPrincipal::travas.load(), 1 + (kRegistros + 31) / 32);
}

// With the chronological skip, two idle hours leave tens of thousands of slots no record took
// between the records before the skip and those after it. Every walk that crosses them (a
// PDV's undo look-up that finds nothing of its terminal after the skip, one that finds a record
// from before it, a scan, a forward search) finds what it found before, reads the run in blocks
// of 256 slots rather than a slot a read, and holds the main file's lock over at most the slot
// at the position and one block of the run at a time, so that a writer (a purchase) never
// waits for the whole run.
TEST_F(JournalSearch, ARunOfSkippedSlotsIsReadInBlocksAndNeverUnderOneHoldOfTheLock) {
    write_config("conflog.ini", "[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\n"
                                "HabilitaSkipCronico=1\nIntervaloHorasSkipCronico=1\n");
    define_module(com_chaves);
    const auto keyed = [&](const char* mark, const char* key, char type) {
        TrnPair pair("EMP00002", mark);
        std::memcpy(pair.main.data() + kChaveDesfaz.offset, key, 8);
        pair.main[kTipoDesfaz.offset] = static_cast<uint8_t>(type);
        EXPECT_EQ(zvtest::insert_trn(pair, "EMP00002"), ZV_OK) << mark;
    };
    const std::string pasta = root_ / "log/empresas/EMP00002";
    const int64_t agora = zvtest::local_time(2026, 3, 15, 12);
    keyed("A1", "TERM0001", 'C');
    keyed("A2", "TERM0002", 'C');
    // The day's files last written two hours before the next insert, which skips.
    const struct timespec tempos[2] = {{static_cast<time_t>(agora), 0},
                                       {static_cast<time_t>(agora), 0}};
    for (const char* nome : {"/LOG_0315.265", "/EXT_0315.265"})
        ASSERT_EQ(utimensat(AT_FDCWD, (pasta + nome).c_str(), tempos, 0), 0) << nome;
    clock_.set(agora + 2 * 3600);
    keyed("B1", "TERM0002", 'D');

    // The run: from the slot after A2 (index 2) up to the base the skip set, read from the
    // header; B1 lies right above the base, the file's last slot.
    std::string cabecalho(120, '\0');
    {
        const int fd = open((pasta + "/LOG_0315.265").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pread(fd, cabecalho.data(), cabecalho.size(), 0), 120);
        close(fd);
    }
    uint32_t base = 0;
    std::memcpy(&base, cabecalho.data() + 35, 4);  // little-endian, as the tests run
    struct stat st {};
    ASSERT_EQ(stat((pasta + "/LOG_0315.265").c_str(), &st), 0);
    const size_t slot = static_cast<size_t>(st.st_size) / (base + 2);
    ASSERT_EQ(static_cast<size_t>(st.st_size) % (base + 2), 0u);
    const uint32_t run = base - 2;
    ASSERT_GT(run, 20000u);

    struct Caso {
        const char* walk;
        std::function<void()> anda;
    };
    const Caso casos[] = {
        {"an undo look-up of a terminal with no record",
         [] {
             TrnPair out;
             // Not today; the day before has no file.
             EXPECT_EQ(ZV_LogLeCacheDesfaz("EMP00002", "TERM0009", out.main.data(),
                                           out.ext.data(), 'C'),
                       ZV_FINISHED);
         }},
        {"an undo look-up of a record before the skip",
         [] {
             TrnPair out;
             EXPECT_EQ(ZV_LogLeCacheDesfaz("EMP00002", "TERM0002", out.main.data(),
                                           out.ext.data(), 'C'),
                       ZV_OK);
             EXPECT_EQ(out.mark(), "A2");
         }},
        {"a scan",
         [] {
             EXPECT_EQ(ZV_LogVarreTudo(0, per_record, nullptr, nullptr, 0), ZV_OK);
             std::vector<std::string> seen;
             for (const Visit& v : visits()) seen.push_back(v.mark);
             EXPECT_EQ(seen, (std::vector<std::string>{"B1", "A2", "A1"}));
         }},
        {"a forward search",
         [] {
             EXPECT_EQ(search("EMP00002", BUSCA_LOG_FRENTE),
                       (std::vector<std::string>{"A1", "A2", "B1"}));
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.walk);
        visits().clear();
        VigiaPrincipal::zera();
        {
            zvtest::SyscallsPatch patch;
            patch->lock = VigiaPrincipal::lock;
            patch->pread = VigiaPrincipal::pread;
            c.anda();
        }
        // In blocks: the run's reads, and a few for the records and the ends of the run.
        EXPECT_LE(VigiaPrincipal::leituras.load(), run / 256 + 40);
        // Under one hold: the slot at the position and one block of the run, and a lot's
        // records (a scan's 32 at most: one slot each, and each record read once).
        EXPECT_LE(VigiaPrincipal::maior_na_trava.load(), (1 + 256 + 2 * 32) * slot)
            << "of a run of " << run * slot << " bytes";
    }
}

TEST_F(JournalSearch, AScanRunsOnItsOwnThreadWhenAskedFor) {
    insert("EMP00002", "T1");
    insert("EMP00002", "T2");
    ZV_THREAD* thread = nullptr;
    ASSERT_EQ(ZV_LogVarreTudo(0, per_record, nullptr, &thread, 0), ZV_OK);
    ASSERT_NE(thread, nullptr);
    int32_t code = -1;
    ASSERT_EQ(ZV_ThreadJoin(&thread, &code), ZV_OK);
    EXPECT_EQ(code, ZV_OK);
    ASSERT_EQ(visits().size(), 2u);
    for (const Visit& v : visits()) EXPECT_NE(v.thread, std::this_thread::get_id());
    EXPECT_EQ(visits()[0].mark, "T2");
}

TEST_F(JournalSearch, TheAlternativeCallbackGetsTheUserBufferAndStopsTheDay) {
    insert("EMP00002", "T1");
    insert("EMP00002", "T2");
    insert("EMP00002", "T3");
    g_user_zeroed = false;
    ASSERT_EQ(ZV_LogVarreTudo(0, nullptr, alternative, nullptr, kUserSize), ZV_OK);
    ASSERT_EQ(visits().size(), 2u);
    EXPECT_EQ(visits()[0].mark, "T3");
    EXPECT_EQ(visits()[1].mark, "T2");
    EXPECT_TRUE(g_user_zeroed);

    // The per-record callback, when given, is the one called.
    visits().clear();
    ASSERT_EQ(ZV_LogVarreTudo(0, per_record, alternative, nullptr, kUserSize), ZV_OK);
    EXPECT_EQ(visits().size(), 3u);
}

TEST_F(JournalSearch, TheKeyLookUpsAnswer2WithZeroedBuffersWithoutTheirKeys) {
    insert("EMP00002", "T1");
    TrnPair out;
    std::fill(out.main.begin(), out.main.end(), 0xAA);
    std::fill(out.ext.begin(), out.ext.end(), 0xAA);
    EXPECT_EQ(ZV_LogLeCacheDesfaz("EMP00002", "TERM0001", out.main.data(), out.ext.data(), 'C'),
              ZV_ENOENT);
    EXPECT_EQ(out.main, std::vector<uint8_t>(TRN_TAM_REGISTRO, 0));
    EXPECT_EQ(out.ext, std::vector<uint8_t>(TRN_TAM_COMPLEMENTAR, 0));
    std::fill(out.main.begin(), out.main.end(), 0xAA);
    EXPECT_EQ(ZV_LogLeCacheCancel("EMP00002", nullptr, out.main.data(), out.ext.data(), "1",
                                  nullptr),
              ZV_ENOENT);
    EXPECT_EQ(out.main, std::vector<uint8_t>(TRN_TAM_REGISTRO, 0));
}

TEST_F(JournalSearch, TheCancelLookUpFindsTodayThenYesterdayByNumber) {
    define_module(com_chaves);
    auto keyed = [&](const char* mark, const char* key, const char* date) {
        TrnPair pair("EMP00002", mark);
        std::memcpy(pair.main.data() + kChaveCancel.offset, key, std::strlen(key));
        EXPECT_EQ(zvtest::insert_trn(pair, "EMP00002", date), ZV_OK);
    };
    keyed("Y0", "000000000777", "0314");
    keyed("Y1", "000000123456", "0314");
    keyed("T1", "000000000777", nullptr);
    keyed("T2", "000000000888", nullptr);
    struct Case {
        const char* key;
        const char* date;
        int32_t expected;
        const char* mark;
    };
    const Case cases[] = {
        {"777", "0315", ZV_OK, "T1"},         // today's record, not yesterday's
        {"777", nullptr, ZV_OK, "T1"},
        {"123456", "0315", ZV_OK, "Y1"},      // only yesterday has it
        {"0000123456", "0315", ZV_OK, "Y1"},  // the same number
        {"555", "0315", ZV_ENOENT, ""},       // neither that day nor the day before
        {"888", "0314", ZV_FINISHED, ""},     // the day before has no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TrnPair out;
        std::fill(out.ext.begin(), out.ext.end(), 0xAA);
        EXPECT_EQ(ZV_LogLeCacheCancel("EMP00002", nullptr, out.main.data(), out.ext.data(), c.key,
                                      c.date),
                  c.expected);
        EXPECT_EQ(out.mark(), c.mark);
        EXPECT_EQ(out.ext_mark(), c.mark);
    }
}

TEST_F(JournalSearch, TheUndoLookUpFindsTodayThenYesterdayByKeyAndType) {
    define_module(com_chaves);
    auto keyed = [&](const char* mark, const char* key, char type, const char* date) {
        TrnPair pair("EMP00002", mark);
        std::memcpy(pair.main.data() + kChaveDesfaz.offset, key, 8);
        pair.main[kTipoDesfaz.offset] = static_cast<uint8_t>(type);
        EXPECT_EQ(zvtest::insert_trn(pair, "EMP00002", date), ZV_OK);
    };
    keyed("Y1", "TERM0001", 'C', "0314");
    keyed("Y2", "TERM0002", 'C', "0314");
    keyed("T1", "TERM0001", 'C', nullptr);
    keyed("T2", "TERM0001", 'D', nullptr);
    struct Case {
        const char* key;
        char type;
        int32_t expected;
        const char* mark;
    };
    const Case cases[] = {
        {"TERM0001", 'C', ZV_OK, "T1"},
        {"TERM0001", 'D', ZV_OK, "T2"},
        {"TERM0002", 'C', ZV_OK, "Y2"},
        {"TERM0002", 'D', ZV_ENOENT, ""},
        {"TERM0003", 'C', ZV_ENOENT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + c.type);
        TrnPair out;
        EXPECT_EQ(ZV_LogLeCacheDesfaz("EMP00002", c.key, out.main.data(), out.ext.data(), c.type),
                  c.expected);
        EXPECT_EQ(out.mark(), c.mark);
    }
}

}  // namespace
