// The audit of the web-service traffic: the log callback the module gives the web-service client.
// A message passes when its level is at most the module's audit level (ObtemNivelAudit); it is
// written as one audit record of type 0 behind the prefix "[Lib - WebSvc]  Thread[<id>]", the
// tag and the level, with the card data of the documents masked by the audit writer:
//   PAN, TrckVal   all but the first 6 characters
//   NcrptdData     all but the first 4
//   CSCVal, ICCRltdData   the whole value (the ICC data carries the track and the card number)
// every occurrence of each element, whatever its length. A text longer than an audit record
// holds (65535 bytes) is cut by the audit writer, and a range past that is dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/auditmask.h"

// Log callback of the web-service client.
void AuditWebService(uint8_t nivel, const char* tag, uint16_t tamanho, const char* dados);

// The masking ranges of the element values of texto (see the top of the file) appended to
// mascaras. A value is the text between the element's opening tag and the first following
// closing tag of the same name.
void MarcaMascaraXml(const char* texto, int32_t tamanho, std::vector<ParMascaraAudit>* mascaras);
