// cfkorvo-sim: stands in for the configurator host program that loads Linkset2. It loads the
// library, reads its module descriptor (ObtemInformacoes), hands over its host record with a
// callback (CallBackInformacoes), builds its menu from the descriptor and creates the library's
// forms by class name through the form class registry; every callback is printed. Its window
// takes the keyboard and gives it to each form it opens, and gets it back when the form is gone,
// so that the forms can be driven by keys alone. A command-line mode calls the entry points that
// show no form.
//
//   cfkorvo-sim [options]                      the menu window (needs a display)
//   cfkorvo-sim [options] --descritor          prints the descriptor and ends
//   cfkorvo-sim [options] --abre <class>       creates the form of that class, shows it,
//                                              presses its "&Retornar" and ends
//   cfkorvo-sim [options] <entry point> <arguments...>
//       Versao | PegaConfigComunic <path> <network> <IF> [<first byte>]
//       | PegaListaRedeIF <path> [<buffer size>]
//       | GravarConfigComunic <path> <network> <IF> <address> <port> <address 2> <port 2>
//                             <size format> <size length>
//       | ExcluirConfigComunic <path> <network> <IF> | IncluirRegistroIf <path> <IF>
//       | IncluirRegistroRedeIf <path> <network> <IF> | VerificaCriaArquivoDefault <path> <IF>
//       | CopiarRegistroIf <path> <network> <IF> <charset> <network 2> <IF 2> <charset 2>
//       | ConfigComunic <path> <network> <IF> <charset>   (the library makes its own
//         QApplication: run it where Qt finds a platform, QT_QPA_PLATFORM=offscreen for one)
//       | Classes   (prints "classe <name> <1 registered, 0 not>" for the five form classes)
//
// Options: --biblioteca <liblinkset2.so> (default: the one of this build), --registra-antes
// <class> (registers a class of that name before the library is loaded), --rede <n>, --if <n>,
// --preambulo <text>, --nivel <n>, --mascara <n>, --certificados <n> (host record values;
// --mascara sets the module flags MascaraTipos, decimal or 0x hex: 0x100 is a web-services module,
// whose settings form shows the Web Services page; --certificados sets QtdCertificados, the
// certificate lists that page shows: 0 none, 1 the certificate's, 2 or more also the logon's).
//
// Output lines (texts as the library gives them, Windows-1252): "carregada", "menu <n>
// <flags in hex> <class> <caption>", "descritor <offset> <value>", "callback <index> <code>
// <text>", "resultado <n>", "texto <text>", "lista <texts separated by |>", "fim". Exit code 0;
// 2 for bad arguments or a library that does not load; 3 for a class that is not registered.
#include <dlfcn.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linkset/classes.h"
#include "linkset/linkset2.h"
#include "qtui/modal_qt.h"
#include "qtui/traducao_qt.h"

