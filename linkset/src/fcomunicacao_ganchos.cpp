// Steps of the communication settings form that belong to the Web Services page. Until that page
// is part of the form they do what the frame needs of them: nothing.
#include "linkset/fcomunicacao.h"

void Tf_Comunicacao::MontaTelaWebServices() {}
void Tf_Comunicacao::ExcluiCertificados(const std::string&, const std::string&) {}
void Tf_Comunicacao::ResetaListaCertificados(const std::string&, const std::string&) {}
