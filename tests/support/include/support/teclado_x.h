// The keyboard of the virtual X server, as a user's keys reach the program: a connection of its
// own to the display, which reads where the server's keyboard focus is and sends key presses
// and releases to that window, as the server sends a keyboard's. Keys pressed while the focus is
// on no window of the program (the root window, or none) reach no window of it, as on a desktop
// without a window manager after a window that had the keyboard closes.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zvtest {

class TecladoX {
  public:
    // Key modifiers as the X server reports them with a key.
    static constexpr uint16_t kAlt = XCB_MOD_MASK_1;
    static constexpr uint16_t kControle = XCB_MOD_MASK_CONTROL;
    static constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT;
    // Key symbols of the keys the tests press (X11/keysymdef.h).
    static constexpr uint32_t kEnter = 0xff0d;
    static constexpr uint32_t kEscape = 0xff1b;
    static constexpr uint32_t kTab = 0xff09;
    static constexpr uint32_t kEspaco = 0x0020;
    static constexpr uint32_t kBaixo = 0xff54;

    TecladoX() : conexao_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(conexao_) == 0)
            raiz_ = xcb_setup_roots_iterator(xcb_get_setup(conexao_)).data->root;
    }
    ~TecladoX() { xcb_disconnect(conexao_); }
    TecladoX(const TecladoX&) = delete;
    TecladoX& operator=(const TecladoX&) = delete;

    bool Conectado() const { return raiz_ != XCB_WINDOW_NONE; }

    // The window that has the server's keyboard focus (the root window, or XCB_NONE, when no
    // window has it).
    xcb_window_t Foco() {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(
            xcb_get_input_focus_reply(conexao_, xcb_get_input_focus(conexao_), nullptr),
            &std::free);
        if (r == nullptr || r->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return raiz_;
        return r->focus;
    }
    // Whether the keyboard is on a window of the program (not on the root window nor nowhere).
    bool FocoEmJanela() {
        const xcb_window_t foco = Foco();
        return foco != XCB_NONE && foco != raiz_;
    }

    // Presses and releases the key of that key symbol (a Latin-1 letter or digit is its own
    // symbol, in lower case) with the modifiers held, to the window with the keyboard focus.
    // False when the key has no key code on this server.
    bool Tecla(uint32_t simbolo, uint16_t modificadores = 0) {
        const xcb_keycode_t codigo = CodigoDe(simbolo);
        if (codigo == 0) return false;
        const xcb_window_t foco = Foco();
        for (const uint8_t tipo : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            // A full 32-byte event, as SendEvent takes.
            union {
                xcb_key_press_event_t tecla;
                char bytes[32];
            } e{};
            e.tecla.response_type = tipo;
            e.tecla.detail = codigo;
            e.tecla.time = XCB_CURRENT_TIME;
            e.tecla.root = raiz_;
            e.tecla.event = foco;
            e.tecla.child = XCB_NONE;
            e.tecla.state = modificadores;
            e.tecla.same_screen = 1;
            const uint32_t mascara =
                tipo == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(conexao_, 0, foco, mascara, e.bytes);
        }
        xcb_flush(conexao_);
        // The events are in the server's queue once a round trip returns.
        Foco();
        return true;
    }
    // Types the text's letters and digits, one key each.
    void Digita(const char* texto) {
        for (; *texto != '\0'; ++texto) Tecla(static_cast<unsigned char>(*texto));
    }

  private:
    xcb_keycode_t CodigoDe(uint32_t simbolo) {
        const xcb_setup_t* setup = xcb_get_setup(conexao_);
        const int quantos = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> r(
            xcb_get_keyboard_mapping_reply(
                conexao_,
                xcb_get_keyboard_mapping(conexao_, setup->min_keycode, uint8_t(quantos)),
                nullptr),
            &std::free);
        if (r == nullptr) return 0;
        const xcb_keysym_t* simbolos = xcb_get_keyboard_mapping_keysyms(r.get());
        const int por_tecla = r->keysyms_per_keycode;
        for (int k = 0; k < quantos; ++k)
            if (simbolos[k * por_tecla] == simbolo)
                return xcb_keycode_t(setup->min_keycode + k);
        return 0;
    }

    xcb_connection_t* conexao_;
    xcb_window_t raiz_ = XCB_WINDOW_NONE;
};

}  // namespace zvtest