namespace {

void notificacao(int indice, int codigo, const char* texto) {
    std::printf("callback %d %d %s\n", indice, codigo, texto != nullptr ? texto : "");
    std::fflush(stdout);
}

QWidget* classe_de_fora(QWidget*) { return nullptr; }

template <typename F>
F simbolo(void* biblioteca, const char* nome) {
    void* endereco = dlsym(biblioteca, nome);
    if (endereco == nullptr) {
        std::fprintf(stderr, "cfkorvo-sim: %s missing\n", nome);
        std::exit(2);
    }
    return reinterpret_cast<F>(endereco);
}

int16_t le16(const uint8_t* d) { return static_cast<int16_t>(d[0] | (d[1] << 8)); }

// A length-prefixed text of GravarConfigComunic.
std::vector<uint8_t> prefixado(const std::string& texto) {
    std::vector<uint8_t> bytes(1, static_cast<uint8_t>(std::min<size_t>(texto.size(), 255)));
    bytes.insert(bytes.end(), texto.begin(), texto.begin() + bytes[0]);
    return bytes;
}

int exportada(void* lib, const std::vector<std::string>& a) {
    const std::string& nome = a[0];
    auto n = [&](size_t i) { return i < a.size() ? std::atoi(a[i].c_str()) : 0; };
    auto s = [&](size_t i) { return i < a.size() ? a[i].c_str() : ""; };
    int resultado = 0;
    if (nome == "Versao") {
        resultado = simbolo<int16_t (*)()>(lib, "Versao")();
    } else if (nome == "PegaConfigComunic") {
        char texto[256] = {};
        if (a.size() > 4 && !a[4].empty()) texto[0] = a[4][0];
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int, int, char*)>(
            lib, "PegaConfigComunic")(nullptr, s(1), n(2), n(3), texto);
        std::printf("texto %s\n", texto);
    } else if (nome == "PegaListaRedeIF") {
        std::vector<char> buffer(a.size() > 2 ? static_cast<size_t>(n(2)) : 65536, '\x7f');
        resultado = simbolo<int16_t (*)(QWidget*, const char*, char*, int32_t)>(
            lib, "PegaListaRedeIF")(nullptr, s(1), buffer.data(),
                                    static_cast<int32_t>(buffer.size()));
        std::string lista;
        for (size_t i = 0; resultado > 0 && i < buffer.size(); ++i)
            lista += buffer[i] == '\0' ? '|' : buffer[i];
        if (resultado > 0) lista.erase(lista.find("||") + 2);
        std::printf("lista %s\n", lista.c_str());
    } else if (nome == "GravarConfigComunic") {
        const auto ip = prefixado(s(4)), porta = prefixado(s(5)), ip2 = prefixado(s(6)),
                   porta2 = prefixado(s(7)), formato = prefixado(s(8));
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int, int, const uint8_t*,
                                        const uint8_t*, const uint8_t*, const uint8_t*,
                                        const uint8_t*, int32_t)>(lib, "GravarConfigComunic")(
            nullptr, s(1), n(2), n(3), ip.data(), porta.data(), ip2.data(), porta2.data(),
            formato.data(), n(9));
    } else if (nome == "ExcluirConfigComunic") {
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int, int)>(
            lib, "ExcluirConfigComunic")(nullptr, s(1), n(2), n(3));
    } else if (nome == "IncluirRegistroIf") {
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int)>(lib, "IncluirRegistroIf")(
            nullptr, s(1), n(2));
    } else if (nome == "IncluirRegistroRedeIf") {
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int, int)>(
            lib, "IncluirRegistroRedeIf")(nullptr, s(1), n(2), n(3));
    } else if (nome == "VerificaCriaArquivoDefault") {
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int)>(
            lib, "VerificaCriaArquivoDefault")(nullptr, s(1), n(2));
    } else if (nome == "CopiarRegistroIf") {
        resultado = simbolo<int16_t (*)(QWidget*, const char*, int, int, int, int, int, int)>(
            lib, "CopiarRegistroIf")(nullptr, s(1), n(2), n(3), n(4), n(5), n(6), n(7));
    } else if (nome == "ConfigComunic") {
        resultado = simbolo<int16_t (*)(QWidget*, const char*, const char*, int, int, int)>(
            lib, "ConfigComunic")(nullptr, "cfkorvo-sim", s(1), n(2), n(3), n(4));
    } else if (nome == "Classes") {
        for (const char* classe : {"Tf_Comunicacao", "Tf_InterfacePDVKorvo", "Tf_Loja",
                                   "TFormConfiguradorComunicacao", "Tf_InterfaceKorvoHost"})
            std::printf("classe %s %d\n", classe, ObtemClasse(classe) != nullptr ? 1 : 0);
    } else {
        std::fprintf(stderr, "cfkorvo-sim: unknown entry point %s\n", nome.c_str());
        return 2;
    }
    std::printf("resultado %d\n", resultado);
    return 0;
}

// The descriptor as the host reads it; prints the menu.
struct Menu {
    std::string legenda, classe;
};

std::vector<Menu> le_descritor(void* lib, bool imprime_tudo) {
    std::vector<uint8_t> d(LINKSET_TAMANHO_DESCRITOR, 0xAA);
    simbolo<void (*)(void*)>(lib, "ObtemInformacoes")(d.data());
    if (imprime_tudo) {
        std::printf("descritor 0 %s\n", reinterpret_cast<const char*>(&d[0]));
        std::printf("descritor 11 %s\n", reinterpret_cast<const char*>(&d[11]));
        std::printf("descritor 319 %d\n", le16(&d[319]));
        std::printf("descritor 321 %d\n", le16(&d[321]));
        std::printf("descritor 325 %d\n", le16(&d[325]));
    }
    std::vector<Menu> menu;
    const int entradas = le16(&d[392]);
    for (int i = 0; i < entradas && i < LINKSET_ENTRADAS_MENU; ++i) {
        const uint8_t* e = &d[394 + i * LINKSET_TAMANHO_ENTRADA_MENU];
        Menu item{reinterpret_cast<const char*>(e), reinterpret_cast<const char*>(e + 41)};
        std::printf("menu %d %04x %s %s\n", i + 1, static_cast<uint16_t>(le16(e + 35)),
                    item.classe.c_str(), item.legenda.c_str());
        menu.push_back(item);
    }
    return menu;
}

// Gives the keyboard back to the host's window when the form it is made for is deleted: a
// child of the form, it goes with it.
class DevolveQuandoSair : public QObject {
  public:
    DevolveQuandoSair(QWidget* form, QWidget* janela) : QObject(form), devolve_(janela) {}

