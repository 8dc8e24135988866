// A Qt application for the entry points that show windows, when the calling program has none.
#pragma once

class QApplication;

// Creates a QApplication when the process has none, with Qt's own texts in Brazilian Portuguese
// (InstalaTraducaoQt), and deletes it again when it goes; with one already there it does nothing.
class AplicacaoQt {
  public:
    AplicacaoQt();
    ~AplicacaoQt();
    AplicacaoQt(const AplicacaoQt&) = delete;
    AplicacaoQt& operator=(const AplicacaoQt&) = delete;

  private:
    QApplication* propria_ = nullptr;
};
