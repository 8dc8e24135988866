// What members of the root's group can make korvessa tell the operator, on the real program: the
// back office's decisions that cannot act, many and of many kinds, and every message slot held by
// entries korvessa cannot set aside. The operator's message file gets one message per cause and
// sender an interval, with its count, and the stop's lines; no message is lost in silence.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cenario_korvessa.h"
#include "framework/frontmsg.h"
#include "paylnk/paylnk.h"
#include "runtime/path.h"
#include "processo_korvessa.h"
#include "support/child_process.h"
#include "support/contas_descartaveis.h"
#include "support/fuse_holder.h"
#include "support/pdvpeer/switch_side.h"

namespace {

namespace fs = std::filesystem;
using korvessatest::codigo;
using korvessatest::espera;
using korvessatest::kEmpresa;
using korvessatest::kEspera;
using korvessatest::kTerminal;

// One decision as libpaylnk sends it: its function, its block (MMDD, NSU and a network code, or
// anything a member writes) and its company.
struct Decisao {
    uint8_t funcao;
    std::string bloco;
    std::string empresa = kEmpresa;
};

// The lines of the message texts (one a file).
std::vector<std::string> linhas(const std::string& textos) {
    std::vector<std::string> todas;
    size_t de = 0;
    for (size_t ate; (ate = textos.find('\n', de)) != std::string::npos; de = ate + 1)
        todas.push_back(textos.substr(de, ate - de));
    return todas;
}

// What the message file says of one kind (its text): the lines that begin with it, and the
// occurrences they account for (a line as it is: one; a count told on its own, which ends with
// "(mais N vezes nos S s anteriores)": N; an occurrence that carries the count of those before
// it: N + 1).
struct Contagem {
    size_t linhas = 0;
    size_t ocorrencias = 0;
};
Contagem conta(const std::vector<std::string>& mensagens, const std::string& tipo) {
    Contagem c;
    for (const std::string& m : mensagens) {
        if (m.rfind(tipo, 0) != 0) continue;
        ++c.linhas;
        const size_t mais = m.find(" (mais ", tipo.size());
        if (mais == tipo.size()) {
            const size_t fim = m.find(" anteriores)", mais);
            const bool so_a_conta = fim != std::string::npos && fim + 12 == m.size();
            c.ocorrencias += std::strtoul(m.c_str() + mais + 7, nullptr, 10) + (so_a_conta ? 0 : 1);
        }
        else if (m.size() == tipo.size() || m[tipo.size()] == ' ')
            c.ocorrencias += 1;
    }
    return c;
}

class MensagensDoMembro : public ::testing::Test, protected korvessatest::Cenario {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepara()); }
    void TearDown() override { encerra(); }

    // Three (or quantos) back-office users of the PDV key's group (throwaway accounts),
    // korvessa started beside the fake host with the spool given to that group, and an approved
    // purchase confirmed (*confirmada: a record whose state takes no further decision).
    void tres_membros_e_uma_venda(RegistroTrn* confirmada, size_t quantos = 3) {
        uid_t primeiro = 0;
        if (!conta_da_retaguarda(&primeiro, &grupo_chave_))
            GTEST_SKIP() << "no throwaway accounts to be the back office's users (needs root)";
        membros_.push_back(primeiro);
        const group* g = getgrgid(grupo_chave_);
        ASSERT_NE(g, nullptr);
        const std::string grupo = g->gr_name;
        for (size_t i = 1; i < quantos; ++i) {
            std::string nome;
            const uid_t u = contas_retaguarda_->NovoUsuario(grupo, {}, &nome);
            ASSERT_NE(u, static_cast<uid_t>(-1));
            membros_.push_back(u);
        }
        ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
        {
            const zvtest::SwitchRole papel;   // the switch's masking writes the key file
            ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
        }
        ASSERT_NO_FATAL_FAILURE(da_o_grupo_a_chave(grupo_chave_));
        ASSERT_NO_FATAL_FAILURE(inicia_host());
        aponta_comunic(host_->url(), ca_.caFolder);
        ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
        ASSERT_NO_FATAL_FAILURE(da_o_spool_ao_grupo(grupo_chave_));
        ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
        *confirmada = ultimo();
        ASSERT_EQ(envia_como(membros_[0], {{134, bloco(*confirmada)}}), 0);
        ASSERT_TRUE(espera_estado(*confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA)) << diagnostico();
        ASSERT_TRUE(espera_spool_vazio()) << diagnostico();
    }
    static std::string bloco(const RegistroTrn& r) { return std::string(r.Data) + r.Nsu + "00"; }

    // The member sends each decision through libpaylnk, as relkorvo does. 0, or the failed step.
    int envia_como(uid_t membro, const std::vector<Decisao>& decisoes) {
        const gid_t grupo_raiz = zvtest::group_of(root_.path());
        return zvtest::run_in_child([&] {
            if (!pdvpeer::BecomeKeyUser(membro, grupo_chave_, grupo_raiz)) return 100;
            if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
            for (const Decisao& d : decisoes)
                if (_EnviaFimTrnKorvoZ(d.funcao, 1, 0, d.bloco.data(),
                                       static_cast<uint16_t>(d.bloco.size()),
                                       d.empresa.c_str()) != 0)
                    return 2;
            return _DisconectaKorvo();
        });
    }
    bool espera_spool_vazio(int espera_ms = kEspera) {
        return espera([&] { return zvtest::names_in(root_ / "spool.265").empty(); }, espera_ms);
    }
    // SIGTERM, and the end with 0.
    void para() {
        korvessa_->sinaliza(SIGTERM);
        const int status = korvessa_->espera_fim(kEspera);
        EXPECT_TRUE(saiu_com_zero(status)) << status << diagnostico();
        korvessa_.reset();
        peer_.reset();
    }
    std::string quem(uid_t u) const {
        char texto[128];
        ZV_PathOwnerText(u, texto, sizeof texto);
        return texto;
    }

    gid_t grupo_chave_ = 0;
    std::vector<uid_t> membros_;
};