  private:
    TecladoDevolvido devolve_;
};

// Creates the form of classe, shows it and presses its "&Retornar".
int abre(const std::string& classe) {
    FabricaFormulario fabrica = ObtemClasse(classe.c_str());
    if (fabrica == nullptr) {
        std::printf("nao registrada %s\n", classe.c_str());
        return 3;
    }
    QWidget* form = fabrica(nullptr);
    form->show();
    QApplication::processEvents();
    // The view names its button BtnRetornar, the other forms BitBtnRetornar.
    auto* retornar = form->findChild<QPushButton*>("BtnRetornar");
    if (retornar == nullptr) retornar = form->findChild<QPushButton*>("BitBtnRetornar");
    if (retornar != nullptr) retornar->click();
    QApplication::processEvents();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string biblioteca = KORVO_LINKSET2_PATH;
    std::vector<std::string> resto;
    std::string abrir, preambulo;
    bool descritor = false;
    TInformacoesHost host{};
    host.CallBack = notificacao;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool tem_valor = i + 1 < argc;
        if (a == "--biblioteca" && tem_valor) biblioteca = argv[++i];
        else if (a == "--registra-antes" && tem_valor) RegistraClasse(argv[++i], classe_de_fora);
        else if (a == "--rede" && tem_valor) host.CodigoRede = static_cast<int16_t>(std::atoi(argv[++i]));
        else if (a == "--if" && tem_valor) host.CodigoIF = static_cast<int16_t>(std::atoi(argv[++i]));
        else if (a == "--nivel" && tem_valor) host.NivelOperador = static_cast<int16_t>(std::atoi(argv[++i]));
        else if (a == "--mascara" && tem_valor)
            host.MascaraTipos = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--certificados" && tem_valor)
            host.QtdCertificados = static_cast<int16_t>(std::atoi(argv[++i]));
        else if (a == "--preambulo" && tem_valor) preambulo = argv[++i];
        else if (a == "--descritor") descritor = true;
        else if (a == "--abre" && tem_valor) abrir = argv[++i];
        else resto.push_back(a);
    }
    // Up to 6 characters, NUL-padded; six fill the field without a terminator.
    std::memset(host.Preambulo, 0, sizeof host.Preambulo);
    std::memcpy(host.Preambulo, preambulo.data(), std::min(preambulo.size(), sizeof host.Preambulo));

    if (!resto.empty()) {
        // The entry points without a form need neither Qt nor a display.
        void* lib = dlopen(biblioteca.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            std::fprintf(stderr, "cfkorvo-sim: %s\n", dlerror());
            return 2;
        }
        std::printf("carregada\n");
        const int codigo = exportada(lib, resto);
        dlclose(lib);
        std::printf("fim\n");
        return codigo;
    }

    QApplication aplicacao(argc, argv);
    InstalaTraducaoQt();
    void* lib = dlopen(biblioteca.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "cfkorvo-sim: %s\n", dlerror());
        return 2;
    }
    std::printf("carregada\n");
    const std::vector<Menu> menu = le_descritor(lib, descritor);
    simbolo<void (*)(const TInformacoesHost*)>(lib, "CallBackInformacoes")(&host);
    std::fflush(stdout);
    int codigo = 0;
    if (!abrir.empty()) {
        codigo = abre(abrir);
    } else if (!descritor) {
        QMainWindow janela;
        janela.setWindowTitle("cfkorvo-sim");
        QMenu* modulo = janela.menuBar()->addMenu("&Linkset2");
        for (const Menu& item : menu) {
            const std::string classe = item.classe;
            QObject::connect(modulo->addAction(QString::fromLatin1(item.legenda.c_str())),
                             &QAction::triggered, &janela, [classe, &janela] {
                                 if (FabricaFormulario f = ObtemClasse(classe.c_str())) {
                                     QWidget* form = f(&janela);
                                     // The form takes the keyboard; the window gets it back
                                     // when the form is gone (its Retornar).
                                     new DevolveQuandoSair(form, &janela);
                                     form->setWindowFlag(Qt::Window);
                                     form->show();
                                     form->activateWindow();
                                 } else {
                                     std::printf("nao registrada %s\n", classe.c_str());
                                 }
                                 std::fflush(stdout);
                             });
        }
        janela.resize(480, 240);
        janela.show();
        // The window takes the keyboard: a desktop without a window manager gives it to no
        // window until the user clicks one.
        janela.activateWindow();
        codigo = aplicacao.exec();
    }
    dlclose(lib);
    std::printf("fim\n");
    std::fflush(stdout);
    return codigo;
}
