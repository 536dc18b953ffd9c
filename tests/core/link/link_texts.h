// The status texts the link reports, as the tests expect them byte for byte.
#pragma once

#include <string>

namespace linktexts {

const std::string Waiting = "Esperando respuesta...";
const std::string Retransmitting = "Comando no recibido: retransmitiendo...";
const std::string Busy = "Caja procesando...";
const std::string Received = "Respuesta recibida.";
const std::string GivingUp = "Error: demasiados reintentos.";
const std::string TimedOut = "Tiempo de espera agotado.";

}  // namespace linktexts