// 300 decisions that cannot act from one member (no such record), then three members rotating
// the five kinds libpaylnk lets a member cause (134 and 135 of an unknown company and of no
// record, and a 135 on a settled record) three times over: each decision is audited, and the message file
// gets one message per cause and sender, the first with its record's key, and once with the count
// of the others (at the latest at the stop); every occurrence is accounted for, no text the
// member wrote appears but in a first message, and the stop's two lines are written.
TEST_F(MensagensDoMembro, DecisionsThatCannotActAreToldOnceACauseAndSenderWithTheirCount) {
    RegistroTrn confirmada{};
    ASSERT_NO_FATAL_FAILURE(tres_membros_e_uma_venda(&confirmada));
    if (IsSkipped()) return;
    const std::string ausente = std::string(confirmada.Nsu) == "999999" ? "999998" : "999999";
    const std::string sem_registro = std::string(confirmada.Data) + ausente + "00";
    constexpr size_t kMuitas = 300;
    ASSERT_EQ(envia_como(membros_[0], std::vector<Decisao>(kMuitas, {134, sem_registro})), 0);
    ASSERT_TRUE(espera_spool_vazio(4 * kEspera)) << diagnostico();

    struct Tipo {
        uint8_t funcao;
        std::string bloco;
        std::string empresa;
        std::string causa;
    };
    const std::vector<Tipo> tipos = {
        {134, bloco(confirmada), "LOJA9999", "empresa desconhecida"},
        {135, bloco(confirmada), "LOJA9999", "empresa desconhecida"},
        {134, sem_registro, kEmpresa, "registro inexistente"},
        {135, sem_registro, kEmpresa, "registro inexistente"},
        {135, bloco(confirmada), kEmpresa, "o estado do registro nao aceita a decisao"},
    };
    constexpr size_t kVoltas = 3;
    for (size_t volta = 0; volta < kVoltas; ++volta)
        for (uid_t membro : membros_) {
            std::vector<Decisao> decisoes;
            for (const Tipo& t : tipos) decisoes.push_back({t.funcao, t.bloco, t.empresa});
            ASSERT_EQ(envia_como(membro, decisoes), 0);
        }
    ASSERT_TRUE(espera_spool_vazio()) << diagnostico();
    para();

    const std::vector<std::string> lidas = linhas(mensagens());
    const std::string texto = korvessatest::message_texts(root_.path());
    EXPECT_LT(lidas.size(), 80u) << texto;
    const auto tipo = [&](uint8_t funcao, const std::string& causa, uid_t membro) {
        return "Decisao " + std::to_string(funcao) + " da retaguarda sem efeito: " + causa +
               ", do " + quem(membro);
    };
    // The 300 of one member, and the one of the rotation's of the same kind.
    const std::string muitas = tipo(134, "registro inexistente", membros_[0]);
    const Contagem c = conta(lidas, muitas);
    EXPECT_EQ(c.ocorrencias, kMuitas + kVoltas) << texto;
    EXPECT_LE(c.linhas, 4u) << texto;
    for (uid_t membro : membros_)
        for (const Tipo& t : tipos) {
            const std::string k = tipo(t.funcao, t.causa, membro);
            const Contagem ck = conta(lidas, k);
            EXPECT_EQ(ck.ocorrencias, k == muitas ? kMuitas + kVoltas : kVoltas) << k << texto;
            EXPECT_GE(ck.linhas, 2u) << k << texto;
            EXPECT_LE(ck.linhas, 4u) << k << texto;
        }
    // The record's key the member wrote comes only with the first of a kind's interval.
    size_t com_chave = 0;
    for (const std::string& m : lidas) com_chave += m.find("| NSU " + ausente) != std::string::npos;
    EXPECT_LE(com_chave, 2 * (membros_.size() * 2 + 1)) << texto;
    EXPECT_NE(texto.find("Encerramento pedido"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Encerramento concluido"), std::string::npos) << texto;
    // The audit has each.
    const std::string a = audit();
    size_t auditadas = 0;
    for (size_t em = a.find(muitas); em != std::string::npos; em = a.find(muitas, em + 1))
        ++auditadas;
    EXPECT_EQ(auditadas, kMuitas + kVoltas);
}


// Nine members rotate every kind they can cause (134 and 135 of an unknown company, of no
// record and of a settled record; a link and a too short file in the spool: more kinds than the
// whole table of the program's own kinds holds), one of them
// sends 300 decisions for a company without a configuration, then the host goes down and a
// SIGTERM comes. Nobody reads the message files meanwhile. The host's failure reaches the
// message file at once, the members' lines stay within their share of the summary (with their
// counts, and one line for the kinds beyond it), the company's code the member wrote only in
// the first line of an interval, and both stop lines are written; the audit has each of the
// company's failures.
TEST_F(MensagensDoMembro, TheHostsFailureAndTheStopReachTheOperatorWhateverMembersSend) {
    RegistroTrn confirmada{};
    constexpr size_t kMembros = 9;
    ASSERT_NO_FATAL_FAILURE(tres_membros_e_uma_venda(&confirmada, kMembros));
    if (IsSkipped()) return;
    const auto inicio = std::chrono::steady_clock::now();
    const std::string ausente = std::string(confirmada.Nsu) == "999999" ? "999998" : "999999";
    const std::string sem_registro = std::string(confirmada.Data) + ausente + "00";
    constexpr char kSemConfiguracao[] = "LOJA9999";
    constexpr size_t kMuitas = 300;
    ASSERT_EQ(envia_como(membros_[0], std::vector<Decisao>(kMuitas, {134, sem_registro,
                                                                    kSemConfiguracao})),
              0);
    const std::vector<Decisao> decisoes = {
        {134, bloco(confirmada), kSemConfiguracao}, {135, bloco(confirmada), kSemConfiguracao},
        {134, sem_registro, kEmpresa},              {135, sem_registro, kEmpresa},
        {134, bloco(confirmada), kEmpresa},         {135, bloco(confirmada), kEmpresa},
    };
    const std::string spool = root_ / "spool.265";
    const gid_t grupo_raiz = zvtest::group_of(root_.path());
    constexpr size_t kVoltas = 3;
    for (size_t volta = 0; volta < kVoltas; ++volta)
        for (uid_t membro : membros_) {
            ASSERT_EQ(envia_como(membro, decisoes), 0);
            // The spool's refusals: a link, and a file too short to be a request.
            const std::string nome = spool + "/m" + std::to_string(membro) + "v" +
                                     std::to_string(volta);
            ASSERT_EQ(zvtest::run_in_child([&] {
                          if (!pdvpeer::BecomeKeyUser(membro, grupo_chave_, grupo_raiz))
                              return 100;
                          if (symlink("/etc/passwd", (nome + "l").c_str()) != 0) return 1;
                          const int fd = open((nome + "c").c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                          if (fd < 0) return 2;
                          const bool escrito = write(fd, "curto", 5) == 5;
                          close(fd);
                          return escrito ? 0 : 3;
                      }),
                      0);
        }
    ASSERT_TRUE(espera_spool_vazio(4 * kEspera)) << diagnostico();

    // The host goes down: a purchase fails, and the operator hears it at once.
    host_.reset();
    EXPECT_EQ(codigo(envia(compra("2000"))), 131) << diagnostico();
    EXPECT_TRUE(espera([&] {
        const std::string m = mensagens();
        return m.find("Falha na conexao com host") != std::string::npos &&
               m.find("[Lib - WebSvc] retornou o erro") != std::string::npos;
    })) << diagnostico();
    para();
    // The intervals the run spanned bound what the summary may tell.
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - inicio)
                              .count();
    const size_t intervalos = 1 + static_cast<size_t>(segundos) / RESUMO_INTERVALO_S;

    const std::vector<std::string> lidas = linhas(mensagens());
    const std::string texto = korvessatest::message_texts(root_.path());
    EXPECT_NE(texto.find("Encerramento pedido"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Encerramento concluido"), std::string::npos) << texto;
    size_t dos_membros = 0, mais = 0, com_codigo = 0, sem_configuracao = 0;
    for (const std::string& m : lidas) {
        const bool de_membro = m.rfind("Decisao ", 0) == 0 || m.rfind("Pedido da pasta", 0) == 0;
        const bool excedentes = m.rfind("Mais ", 0) == 0;
        dos_membros += de_membro || excedentes;
        if (excedentes) {
            ++mais;
            EXPECT_NE(m.find(" usuario(s) nos "), std::string::npos) << m;
        }
        com_codigo += m.find(kSemConfiguracao) != std::string::npos;
        sem_configuracao += m.rfind("Inexiste arquivo de configuracao", 0) == 0;
    }
    // The members' share: its kinds, the first beyond it, and as many counts, an interval.
    EXPECT_LE(dos_membros, 2 * (RESUMO_TIPOS_MEMBROS + 1) * intervalos) << texto;
    EXPECT_GE(mais, 1u) << texto;
    EXPECT_LE(sem_configuracao, 2 * intervalos) << texto;
    EXPECT_GE(sem_configuracao, 1u) << texto;
    EXPECT_LE(com_codigo, (RESUMO_TIPOS_MEMBROS + 2) * intervalos) << texto;
    // The audit has each of the company's failures.
    const std::string a = audit();
    const std::string falha = "Inexiste arquivo de configuracao de empresa: ";
    size_t auditadas = 0;
    for (size_t em = a.find(falha); em != std::string::npos; em = a.find(falha, em + 1))
        ++auditadas;
    EXPECT_GE(auditadas, kMuitas + 2 * kVoltas * kMembros) << a;
}

// The front-end has read nothing for long: korvessa's own old messages hold more slots than
// members' lines may find taken, with a few left. Three members rotate the five kinds of
// decisions that cannot act (more lines than the slots left), then the host goes down and a
// SIGTERM comes: the members' lines are dropped (the audit has each decision), and the host's
// failure and both stop lines are written in the slots kept for them.
TEST_F(MensagensDoMembro, MembersLinesLeaveTheSlotsKeptForTheHostsFailureAndTheStop) {
    RegistroTrn confirmada{};
    ASSERT_NO_FATAL_FAILURE(tres_membros_e_uma_venda(&confirmada));
    if (IsSkipped()) return;
    // korvessa's unread messages, as it leaves them, in every free slot but the last twelve.
    constexpr int kLivres = 12;
    const std::string tmp = root_.path() + "/tmp";
    int tomados = 0;
    for (int n = 0; n < 100; ++n) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "/arq_%04d.msg", n);
        struct stat st{};
        if (lstat((tmp + nome).c_str(), &st) == 0) {
            ++tomados;
            continue;
        }
        if (tomados >= 100 - kLivres) continue;
        std::string registro = "korvessaantiga " + std::to_string(n);
        registro.resize(264, '\0');
        zvtest::put_file(tmp + nome, registro);
        ASSERT_EQ(chmod((tmp + nome).c_str(), 0640), 0);
        ++tomados;
    }
    ASSERT_EQ(tomados, 100 - kLivres);
    const std::string ausente = std::string(confirmada.Nsu) == "999999" ? "999998" : "999999";
    const std::string sem_registro = std::string(confirmada.Data) + ausente + "00";
    const std::vector<Decisao> decisoes = {
        {134, bloco(confirmada), "LOJA9999"}, {135, bloco(confirmada), "LOJA9999"},
        {134, sem_registro, kEmpresa},        {135, sem_registro, kEmpresa},
        {135, bloco(confirmada), kEmpresa},
    };
    for (uid_t membro : membros_) ASSERT_EQ(envia_como(membro, decisoes), 0);
    ASSERT_TRUE(espera_spool_vazio()) << diagnostico();
    const std::string a = audit();
    size_t auditadas = 0;
    for (size_t em = a.find(" da retaguarda sem efeito: "); em != std::string::npos;
         em = a.find(" da retaguarda sem efeito: ", em + 1))
        ++auditadas;
    EXPECT_EQ(auditadas, membros_.size() * decisoes.size()) << a;

    host_.reset();
    EXPECT_EQ(codigo(envia(compra("2000"))), 131) << diagnostico();
    EXPECT_TRUE(espera([&] {
        return mensagens().find("Falha na conexao com host") != std::string::npos;
    })) << diagnostico();
    para();
    const std::string texto = mensagens();
    EXPECT_NE(texto.find("Encerramento pedido"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Encerramento concluido"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("Decisao "), std::string::npos) << texto;
}

// Where the system refuses openat2, every message slot holding korvessa's own unread message (the
// front-end took none): they are korvessa's, not another user's. korvessa starts, sells and ends
// with 0; its messages meanwhile are dropped as where the system has openat2, no slot is said to
// be held by another user, and what the slots held is left as it was.
TEST_F(MensagensDoMembro, WithoutOpenat2ItsOwnUnreadMessagesAtEverySlotNameNoOtherUser) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    const std::string tmp = root_.path() + "/tmp";
    ASSERT_TRUE(fs::create_directories(tmp) || fs::is_directory(tmp));
    for (int n = 0; n < 100; ++n) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "/arq_%04d.msg", n);
        std::string registro = "korvessaantiga " + std::to_string(n);
        registro.resize(264, '\0');
        zvtest::put_file(tmp + nome, registro);
        ASSERT_EQ(chmod((tmp + nome).c_str(), 0640), 0);
    }
    const std::string antes = mensagens();
    openat2_recusado_ = ENOSYS;
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(2 * kEspera);
    EXPECT_TRUE(saiu_com_zero(status)) << status << diagnostico();
    EXPECT_EQ(audit().find("ocupados por entradas de outro usuario"), std::string::npos)
        << diagnostico();
    EXPECT_EQ(mensagens(), antes);
}

// Every message slot held by what korvessa cannot set aside: a member's mounts (servers that never
// answer), where the system has openat2 or refuses it (a member's plain file is set aside either
// way: without openat2 it is looked at without asking any file system). korvessa starts, sells
// and takes a decision that cannot act while its messages wait in memory; the audit names the
// member as the holder; once twenty slots free, the test (as the front-end) takes each message
// as it comes: the start's and the stop's lines all arrive, in order, and korvessa ends with 0.
// The decision's line is a line a sender causes at will: with every slot held it is not kept
// in memory, where it would take the room of korvessa's own (the audit has it).
class SlotsOcupados : public MensagensDoMembro, public ::testing::WithParamInterface<bool> {
  protected:
    bool sem_openat2() const { return GetParam(); }
    std::string slot(int n) const {
        char nome[32];
        std::snprintf(nome, sizeof nome, "/tmp/arq_%04d.msg", n);
        return root_.path() + nome;
    }
    // The front-end: takes every message file korvessa put in the slots freed, in the order
    // it finds them, into lidas_.
    void toma(const std::vector<int>& livres) {
        for (int n : livres) {
            struct stat st{};
            if (lstat(slot(n).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0)
                continue;
            const std::string bytes = zvtest::file_bytes(slot(n));
            if (bytes.size() == 264) lidas_.push_back(bytes.c_str() + 8);
            unlink(slot(n).c_str());
        }
    }
    bool lida(const std::string& texto) const {
        for (const std::string& l : lidas_)
            if (l.find(texto) != std::string::npos) return true;
        return false;
    }
    std::string lidas() const {
        std::string todas;
        for (const std::string& l : lidas_) todas += l + "\n";
        return todas;
    }
    std::vector<std::string> lidas_;
};

TEST_P(SlotsOcupados, EveryMessageIsWrittenOnceASlotFreesAndTheHolderIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "a member's entries and mounts need root";
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    const gid_t grupo = zvtest::group_of(root_.path());
    const std::string tmp = root_.path() + "/tmp";
    ASSERT_TRUE(fs::create_directories(tmp) || fs::is_directory(tmp));
    ASSERT_EQ(chown(tmp.c_str(), 0, grupo), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01770), 0);
    ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                  for (int n = 0; n < 100; ++n)
                      if (mkdir(slot(n).c_str(), 0755) != 0) return n + 1;
                  return 0;
              }),
              0);
    // The servers go before korvessa should a step fail (what waits on them then goes on).
    std::vector<std::unique_ptr<zvtest::FuseHolder>> servidores;
    for (int n = 0; n < 100; ++n) {
        servidores.emplace_back(new zvtest::FuseHolder(zvtest::FuseHolder::At(
            slot(n), zvtest::FuseHolder::Holds::kEverything, zvtest::kMemberUid)));
        ASSERT_TRUE(servidores.back()->Ready()) << "FUSE could not be mounted at " << n;
    }
    const auto perguntados = [&] {
        size_t n = 0;
        for (auto& s : servidores) n += s->AllRequests().size();
        return n;
    };
    openat2_recusado_ = sem_openat2() ? ENOSYS : 0;
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    // The holder named in the audit (the system log has it too).
    const std::string dono = "do " + zvtest::usuario_texto() + ": 100 nome(s), 100 montagem(ns)";
    EXPECT_TRUE(espera([&] {
        const std::string a = audit();
        return a.find("todos ocupados por entradas de outro usuario") != std::string::npos &&
               a.find(dono) != std::string::npos;
    })) << diagnostico();
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    const RegistroTrn r = ultimo();
    const std::string ausente = std::string(r.Nsu) == "999999" ? "999998" : "999999";
    std::string sem_efeito;
    if (!sem_openat2()) {
        // (Without openat2 the spool takes nothing, and says why.)
        ASSERT_EQ(zvtest::run_in_child([&] {
                      if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
                      const std::string b = std::string(r.Data) + ausente + "00";
                      if (_EnviaFimTrnKorvoZ(135, 1, 0, b.data(), 12, kEmpresa) != 0) return 2;
                      return _DisconectaKorvo();
                  }),
                  0);
        sem_efeito = "Decisao 135 da retaguarda sem efeito: registro inexistente, do usuario 0";
        EXPECT_TRUE(espera([&] { return audit().find(sem_efeito) != std::string::npos; }))
            << diagnostico();
    }
    EXPECT_EQ(perguntados(), 0u) << "a server was asked";
    // Nothing of korvessa's is in the folder yet: every slot is the member's.
    EXPECT_EQ(korvessatest::message_texts(root_.path()), "");

    // Twenty slots free (room for the stop's lines however slowly the front-end takes them):
    // the mounts go (with the member's folders).
    std::vector<int> livres;
    for (int n = 5; n < 100; n += 5) livres.push_back(n);
    livres.push_back(99);
    for (int n : livres) servidores[static_cast<size_t>(n)]->Release();
    EXPECT_TRUE(espera([&] {
        toma(livres);
        return lida("Versao");
    })) << lidas() << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    int status = -1;
    EXPECT_TRUE(espera([&] {
        toma(livres);
        status = korvessa_->espera_fim(0);
        return status != -1;
    })) << lidas() << diagnostico();
    toma(livres);
    EXPECT_TRUE(saiu_com_zero(status)) << status << lidas() << diagnostico();
    korvessa_.reset();
    peer_.reset();
    EXPECT_TRUE(lida("Encerramento pedido")) << lidas();
    EXPECT_TRUE(lida("Encerramento concluido")) << lidas();
    if (!sem_efeito.empty()) {
        EXPECT_FALSE(lida(sem_efeito)) << lidas();
    }
    EXPECT_EQ(perguntados(), 0u) << "a server was asked";
    // In order: the start's before the stop's.
    size_t versao = lidas_.size(), concluido = 0;
    for (size_t i = 0; i < lidas_.size(); ++i) {
        if (lidas_[i].find("Versao") != std::string::npos && versao == lidas_.size()) versao = i;
        if (lidas_[i].find("Encerramento concluido") != std::string::npos) concluido = i;
    }
    EXPECT_LT(versao, concluido) << lidas();
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotsOcupados, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MontagensSemOpenat2" : "Montagens");
                         });

}  // namespace
