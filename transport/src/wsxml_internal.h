// What the SOAP execution shares with the document writer and reader.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

namespace wsxml {

// Writes the document of service with table over record: the envelope (kinds 0 and 1) with the
// credentials (may be NULL) and the header record, or the plain document of kind 12.
int32_t encode(const WS_SERVICE* service, const WS_FIELD* table, void* record, void* header,
               const WS_CREDENTIALS* credentials, char** text, int32_t* length);

// Reads text into record with table as a document of service: a SOAP body (kinds 0 and 1) or
// a plain document (any other kind). faultRead reads a fault record: no "Fault" stop. On
// failure what the reader allocated in record is freed.
int32_t decode(const WS_SERVICE* service, const WS_FIELD* table, void* record, const char* text,
               int32_t length, bool faultRead);

}  // namespace wsxml
